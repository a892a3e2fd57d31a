/*
 * Shows the WeChat contacts of a scan: an account box, a group outline, a contact table and a
 * details pane, all drawn from one NSDirizaWXAddressBookState that is changed only under mutex_.
 * Data comes in through AddDirizaFile, goes to delivery_, and is taken into the state by
 * ShowDelivery; UpdataUiFinish then fills the account box and shows the first account. Search, the
 * deleted-only filter and a change of account each change the state first and then go through
 * SelectAccountIndex, which rebuilds the outline and table from the trees in force. Ticks from
 * either model change the state, refresh both models and report whether everything is ticked. A
 * save turns the ticks into CSV files, copying the contacts under the lock and writing them
 * outside it.
 */
#include "views/chat/NSDirizaWXAddressBookView.h"

#include "gui/NSLanguageText.h"
#include "gui/WrappedTreeCell.h"
#include "views/chat/NSDirizaWXAddressBookContactModel.h"
#include "views/chat/NSDirizaWXAddressBookGroupModel.h"
#include "views/chat/NSWXChatRecordCellImages.h"
#include "views/chat/NetworkImageFetcher.h"
#include "views/chat/WXAccountBar.h"
#include "views/frame/SystemViewLook.h"
#include "views/frame/CsvWriter.h"
#include "views/frame/SaveNames.h"

#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QPalette>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

// delivery_ calls ShowDelivery back, which then takes the handed data from pending_.
NSDirizaWXAddressBookView::NSDirizaWXAddressBookView(NetworkImageFetcher* fetcher, QWidget* parent)
    : DirizaResultView(parent), fetcher_(fetcher),
      delivery_(this, 0, ResultDelivery::AfterClear::Take, [this] { ShowDelivery(); }) {
    SetDirizaType(WXAddressBook);
    if (!fetcher_) fetcher_ = new NetworkImageFetcher(this); // owned by the view

    stack_ = new QStackedWidget(this);
    loadingInfo_ = new QLabel(stack_);
    loadingInfo_->setAlignment(Qt::AlignCenter);
    // The label is page 0 of the stack and the content, added last, is page 1; UpdataUiFinish
    // relies on that order when it switches with setCurrentIndex(1).
    stack_->addWidget(loadingInfo_);

    auto* content = new QWidget(stack_);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(8, 8, 8, 8);
    // The bar is a local value: the view keeps only the widget pointers it hands out, and those
    // widgets are built into content and its layout.
    const WXAccountBar bar(content, contentLayout);
    accountImage_ = bar.image;
    accountBox_ = bar.accounts;
    search_ = bar.search;

    auto* splitter = new QSplitter(Qt::Horizontal, content);
    tree_ = new QTreeView(splitter);
    // Both models read state_ directly and pass box clicks back through these callbacks, so every
    // tick goes through TickGroup or TickContact, which take the lock.
    groupModel_ = new NSDirizaWXAddressBookGroupModel(
        state_, [this](const NSDirizaWXAddressBookState::Group& g, bool on) { TickGroup(g, on); }, this);
    tree_->setModel(groupModel_);
    tree_->setHeaderHidden(true);
    tree_->setMinimumWidth(140);
    // Group names often share a long beginning ("家长群（一年级…", "家长群（二年级…"): they
    // wrap in the narrow outline rather than end alike in an ellipsis, and a narrow
    // indentation leaves the names of the second level room for a few characters a line.
    new WrappedTreeCell(tree_);
    tree_->setIndentation(12);
    table_ = new QTableView(splitter);
    contactModel_ = new NSDirizaWXAddressBookContactModel(
        state_, *fetcher_, [this](int id, bool on) { TickContact(id, on); }, this);
    table_->setModel(contactModel_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(30);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setShowGrid(false);
    table_->setMinimumWidth(160);
    // Names alike at their start stay told apart: a long one is cut in its middle.
    table_->setTextElideMode(Qt::ElideMiddle);

    // The contact's details scroll when they are taller than the pane: long values
    // (region, signature) wrap onto as many lines as they need, never cut.
    infoScroll_ = new QScrollArea(splitter);
    infoScroll_->setFrameShape(QFrame::NoFrame);
    infoScroll_->setWidgetResizable(true);
    infoScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    infoScroll_->viewport()->setAutoFillBackground(false);
    // infoView_ has no parent yet; setWidget below gives it to the scroll area.
    infoView_ = new QWidget;
    infoView_->setAutoFillBackground(false);
    auto* info = new QGridLayout(infoView_);
    headImage_ = new QLabel(infoView_);
    headImage_->setFixedSize(64, 64);
    headImage_->setScaledContents(true);
    headName_ = new QLabel(infoView_);
    headName_->setTextFormat(Qt::PlainText); // names from the backup are never markup
    // A long name ends at the pane's edge (the name row below shows it whole).
    QSizePolicy namePolicy = headName_->sizePolicy();
    namePolicy.setHorizontalPolicy(QSizePolicy::Ignored);
    headName_->setSizePolicy(namePolicy);
    QFont big = headName_->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    headName_->setFont(big);
    info->addWidget(headImage_, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    info->addWidget(headName_, 0, 1, Qt::AlignVCenter);
    // Grid row 0 holds the picture and the name, so the caption and value pairs start at row 1;
    // setLanguage and ShowInfo fill them in the same order.
    for (int i = 0; i < kInfoRows; ++i) {
        captions_[i] = new QLabel(infoView_);
        values_[i] = new QLabel(infoView_);
        values_[i]->setTextFormat(Qt::PlainText);
        values_[i]->setWordWrap(true);
        // A value takes the width the pane gives it and wraps within it.
        QSizePolicy policy = values_[i]->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        values_[i]->setSizePolicy(policy);
        values_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        info->addWidget(captions_[i], i + 1, 0, Qt::AlignRight | Qt::AlignTop);
        info->addWidget(values_[i], i + 1, 1, Qt::AlignTop);
    }
    // The empty row after the last pair takes the spare height, so the pairs stay at the top, and
    // the value column takes the spare width.
    info->setRowStretch(kInfoRows + 1, 1);
    info->setColumnStretch(1, 1);
    splitter->addWidget(tree_);
    splitter->addWidget(table_);
    infoScroll_->setWidget(infoView_);
    splitter->addWidget(infoScroll_);
    // The group outline and the name list start at what their short texts need and the
    // details take the rest; width the window gains goes to all three, so that a wide
    // window also shows longer group names whole.
    splitter->setSizes({150, 190, 420});
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 2);
    contentLayout->addWidget(splitter, 1);
    stack_->addWidget(content);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);

    // fillingBox_ is set while the box is cleared and refilled, so the index changes made along
    // the way do not select accounts in a half-built box.
    connect(accountBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!fillingBox_) SelectAccountIndex(index);
    });
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { SelectGroup(current); });
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { SelectContactRow(current.isValid() ? current.row() : -1); });
    // A field search runs on Enter, but emptying the field ends it at once, with no Enter needed.
    connect(search_, &QLineEdit::returnPressed, this, [this] { SearchKeyFGP(search_->text()); });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty()) SearchKeyFGP(QString());
    });
    // Any fetched image redraws the table, the details and the account picture, so a fetched
    // picture takes the place of the bundled logo.
    connect(fetcher_, &NetworkImageFetcher::ImageReady, this, [this] {
        contactModel_->Refresh();
        ShowInfo();
        ShowAccountImage();
    });

    ApplyLook();
    setLanguage(NSLanguageText::shareInstance()->Language());
    stack_->setCurrentWidget(loadingInfo_);
    ShowInfo();
}

