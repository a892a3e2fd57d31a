/*
 * Shows attachments in two day grids, photos and other media, behind a bar of two segment buttons,
 * and saves the ticked files of both. An outer stack switches between a loading or no-data label
 * and the content. Inside the content, each section has its own stack holding a no-data label and
 * its grid. AddDirizaFile builds both indexes and the media excerpts and hands them into pending_;
 * UpdataUiFinish, the delivery's callback, installs them and picks the pages by counts. Saving
 * runs through one MediaSave, photos first, and .aud files go to SaveVoice with the converter.
 */
#include "views/media/NSDirizaAttachmentView.h"

#include "gui/NSLanguageText.h"
#include "views/media/MediaSave.h"
#include "views/media/VoiceFile.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// A centred label whose text UpdateTexts sets later.
QLabel* EmptyLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

NSDirizaAttachmentView::NSDirizaAttachmentView(IPreviewService& preview, IVoiceConverter& voice,
                                               QWidget* parent, int pollMs)
    : DirizaResultView(parent), voice_(voice), player_(preview),
      delivery_(this, pollMs, ResultDelivery::AfterClear::Take, [this] { UpdataUiFinish(); }) {
    // The type starts as SMSAttachment; FolderName chooses the subfolder name from whatever type
    // is current.
    SetDirizaType(DirizaResultView::SMSAttachment);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    outer_ = new QStackedWidget(this);
    loadingInfo_ = EmptyLabel(outer_);
    auto* content = new QWidget(outer_);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 6, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(0);
    photoSegment_ = new QToolButton(content);
    mediaSegment_ = new QToolButton(content);
    for (QToolButton* b : {photoSegment_, mediaSegment_}) {
        b->setCheckable(true);
        b->setMinimumWidth(110);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    // With an exclusive group only one button stays checked; ids 0 and 1 match the page indexes of
    // stack_ that SelectTab uses.
    segments_.setExclusive(true);
    segments_.addButton(photoSegment_, 0);
    segments_.addButton(mediaSegment_, 1);
    // The stretches on both sides centre the two buttons.
    bar->addStretch();
    bar->addWidget(photoSegment_);
    bar->addWidget(mediaSegment_);
    bar->addStretch();
    contentLayout->addLayout(bar);

    stack_ = new QStackedWidget(content);
    photoStack_ = new QStackedWidget(stack_);
    mediaStack_ = new QStackedWidget(stack_);
    photoLoadingInfo_ = EmptyLabel(photoStack_);
    mediaLoadingInfo_ = EmptyLabel(mediaStack_);
    photoGrid_ = new MediaGrid(MediaGrid::Tile::Photo, player_, photoStack_);
    mediaGrid_ = new MediaGrid(MediaGrid::Tile::Attachment, player_, mediaStack_);
    photoStack_->addWidget(photoLoadingInfo_);
    photoStack_->addWidget(photoGrid_);
    mediaStack_->addWidget(mediaLoadingInfo_);
    mediaStack_->addWidget(mediaGrid_);
    // photoStack_ is page 0 and mediaStack_ page 1, matching the button ids.
    stack_->addWidget(photoStack_);
    stack_->addWidget(mediaStack_);
    contentLayout->addWidget(stack_);

    // loadingInfo_ is outer page 0 and the content page 1; UpdataUiFinish relies on index 1.
    outer_->addWidget(loadingInfo_);
    outer_->addWidget(content);
    layout->addWidget(outer_);

    // A click switches the section through SelectTab.
    connect(&segments_, &QButtonGroup::idClicked, this, [this](int id) { SelectTab(id); });
    // Both grids report to one isAllSelect, which sums over the two sections.
    connect(photoGrid_, &MediaGrid::TicksChanged, this, [this] { isAllSelect(); });
    connect(mediaGrid_, &MediaGrid::TicksChanged, this, [this] { isAllSelect(); });
    // The photo section is shown first.
    SelectTab(0);
    UpdateTexts();
}

NSDirizaAttachmentView::~NSDirizaAttachmentView() = default;

void NSDirizaAttachmentView::SelectTab(int tab) {
    // Any tab other than 0 maps to media, so SelectTab(5) shows the media section.
    const int t = tab == 0 ? 0 : 1;
    // Page and checked button are set together, so a call from code keeps the bar in step; the
    // exclusive group unchecks the other button.
    stack_->setCurrentIndex(t);
    (t == 0 ? photoSegment_ : mediaSegment_)->setChecked(true);
}

QString NSDirizaAttachmentView::FolderName() const {
    switch (DirizaType()) {
    case DirizaResultView::SMSAttachment:
        return LanguageText("SMSAppttachment");
    case DirizaResultView::MemoAttachment:
        return LanguageText("MemoAppttachment");
    case DirizaResultView::WXAttachment:
        return LanguageText("WXAppttachment");
    // Any other type takes the general attachment name.
    default:
        return LanguageText("Appttachment");
    }
}

void NSDirizaAttachmentView::UpdateTexts() {
    photoSegment_->setText(LanguageText("AttachmentPhoto"));
    mediaSegment_->setText(LanguageText("AttachmentVideo"));
    loadingInfo_->setText(delivery_.Waiting() ? LanguageText("ScanLoading") : LanguageText("ScanNotData"));
    // The section labels always read no-data, because they show only when one section is empty
    // after data has arrived; only the outer label reads loading.
    photoLoadingInfo_->setText(LanguageText("ScanNotData"));
    mediaLoadingInfo_->setText(LanguageText("ScanNotData"));
}

void NSDirizaAttachmentView::setLanguage(int) {
    UpdateTexts();
}

void NSDirizaAttachmentView::StartUpdateUI() {
    // The files of an earlier scan go: they would otherwise come back and be saved.
    photoGrid_->SetIndex(MediaDayIndex());
    // Both sections are emptied together, so no file of an earlier scan stays in either.
    mediaGrid_->SetIndex(MediaDayIndex());
    searchKey_.clear();
    outer_->setCurrentWidget(loadingInfo_);
    delivery_.Begin();
    pending_.reset();
    UpdateTexts();
}

void NSDirizaAttachmentView::AddDirizaFile(const QList<NSDeletedFile>& photos,
                                           const QList<NSDeletedFile>& media) {
    const ResultDelivery::Ticket ticket = delivery_.Open();
    Arrived arrived{MediaDayIndex(photos), MediaDayIndex(media), {}};
    // Only the media section gets text excerpts; photos are set without any.
    arrived.excerpts = MediaGrid::TextExcerpts(arrived.media);
    delivery_.Hand(ticket, std::optional<Arrived>(std::move(arrived)), pending_);
}

void NSDirizaAttachmentView::UpdataUiFinish() {
    if (!delivery_.Take()) return;
    std::optional<Arrived> arrived;
    arrived.swap(pending_);
    // When nothing was pending, both grids keep their indexes, but the counts and pages are still
    // refreshed.
    if (arrived) {
        photoGrid_->SetIndex(std::move(arrived->photos));
        mediaGrid_->SetIndex(std::move(arrived->media), std::move(arrived->excerpts));
    }
    searchKey_.clear();
    const int photos = photoGrid_->FileCount();
    const int media = mediaGrid_->FileCount();
    // The delegate hears one count, the sum of both sections.
    if (auto* d = delegate()) d->UpdateDirizaFileNum(DirizaType(), photos + media);
    // The content shows when either section has files, and an empty section shows its own label; 3
    // photos and 0 media show the photo grid beside the media label.
    if (photos + media > 0) {
        outer_->setCurrentIndex(1);
        photoStack_->setCurrentWidget(photos > 0 ? static_cast<QWidget*>(photoGrid_) : photoLoadingInfo_);
        mediaStack_->setCurrentWidget(media > 0 ? static_cast<QWidget*>(mediaGrid_) : mediaLoadingInfo_);
    } else {
        // With both sections empty, the outer label comes to the front.
        outer_->setCurrentWidget(loadingInfo_);
    }
    UpdateTexts();
}

void NSDirizaAttachmentView::SearchKey(const QString& key) {
    // Only the stored copy is lowered; both grids get the key as typed.
    searchKey_ = key.toLower();
    photoGrid_->SetSearchKey(key);
    mediaGrid_->SetSearchKey(key);
}

QString NSDirizaAttachmentView::GetSearchKey() const {
    return searchKey_;
}

void NSDirizaAttachmentView::AllSelect() {
    // Each grid is selected only when it holds files, so an empty section is left alone.
    if (photoGrid_->FileCount() > 0) photoGrid_->SelectAll();
    if (mediaGrid_->FileCount() > 0) mediaGrid_->SelectAll();
}

void NSDirizaAttachmentView::ClearSelect() {
    if (photoGrid_->FileCount() > 0) photoGrid_->ClearSelection();
    if (mediaGrid_->FileCount() > 0) mediaGrid_->ClearSelection();
}

bool NSDirizaAttachmentView::isSelectData() const {
    return photoGrid_->TickedCount() > 0 || mediaGrid_->TickedCount() > 0;
}

void NSDirizaAttachmentView::isAllSelect() {
    // Every file of both sections of the current data.
    const int total = photoGrid_->FileCount() + mediaGrid_->FileCount();
    const int ticked = photoGrid_->TickedCount() + mediaGrid_->TickedCount();
    // total > 0 keeps an empty view from reporting that all are ticked; with 2 + 3 files and 5
    // ticked it reports true.
    if (auto* d = delegate()) d->ViewisAllSelect(DirizaType(), total > 0 && ticked == total);
}

QStringList NSDirizaAttachmentView::SaveEntries() const {
    if (!isSelectData()) return {};
    return {FolderName()};
}

DirizaSaveResult NSDirizaAttachmentView::DirizaData(const SaveFolder& folder) {
    const std::vector<NSFileData> photos = photoGrid_->FilesToSave();
    const std::vector<NSFileData> media = mediaGrid_->FilesToSave();
    const int total = int(photos.size() + media.size());
    // With nothing ticked in either section, no subfolder is made.
    if (total == 0) return {};
    MediaSave save(
        FolderName(), total, [this] { return StopRequested(); },
        [this](int all, int done) { ReportSaveProgress(all, done); },
        [this](qint64 done, qint64 size) { ReportSaveBytes(done, size); });
    if (!save.Open(folder)) return save.Result();
    // Photos are saved before media, and a stop in either section ends the whole save at once.
    for (const auto* files : {&photos, &media}) {
        for (const NSFileData& f : *files) {
            // The suffix decides the path: .aud files go through the converter, and every other
            // file is copied as stored.
            const bool going =
                VoiceFile::IsAudSuffix(f.Suffix()) ? save.SaveVoice(f, voice_) : save.CopyFile(f);
            if (!going) return save.Result();
        }
    }
    return save.Result();
}

void NSDirizaAttachmentView::ClearData() {
    // A delivery still waiting for the timer goes too: it would bring the files back.
    delivery_.Clear();
    pending_.reset();
    // After the delivery is cleared, both grids are emptied as well.
    photoGrid_->SetIndex(MediaDayIndex());
    mediaGrid_->SetIndex(MediaDayIndex());
    searchKey_.clear();
}
