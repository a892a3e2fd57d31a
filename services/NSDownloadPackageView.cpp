/*
 * Shows a window that offers a companion application: it looks for the application in a local
 * folder and either starts it or downloads its package. DownloadPackage opens the offer.
 * eDownloadState then moves through Absent or Failed, Downloading, Downloaded and Installed, and
 * the single button's title and its action in RunButtonEvent follow that state. A download writes
 * the reply chunk by chunk into a save file, which is committed only when the status, the error
 * and the byte count all pass; otherwise FailDownload discards it. A timer keeps looking for the
 * installed application, and the Environment hooks supply folders, name and address.
 */
#include "services/NSDownloadPackageView.h"

#include "gui/NSLanguageText.h"
#include "platform/IOpener.h"
#include "platform/Paths.h"
#include "platform/ProcessLog.h"
#include "services/GRProgressIndicator.h"
#include "services/NSDownloadPackageViewColor.h"
#include "services/NSDownloadPackageViewDelegate.h"
#include "services/ServiceImage.h"
#include "services/ServiceNetwork.h"
#include "services/SharedInstance.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

// The hooks of a real run: folders come from the platform paths, and the application's name and
// download address from the language texts, so a language change can change them.
NSDownloadPackageView::Environment NSDownloadPackageView::Environment::System() {
    Environment e;
    e.applicationsFolder = [] {
        return QDir(Paths::ApplicationSupport()).filePath(QStringLiteral("applications"));
    };
    e.downloadsFolder = [] { return Paths::Downloads(); };
    e.appName = [] { return LanguageText("OpenAppName"); };
    e.downloadAddress = [] { return LanguageText("DownloadPackageURL"); };
    return e;
}