// The tree and table let go of their models before the view's children are destroyed.
NSDirizaWXAddressBookView::~NSDirizaWXAddressBookView() {
    tree_->setModel(nullptr);
    table_->setModel(nullptr);
}

void NSDirizaWXAddressBookView::ApplyLook() {
    // The tables follow the view's appearance with their own background.
    SystemViewLook::ApplyTickTableLook(tree_, this);
    SystemViewLook::ApplyTickTableLook(table_, this);
}

void NSDirizaWXAddressBookView::changeEvent(QEvent* event) {
    DirizaResultView::changeEvent(event);
    // The tables' look depends on the palette and style, so it is applied again when either
    // changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) ApplyLook();
}

void NSDirizaWXAddressBookView::setLanguage(int) {
    // SafeFormat fills %@ with each caption and adds a full-width colon.
    const QString colon = QString::fromUtf8("%@：");
    // The order of these captions matches the order of the fields in ShowInfo: nickname, remark,
    // the two ids, address, phone, signature.
    const QString texts[kInfoRows] = {LanguageText("NameCell"),
                                      LanguageText("WXAddressBookRemark"),
                                      LanguageText("WXAddressBookUserName"),
                                      LanguageText("BcardFormat"),
                                      LanguageText("WXAddressBookAddres"),
                                      LanguageText("WXAddressBookPhone"),
                                      LanguageText("WXAddressBookSignature")};
    for (int i = 0; i < kInfoRows; ++i)
        captions_[i]->setText(SafeFormat(colon, {texts[i]}));
    // The pane is never narrower than its captions and the value column's least width.
    infoScroll_->setMinimumWidth(infoView_->minimumSizeHint().width() +
                                 infoScroll_->verticalScrollBar()->sizeHint().width());
    search_->setPlaceholderText(LanguageText("WXAddressBookSearchTitle"));
    loadingInfo_->setText(isLoad_ ? LanguageText("ScanLoading") : LanguageText("ScanNotData"));
    groupModel_->Refresh();
    contactModel_->Refresh();
}

void NSDirizaWXAddressBookView::StartUpdateUI() {
    delivery_.Begin();
    isLoad_ = true;
    // Clearing the field sends textChanged with an empty text, which SearchKeyFGP ignores unless a
    // field search is running.
    searchKey_.clear();
    // A new scan starts with an empty search field.
    search_->clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.ClearTicks();
    }
    loadingInfo_->setText(LanguageText("ScanLoading"));
    stack_->setCurrentWidget(loadingInfo_);
}

void NSDirizaWXAddressBookView::AddDirizaFile(const QList<NSWXChatAccount>* accounts) {
    // A null list is handed on as an empty one.
    const ResultDelivery::Ticket ticket = delivery_.Open();
    delivery_.Hand(ticket, accounts ? *accounts : QList<NSWXChatAccount>(), pending_);
}

void NSDirizaWXAddressBookView::ShowDelivery() {
    if (!delivery_.Take()) return;
    // pending_ is cleared after the move, so the next delivery starts from an empty list.
    const QList<NSWXChatAccount> data = std::move(pending_);
    pending_.clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.SetData(&data);
    }
    isLoad_ = false;
    // ListedCount counts a group chat once, so a group of 40 members adds 1 to the number reported
    // to the delegate, not 40.
    const int total = state_.ListedCount();
    qInfo().noquote() << QString::fromUtf8("总大小：%1").arg(total);
    if (NSDirizaDataUpdateDelegate* d = delegate()) d->UpdateDirizaFileNum(DirizaType(), total);
    UpdataUiFinish();
}

void NSDirizaWXAddressBookView::UpdataUiFinish() {
    searchKey_.clear();
    search_->clear();
    fillingBox_ = true;
    accountBox_->clear();
    for (const auto& account : state_.AllAccounts())
        accountBox_->addItem(account.key);
    fillingBox_ = false;
    // With no accounts the no-data text is shown, and shownAccount_ -1 empties the outline, the
    // table and the details.
    if (state_.AllAccounts().isEmpty()) {
        loadingInfo_->setText(LanguageText("ScanNotData"));
        stack_->setCurrentWidget(loadingInfo_);
        shownAccount_ = -1;
        ShowAccount();
        return;
    }
    // The first addItem already made index 0 current while fillingBox_ blocked the handler, so
    // this call sends no signal, and the first account is shown directly below.
    accountBox_->setCurrentIndex(0);
    shownAccount_ = 0;
    ShowAccount();
    stack_->setCurrentIndex(1);
    // SetData dropped the ticks, so this reports that not everything is ticked.
    isAllSelect();
}

void NSDirizaWXAddressBookView::SelectAccountIndex(int index) {
    // The box lists AllAccounts, and the trees in force keep every account at the same position,
    // so the box index picks the same account in them; an index of -1, from a cleared box, shows
    // nothing.
    shownAccount_ = index >= 0 && index < state_.InForce().size() ? index : -1;
    ShowAccount();
}

// The table starts with the first top group's contacts and shows its first contact. The tree's
// current index is set with signals blocked, so SelectGroup does not load the same contacts a
// second time. A first group with no contacts leaves shownContact_ -1 and hides the details.
void NSDirizaWXAddressBookView::ShowAccount() {
    groupModel_->SetAccount(shownAccount_);
    const auto& accounts = state_.InForce();
    QList<int> first;
    if (shownAccount_ >= 0 && shownAccount_ < accounts.size() && !accounts[shownAccount_].groups.isEmpty())
        first = accounts[shownAccount_].groups.first().contacts;
    contactModel_->SetContacts(first);
    shownContact_ = first.isEmpty() ? -1 : first.first();
    if (groupModel_->rowCount() > 0) {
        tree_->selectionModel()->blockSignals(true);
        tree_->setCurrentIndex(groupModel_->index(0, 0));
        tree_->selectionModel()->blockSignals(false);
    }
    ShowAccountImage();
    ShowInfo();
}