NSDownloadPackageView::NSDownloadPackageView(Environment environment, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      env(std::move(environment)) {
    // Without an injected manager, the shared one from ServiceNetwork is used.
    if (!env.manager) env.manager = &ServiceNetwork::manager();
    setWindowTitle(QString());
    resize(640, 400);

    // Children are owned by their parent widgets.
    View = new NSDownloadPackageViewColor(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(View);
    auto* layout = new QVBoxLayout(View);
    layout->setContentsMargins(120, 85, 120, 95);
    iPhoenRecoveryTitle = new QLabel(View);
    iPhoenRecoveryTitle->setAlignment(Qt::AlignCenter);
    iPhoenRecoveryTitle->setWordWrap(true);
    iPhoneRecoveryInstructions = new QLabel(View);
    iPhoneRecoveryInstructions->setWordWrap(true);
    iPhoneRecoveryInstructions->setAlignment(Qt::AlignCenter);
    // The panel is white in either appearance: its texts stay dark.
    for (QLabel* label : {iPhoenRecoveryTitle, iPhoneRecoveryInstructions}) {
        QPalette text = label->palette();
        text.setColor(QPalette::WindowText, QColor(30, 30, 30));
        label->setPalette(text);
    }
    RunButton = new QPushButton(View);
    RunButton->setFixedSize(220, 40);
    QPalette palette = RunButton->palette();
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Button, QColor(4, 151, 232));
    RunButton->setPalette(palette);
    layout->addWidget(iPhoenRecoveryTitle);
    layout->addWidget(iPhoneRecoveryInstructions, 1);
    layout->addWidget(RunButton, 0, Qt::AlignHCenter);
    connect(RunButton, &QPushButton::clicked, this, [this] { RunButtonEvent(); });

    // The bar and its frame picture take the button's place while downloading.
    ProgressBackground = new QLabel(View);
    ProgressBackground->setScaledContents(true);
    ProgressBackground->setPixmap(ServiceImage(QStringLiteral("download_bt"), RunButton->size()));
    Progress = new GRProgressIndicator(View);
    // Both are given the button's size so that StartDownload can put them exactly where the button
    // was.
    for (QWidget* w : {static_cast<QWidget*>(ProgressBackground), static_cast<QWidget*>(Progress)}) {
        w->setFixedSize(RunButton->size());
        w->hide();
    }
    Progress->raise();

    TimerCheck = new QTimer(this);
    // Polls through Check for the application to appear, for example after the user installs the
    // downloaded package.
    TimerCheck->setInterval(env.checkIntervalMs);
    connect(TimerCheck, &QTimer::timeout, this, [this] { Check(); });

    eDownloadState = PackageStateAbsent;
    // isCheck blocks the button until DownloadPackage has finished its first look.
    isCheck = true;
    showSender = nullptr;
    QFont font = iPhoenRecoveryTitle->font();
    font.setPointSize(18);
    iPhoenRecoveryTitle->setFont(font);
    SetTexts();
}

NSDownloadPackageView::~NSDownloadPackageView() {
    // Aborts and disconnects a running download, so the reply cannot call back into a destroyed
    // window.
    DropReply();
}

NSDownloadPackageView& NSDownloadPackageView::shareInstance() {
    return SharedInstance<NSDownloadPackageView>();
}

QString NSDownloadPackageView::heading() const {
    return iPhoenRecoveryTitle->text();
}

QString NSDownloadPackageView::instructions() const {
    return iPhoneRecoveryInstructions->text();
}

QString NSDownloadPackageView::buttonTitle() const {
    return RunButton->text();
}

void NSDownloadPackageView::SetTitle(const QString& text) {
    RunButton->setText(text);
}

void NSDownloadPackageView::SetTexts() {
    iPhoenRecoveryTitle->setText(LanguageText("iPhoenRecoveryTitle"));
    iPhoneRecoveryInstructions->setText(LanguageText("iPhoneRecoveryInstructions"));
}

void NSDownloadPackageView::DownloadPackage(QObject* sender) {
    loaded = true;
    // A null sender updates the window's state without showing it.
    showSender = sender;
    // The window may have been made in another language than the one it is shown in (a
    // language change before its first use leaves it alone).
    SetTexts();
    if (sender) {
        show();
        raise();
        activateWindow();
    }
    strRunAppName = env.appName();
    strDownloadAddress = env.downloadAddress();
    if (eDownloadState == PackageStateDownloading) {
        // A download in flight keeps going; only the look-out restarts.
        ProcessLog::Write(QStringLiteral("companion package: the download goes on"));
        TimerCheck->start();
        return;
    }
    // Clicks are ignored while the folder is searched. The state is reset to Absent first because
    // LookForApplication only ever sets Installed.
    isCheck = true;
    SetTitle(LanguageText("Check"));
    eDownloadState = PackageStateAbsent;
    LookForApplication();
    isCheck = false;
    if (eDownloadState == PackageStateInstalled) {
        SetTitle(LanguageText("Run"));
    } else if (eDownloadState == PackageStateAbsent) {
        SetTitle(LanguageText("UpLoading"));
    }
    ShowOffer();
    if (eDownloadState == PackageStateInstalled)
        ProcessLog::Write(QStringLiteral("companion package: installed at %1").arg(strRunAppAddress));
    else if (CanDownload())
        ProcessLog::Write(QStringLiteral("companion package: offered for download"));
    else
        ProcessLog::Write(QStringLiteral("companion package: not installed, and no download address is set"));
    // The timer runs whether or not the application was found; if it was, Check stops it on its
    // first tick.
    TimerCheck->start();
}

bool NSDownloadPackageView::CanDownload() const {
    // Spaces around the language text are ignored, and the address must pass ServiceNetwork's
    // check, the same one StartDownload repeats.
    return ServiceNetwork::IsAllowedAddress(QUrl(strDownloadAddress.trimmed()));
}

bool NSDownloadPackageView::isUnavailable() const {
    // True only for Absent or Failed with no usable address: nothing is installed, running or
    // downloaded, and nothing can be fetched.
    return eDownloadState != PackageStateInstalled && eDownloadState != PackageStateDownloading &&
           eDownloadState != PackageStateDownloaded && !CanDownload();
}

void NSDownloadPackageView::ShowOffer() {
    // Nothing to start and nowhere to download from: the window says so, and offers no
    // button that could only fail.
    const bool unavailable = isUnavailable();
    iPhoneRecoveryInstructions->setText(unavailable ? LanguageText("DownloadPackageUnavailable")
                                                    : LanguageText("iPhoneRecoveryInstructions"));
    // During a download the button stays hidden behind the bar, so its visibility is left as
    // StartDownload set it.
    if (eDownloadState != PackageStateDownloading) RunButton->setVisible(!unavailable);
}

void NSDownloadPackageView::setLanguage(int) {
    if (!loaded) return; // texts are set when the window is first asked for
    SetTexts();
    strRunAppName = env.appName();
    strDownloadAddress = env.downloadAddress();
    if (eDownloadState == PackageStateDownloading) {
        // The running download goes on into its file: only the texts change.
        SetTitle(LanguageText("Downlaoding"));
        return;
    }
    SetTitle(LanguageText("Check"));
    // A finished download (Downloaded) is also looked at afresh here and ends as Installed or
    // Absent, so its button then offers a new download instead of opening the package.
    eDownloadState = PackageStateAbsent;
    LookForApplication();
    if (eDownloadState == PackageStateInstalled) {
        SetTitle(LanguageText("Run"));
    } else {
        SetTitle(LanguageText("UpLoading"));
    }
    ShowOffer();
}

void NSDownloadPackageView::LookForApplication() {
    const QString folder = env.applicationsFolder();
    // Hidden and system entries are listed too, but names starting with a dot are skipped. A
    // missing folder lists nothing and leaves the state as it was.
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (name.startsWith(u'.')) continue;
        // Only an exact, non-empty name match counts: with the name "Foo.app", an entry "Foo" is
        // not found.
        if (!strRunAppName.isEmpty() && name == strRunAppName) {
            eDownloadState = PackageStateInstalled;
            strRunAppAddress = QDir(folder).filePath(name);
        }
    }
}