void NSDirizaWXAddressBookView::ShowAccountImage() {
    // The picture comes from AllAccounts, whose positions match those of the trees in force.
    const auto& accounts = state_.AllAccounts();
    QImage image;
    if (shownAccount_ >= 0 && shownAccount_ < accounts.size() && !accounts[shownAccount_].headUrl.isEmpty())
        image = fetcher_->Image(accounts[shownAccount_].headUrl);
    // This covers an account with no head URL, or one the fetcher gives no image for yet;
    // ImageReady redraws the picture later.
    if (image.isNull())
        image = NSWXChatRecordCellImages::BundleImage("AddressBookInfo_logo", SystemViewLook::IsDark(this));
    accountImage_->setPixmap(QPixmap::fromImage(image));
}

void NSDirizaWXAddressBookView::SelectGroup(const QModelIndex& index) {
    // A group index the model cannot resolve changes nothing.
    const NSDirizaWXAddressBookState::Group* group = groupModel_->GroupAt(index);
    if (!group) return;
    contactModel_->SetContacts(group->contacts);
    shownContact_ = group->contacts.isEmpty() ? -1 : group->contacts.first();
    ShowInfo();
}

void NSDirizaWXAddressBookView::SelectContactRow(int row) {
    // Row -1, sent when the table loses its current row, maps to no id and keeps the contact shown
    // now.
    const int id = contactModel_->IdAt(row);
    if (id >= 0) shownContact_ = id;
    ShowInfo();
}

void NSDirizaWXAddressBookView::ShowInfo() {
    const NSAddressBookInfo* c = state_.Contact(shownContact_);
    // The details pane is hidden and its labels are emptied while no contact is found for
    // shownContact_.
    infoScroll_->setVisible(c != nullptr);
    if (!c) {
        headName_->clear();
        for (QLabel* value : values_)
            value->clear();
        return;
    }
    // Each field on its own line, as stored: the nickname, the remark, both ids.
    headName_->setText(c->NickName());
    const QString fields[kInfoRows] = {c->NickName(), c->RemarkName(), c->WxDefaultId(), c->WxId(),
                                       c->Address(),  c->Phone(),      c->Signature()};
    for (int i = 0; i < kInfoRows; ++i)
        values_[i]->setText(fields[i]);
    // The head picture comes first from the stored image, then from the fetched URL, and last from
    // the bundled logo in the light or dark variant.
    QImage head = c->Head();
    if (head.isNull() && !c->URLImage().isEmpty()) head = fetcher_->Image(c->URLImage());
    if (head.isNull())
        head = NSWXChatRecordCellImages::BundleImage("AddressBookInfo_logo", SystemViewLook::IsDark(this));
    headImage_->setPixmap(QPixmap::fromImage(head));
}

void NSDirizaWXAddressBookView::SetShowDeleteFile(bool onlyDeleted) {
    bool changed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        changed = state_.SetShowDeleteFile(onlyDeleted);
    }
    // The trees in force change only when the filter really changed, so the outline is rebuilt
    // only then.
    if (!changed) return;
    SelectAccountIndex(accountBox_->currentIndex());
}

bool NSDirizaWXAddressBookView::GetShowDeleteFile() const {
    return state_.ShowDeleteFile();
}

void NSDirizaWXAddressBookView::SearchKey(const QString& key) {
    // The key is kept for GetSearchKey apart from the state's own copy.
    searchKey_ = key;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.SearchPage(key);
    }
    SelectAccountIndex(accountBox_->currentIndex());
}

QString NSDirizaWXAddressBookView::GetSearchKey() const {
    return searchKey_;
}

void NSDirizaWXAddressBookView::SearchKeyFGP(const QString& text) {
    // The field emptied with no field search running (a new scan, new data) changes nothing.
    if (text.isEmpty() && state_.FieldKey().isEmpty()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A text starts or replaces the field search; an empty one hands over to the page search
        // when it has a key, and otherwise ends the search.
        state_.SearchField(text);
    }
    SelectAccountIndex(accountBox_->currentIndex());
}

void NSDirizaWXAddressBookView::Refresh() {
    groupModel_->Refresh();
    contactModel_->Refresh();
}

// Both models refresh, so a group's box follows the ticks of its members, and the delegate learns
// whether everything is now ticked.
void NSDirizaWXAddressBookView::TickContact(int id, bool on) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.Tick(id, on);
    }
    Refresh();
    isAllSelect();
}

void NSDirizaWXAddressBookView::TickGroup(const NSDirizaWXAddressBookState::Group& group, bool on) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.TickGroup(group, on);
    }
    Refresh();
    isAllSelect();
}

void NSDirizaWXAddressBookView::AllSelect() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.TickAll();
    }
    Refresh();
}

void NSDirizaWXAddressBookView::ClearSelect() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.ClearTicks();
    }
    Refresh();
}

// Takes the lock, so this method must not be called while mutex_ is already held.
bool NSDirizaWXAddressBookView::isSelectData() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.TickedCount() > 0;
}

void NSDirizaWXAddressBookView::isAllSelect() {
    if (NSDirizaDataUpdateDelegate* d = delegate()) d->ViewisAllSelect(DirizaType(), state_.AllTicked());
}

// Callers hold mutex_ and this method does not lock it itself; locking again would deadlock, since
// std::mutex is not recursive.
QList<NSDirizaWXAddressBookState::File> NSDirizaWXAddressBookView::SaveFiles() const {
    const QString base = LanguageText("WXAddressBook");
    QList<NSDirizaWXAddressBookState::File> files = state_.SaveFiles(base, [&](const QString& account) {
        // With a base of "Contacts" and an account "wxid_a", the account's file is named
        // "Contacts(wxid_a)" before SaveNames makes it distinct.
        return SafeFormat("%@(%@)", {base, account}, FilledRuns::AsTheyAre);
    });
    // Two accounts whose names come out the same once made safe still get a file each.
    SaveNames names(QStringLiteral(".csv"));
    for (auto& file : files)
        file.name = names.NameFor(file.name);
    return files;
}

QStringList NSDirizaWXAddressBookView::SaveEntries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    QStringList entries;
    for (const auto& file : SaveFiles())
        entries << file.name;
    return entries;
}

DirizaSaveResult NSDirizaWXAddressBookView::DirizaData(const SaveFolder& out) {
    QList<NSDirizaWXAddressBookState::File> files;
    std::vector<NSAddressBookInfo> contacts;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        files = SaveFiles();
        // When SaveFiles gives no file, an empty result is returned and nothing is written.
        if (files.isEmpty()) return {};
        contacts = state_.Contacts(); // a copy: the save reads only this
    }
    DirizaSaveResult result;
    int total = 0;
    // Progress runs over all files together: files of 3 and 5 ids give a total of 8, and done goes
    // from 1 to 8.
    for (const auto& file : files)
        total += int(file.ids.size());
    int done = 0;
    const QString header = LanguageText("WXAddressBookDataStruct");
    const QString deleted = LanguageText("Delete"), kept = LanguageText("NotDelete");
    for (const auto& file : files) {
        CsvWriter csv(out, file.name);
        // A file that cannot be opened counts all its ids as failed and as done, so progress still
        // reaches the total.
        if (!csv.IsOpen()) {
            result.failed += int(file.ids.size());
            done += int(file.ids.size());
            continue;
        }
        csv.WriteHeader(header);
        int written = 0;
        for (int id : file.ids) {
            // A stop returns the counts gathered so far; files closed earlier keep theirs.
            if (StopRequested()) {
                // The file being written goes: it would look whole.
                csv.Discard();
                return result;
            }
            ReportSaveProgress(total, ++done);
            // An id is a contact's position in the state's list, so it indexes the copy taken
            // under the lock.
            const NSAddressBookInfo& c = contacts[size_t(id)];
            const bool ok =
                csv.WriteLine({c.NickName(), c.RemarkName(), c.WxDefaultId(), c.WxId(), c.Address(),
                               c.Phone(), c.Signature(), c.bDelete() ? deleted : kept, c.URLImage()});
            if (ok)
                ++written;
            else
                ++result.failed;
        }
        // The lines counted as written may not have reached the file when closing fails.
        if (csv.Close())
            result.written += written;
        else
            result.failed += written;
    }
    return result;
}

// Drops any pending delivery, then empties the state and the widgets; shownAccount_ -1 clears the
// outline, the table and the details, and the stack page is left as it is.
void NSDirizaWXAddressBookView::ClearData() {
    delivery_.Clear();
    pending_.clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.Clear();
    }
    searchKey_.clear();
    fillingBox_ = true;
    accountBox_->clear();
    fillingBox_ = false;
    search_->clear();
    shownAccount_ = -1;
    ShowAccount();
}

// The loading and no-data texts share one label, so isLoad_ tells the two apart.
bool NSDirizaWXAddressBookView::ShowsNoData() const {
    return stack_->currentWidget() == loadingInfo_ && !isLoad_;
}

bool NSDirizaWXAddressBookView::ShowsLoading() const {
    return stack_->currentWidget() == loadingInfo_ && isLoad_;
}

// The values come in caption order, and all are empty while no contact is shown.
QStringList NSDirizaWXAddressBookView::InfoValues() const {
    QStringList texts;
    for (const QLabel* value : values_)
        texts << value->text();
    return texts;
}