void NSDownloadPackageView::Check() {
    // Once the application is installed there is nothing left to watch for, so the polling ends.
    if (eDownloadState == PackageStateInstalled) {
        TimerCheck->stop();
        return;
    }
    LookForApplication();
    if (eDownloadState == PackageStateInstalled) {
        SetTitle(LanguageText("Run"));
        ShowOffer();
    }
}

void NSDownloadPackageView::RunButtonEvent() {
    // isCheck is set while the folder is searched and for the whole download, so clicks do nothing
    // then.
    if (isCheck) return;
    switch (eDownloadState) {
    case PackageStateAbsent:
    case PackageStateFailed:
        StartDownload();
        break;
    case PackageStateDownloaded:
        // Opens the downloaded package file for the user to install.
        IOpener::Current().OpenPath(strOpenAddress);
        break;
    case PackageStateInstalled:
        // The window closes only when the application could be started; otherwise the state falls
        // back to Absent and the download is offered again.
        if (IOpener::Current().OpenPath(strRunAppAddress)) {
            closeWin();
        } else {
            SetTitle(LanguageText("UpLoading"));
            eDownloadState = PackageStateAbsent;
            ShowOffer();
        }
        break;
    default:
        break;
    }
}

QString NSDownloadPackageView::AppBaseName() const {
    QString name = strRunAppName;
    // QString::remove drops every occurrence: "Foo.app" gives "Foo", the base name of the package
    // file.
    name.remove(QStringLiteral(".app"));
    return name;
}

void NSDownloadPackageView::StartDownload() {
    // Blocks the button for the length of the download; EndDownloadDisplay clears the block.
    isCheck = true;
    eDownloadState = PackageStateDownloading;
    SetTitle(LanguageText("Downlaoding"));
    RunButton->hide();
    ProgressBackground->move(RunButton->pos());
    Progress->move(RunButton->pos());
    ProgressBackground->show();
    Progress->show();
    Progress->setIndeterminate(false);
    Progress->setDoubleValue(0);
    Progress->startAnimation();
    // Reset so that OnReadyRead counts from zero; OnMetaData replaces totalBytes once the headers
    // arrive.
    totalBytes = 0;
    currentBytes = 0;

    // The package's place: "<Downloads>/Diriza-IOS/<name>.dmg".
    const QString downloads = env.downloadsFolder();
    const QString folder =
        downloads.isEmpty() ? QString() : QDir(downloads).filePath(QStringLiteral("Diriza-IOS"));
    const QString base = AppBaseName();
    const QUrl url(strDownloadAddress.trimmed());
    // Every setup failure goes through FailDownload, so the display and the state end as they do
    // after a failed transfer. A base name containing '/' would put the file outside the folder.
    if (folder.isEmpty() || !QDir().mkpath(folder) || base.isEmpty() || base.contains(u'/') ||
        !ServiceNetwork::IsAllowedAddress(url)) {
        FailDownload();
        return;
    }
    // Written through QSaveFile, which keeps the data in a temporary file until commit, so an
    // unfinished download never appears at this path.
    pendingPath = QDir(folder).filePath(base + QStringLiteral(".dmg"));
    package = std::make_unique<QSaveFile>(pendingPath);
    if (!package->open(QIODevice::WriteOnly)) {
        FailDownload();
        return;
    }
    QNetworkRequest request(url);
    // Qt aborts the transfer when no data moves for this long; that then ends in OnFinished as an
    // error.
    request.setTransferTimeout(env.stallTimeoutMs);
    reply = env.manager->get(request);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { OnMetaData(); });
    connect(reply, &QNetworkReply::readyRead, this, [this] { OnReadyRead(); });
    connect(reply, &QNetworkReply::finished, this, [this] { OnFinished(); });
}

void NSDownloadPackageView::OnMetaData() {
    if (!reply) return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Headers with an error status are not used; OnFinished rejects the whole download for that
    // status.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() >= 300)) return; // judged at the end
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // A missing or zero Content-Length makes the bar indeterminate, and OnFinished then skips the
    // byte-count check.
    totalBytes = length.isValid() ? length.toLongLong() : -1;
    currentBytes = 0;
    if (totalBytes <= 0) Progress->setIndeterminate(true);
    emit ProgressChanged(Progress->doubleValue(), Progress->isIndeterminate());
}

void NSDownloadPackageView::OnReadyRead() {
    if (!reply || !package) return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() >= 300)) {
        reply->readAll(); // an error page never becomes the package
        return;
    }
    const QByteArray chunk = reply->readAll();
    // A short write aborts the reply. Its finished signal then reaches OnFinished with an error,
    // which discards the file.
    if (package->write(chunk) != chunk.size()) {
        reply->abort();
        return;
    }
    currentBytes += chunk.size();
    // Progress in percent: 5,000,000 of 20,000,000 bytes gives 25.
    if (totalBytes > 0) Progress->setDoubleValue(double(currentBytes) / double(totalBytes) * 100.0);
    if (!chunk.isEmpty()) emit ProgressChanged(Progress->doubleValue(), Progress->isIndeterminate());
}

void NSDownloadPackageView::OnFinished() {
    if (!reply) return;
    // Takes any data still buffered before judging the result.
    OnReadyRead();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Success needs no network error, a 2xx status and, when the size was announced, exactly that
    // many bytes: 19,999,000 of 20,000,000 fails.
    const bool ok = reply->error() == QNetworkReply::NoError && status.isValid() && status.toInt() >= 200 &&
                    status.toInt() < 300 && (totalBytes <= 0 || currentBytes == totalBytes);
    // Dropped before the commit, so no further signal of the reply reaches this window.
    DropReply();
    // commit moves the finished file to pendingPath; if the commit fails, the temporary file is
    // discarded.
    if (!ok || !package || !package->commit()) {
        package.reset();
        FailDownload();
        return;
    }
    package.reset();
    EndDownloadDisplay();
    strOpenAddress = pendingPath;
    eDownloadState = PackageStateDownloaded;
    SetTitle(LanguageText("OpenInstall"));
    emit DownloadFinished(true);
}

void NSDownloadPackageView::DropReply() {
    if (!reply) return;
    QNetworkReply* r = reply;
    // Cleared first so that any handler running during the abort finds no reply and returns.
    reply = nullptr;
    r->disconnect(this);
    if (!r->isFinished()) r->abort();
    // Deleted later, not now, because this can run inside one of the reply's own signals.
    r->deleteLater();
}

void NSDownloadPackageView::EndDownloadDisplay() {
    // Unblocks the button and puts it back in place of the bar.
    isCheck = false;
    Progress->stopAnimation();
    Progress->setIndeterminate(false);
    totalBytes = 0;
    currentBytes = 0;
    RunButton->show();
    Progress->hide();
    ProgressBackground->hide();
}

void NSDownloadPackageView::FailDownload() {
    DropReply();
    // cancelWriting discards the temporary file, so a partial package never replaces an earlier
    // file at pendingPath.
    if (package) {
        package->cancelWriting();
        package.reset();
    }
    EndDownloadDisplay();
    eDownloadState = PackageStateFailed;
    SetTitle(LanguageText("Downloadfailed"));
    // ShowOffer hides the button again when there is no usable address.
    ShowOffer();
    emit DownloadFinished(false);
}

void NSDownloadPackageView::closeWin() {
    close();
}

void NSDownloadPackageView::keyPressEvent(QKeyEvent* event) {
    // Only a plain Escape closes the window; with modifiers, the key goes on to QWidget.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closeWin();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NSDownloadPackageView::closeEvent(QCloseEvent* event) {
    // Closing does not stop a running download: the next DownloadPackage finds it still
    // Downloading and lets it go on.
    showSender = nullptr;
    QWidget::closeEvent(event);
    if (delegate) delegate->NSDownloadPackageView_CloseEvent();
}
