/*
 * Builds the WeChat chat page: a stacked widget switches between a loading/no-data label and the
 * content, which holds the account bar, the friend table and the message list, all over a
 * NSDirizaWXChatRecordState. Scan results reach pending_ through the ResultDelivery and are shown
 * on the GUI thread by ShowDelivery, which refills every widget through UpdataUiFinish. Each user
 * event changes the state under mutex_, then reloads the friend model, the message list and the
 * header box; the models read the state directly. Saving copies the ticked friends out under the
 * lock and hands them to WXChatExport outside it.
 */
#include "views/chat/NSDirizaWXChatRecordView.h"

#include "gui/LazyMeasuredListView.h"
#include "gui/NSLanguageText.h"
#include "gui/TableHeadrView.h"
#include "gui/TableViewEvent.h"
#include "views/chat/NSDirizaWXChatFriendModel.h"
#include "views/chat/NSDirizaWXChatMessageModel.h"
#include "views/chat/NSWXChatRecordCellImages.h"
#include "views/chat/NSWXChatRecordContentCell.h"
#include "views/chat/NetworkImageFetcher.h"
#include "views/chat/WXAccountBar.h"
#include "views/frame/SystemViewLook.h"

#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QPalette>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

NSDirizaWXChatRecordView::NSDirizaWXChatRecordView(IPreviewService& preview, NetworkImageFetcher* fetcher,
                                                   QWidget* parent)
    : DirizaResultView(parent), preview_(preview), fetcher_(fetcher),
      delivery_(this, 0, ResultDelivery::AfterClear::Take, [this] { ShowDelivery(); }) {
    SetDirizaType(WXChat);
    if (!fetcher_) fetcher_ = new NetworkImageFetcher(this); // owned by the view
    images_ = new NSWXChatRecordCellImages(this);

    stack_ = new QStackedWidget(this);
    loadingInfo_ = new QLabel(stack_);
    loadingInfo_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(loadingInfo_);

    auto* content = new QWidget(stack_);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(8, 8, 8, 8);
    // The bar is a local helper; only the widget pointers it created are kept.
    const WXAccountBar bar(content, contentLayout);
    headImage_ = bar.image;
    accountBox_ = bar.accounts;
    search_ = bar.search;

    auto* splitter = new QSplitter(Qt::Horizontal, content);
    friendTable_ = new TableViewEvent(splitter);
    header_ = new TableHeadrView(friendTable_);
    friendTable_->setHorizontalHeader(header_);
    // The friend model reads state_ directly and reports a tick-box click back through TickFriend
    // with its row.
    friendModel_ = new NSDirizaWXChatFriendModel(
        state_, [this](int row, bool on) { TickFriend(row, on); }, this);
    friendTable_->setModel(friendModel_);
    friendTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    friendTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    friendTable_->verticalHeader()->hide();
    friendTable_->verticalHeader()->setDefaultSectionSize(30);
    friendTable_->setShowGrid(false);
    header_->setSectionsClickable(true);
    header_->setSectionResizeMode(NSDirizaWXChatFriendModel::Friends, QHeaderView::Stretch);
    friendTable_->setColumnWidth(NSDirizaWXChatFriendModel::Select, 30);
    friendTable_->setColumnWidth(NSDirizaWXChatFriendModel::Date, 100);
    friendTable_->setColumnWidth(NSDirizaWXChatFriendModel::AllNum, 70);
    friendTable_->setMinimumWidth(320);

    // A chat may hold hundreds of thousands of messages: only the rows shown are
    // measured (their texts laid out), the others are guessed from their length.
    messageList_ = new LazyMeasuredListView(splitter);
    messageModel_ = new NSDirizaWXChatMessageModel(this);
    messageList_->setModel(messageModel_);
    cell_ = new NSWXChatRecordContentCell([this](int row) { return messageModel_->MessageAt(row); }, *images_,
                                          *fetcher_, preview_, this);
    messageList_->setItemDelegate(cell_);
    // Each measure returns an exact height, laid out by the cell, or a guess, depending on
    // `exact`. A row without a message gets 60, and heights are rounded up so a fractional layout
    // is not clipped.
    auto height = [this](bool exact) {
        return [this, exact](int row, int width) {
            const NSWXChatSMSData* m = messageModel_->MessageAt(row);
            if (!m) return 60;
            return int(std::ceil(exact ? cell_->RowHeight(*m, width) : cell_->EstimatedRowHeight(*m, width)));
        };
    };
    messageList_->SetMeasures(height(true), height(false));
    messageList_->setSelectionMode(QAbstractItemView::NoSelection);
    // Rows are measured at the list's width: any change of it (a scroll bar coming or
    // going included) lays the rows out again, measuring those shown.
    messageList_->setMouseTracking(true);
    splitter->addWidget(friendTable_);
    splitter->addWidget(messageList_);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({360, 640});
    contentLayout->addWidget(splitter, 1);
    stack_->addWidget(content);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);

    // FillAccountBox's clear and addItem calls fire currentIndexChanged. Without the fillingBox_
    // guard, each of those signals would reselect an account in the state.
    connect(accountBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!fillingBox_) SelectAccountEvent(index);
    });
    connect(
        friendTable_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current) { SelectFriendsEvent(current.isValid() ? current.row() : -1); });
    // A click on the tick column's header flips the header box. It ticks or unticks every friend
    // of the shown account.
    connect(header_, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == NSDirizaWXChatFriendModel::Select) SelectAllFriendsEvent(!header_->isSelect());
    });
    // The friend search runs on Enter, but emptying the field ends it at once, without Enter.
    connect(search_, &QLineEdit::returnPressed, this, [this] { SearchKeyFGP(search_->text()); });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty()) SearchKeyFGP(QString());
    });
    // A fetched image may be the account's head or a picture in a message, so both are redrawn.
    connect(fetcher_, &NetworkImageFetcher::ImageReady, this, [this] {
        ShowAccountImage();
        messageList_->viewport()->update();
    });
    connect(images_, &NSWXChatRecordCellImages::Loaded, this, [this](const QString& path) {
        // A picture whose header promised more than its data held is drawn at the
        // stand-in's size: its row is measured again.
        if (!images_->SizeOf(path).isValid()) messageList_->Remeasure();
        messageList_->viewport()->update();
    });

    ApplyLook();
    setLanguage(NSLanguageText::shareInstance()->Language());
    stack_->setCurrentWidget(loadingInfo_);
}

NSDirizaWXChatRecordView::~NSDirizaWXChatRecordView() {
    // The cell and models refer to the state; take them down first.
    messageList_->setItemDelegate(nullptr);
    messageList_->setModel(nullptr);
    friendTable_->setModel(nullptr);
}

void NSDirizaWXChatRecordView::ApplyLook() {
    // The tables follow the view's appearance with their own background.
    SystemViewLook::ApplyTickTableLook(friendTable_, this);
    SystemViewLook::ApplyTickTableLook(messageList_, this);
}

void NSDirizaWXChatRecordView::changeEvent(QEvent* event) {
    DirizaResultView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) ApplyLook();
}

// The language number is unused; the texts come from LanguageText.
void NSDirizaWXChatRecordView::setLanguage(int) {
    search_->setPlaceholderText(LanguageText("WXAddressBookSearchTitle"));
    loadingInfo_->setText(isLoad_ ? LanguageText("ScanLoading") : LanguageText("ScanNotData"));
    friendModel_->TextsChanged();
    // The red packet's drawing follows the language, and with it its row's height.
    messageList_->Remeasure();
}

void NSDirizaWXChatRecordView::StartUpdateUI() {
    // This runs first, so a delivery from an earlier scan cannot overwrite the loading page.
    delivery_.Begin(); // results of an earlier scan still on their way are dropped
    isLoad_ = true;
    searchKey_.clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.ClearTicks();
        state_.SetMessageKey(QString());
        state_.SearchFriends(QString());
    }
    // This fires textChanged with an empty text. SearchKeyFGP then finds the search already ended
    // and does nothing.
    search_->clear();
    loadingInfo_->setText(LanguageText("ScanLoading"));
    stack_->setCurrentWidget(loadingInfo_);
}

void NSDirizaWXChatRecordView::AddDirizaFile(const QMap<QString, NSWXChatRecordData>& accounts) {
    // Each call takes a ticket, and the delivery decides whether and when ShowDelivery takes the
    // data from pending_.
    const ResultDelivery::Ticket ticket = delivery_.Open();
    delivery_.Hand(ticket, accounts, pending_);
}

void NSDirizaWXChatRecordView::ShowDelivery() {
    // False means this hand-over was dropped or superseded, so nothing is shown.
    if (!delivery_.Take()) return;
    // pending_ is emptied so the next delivery starts from nothing.
    const QMap<QString, NSWXChatRecordData> data = std::move(pending_);
    pending_.clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.SetData(data);
    }
    isLoad_ = false;
    if (NSDirizaDataUpdateDelegate* d = delegate())
        d->UpdateDirizaFileNum(DirizaType(), state_.MessageCount());
    UpdataUiFinish();
}

void NSDirizaWXChatRecordView::UpdataUiFinish() {
    // New data ends the friend search: the field says so.
    search_->clear();
    FillAccountBox();
    if (state_.Accounts().isEmpty()) {
        loadingInfo_->setText(LanguageText("ScanNotData"));
        stack_->setCurrentWidget(loadingInfo_);
    } else {
        // Index 1 is the content page, the second widget added to the stack.
        stack_->setCurrentIndex(1);
    }
    ShowAccountImage();
    ReloadFriends();
    ReloadMessages();
    isDirizaSelect();
    isAllSelect();
}

void NSDirizaWXChatRecordView::FillAccountBox() {
    fillingBox_ = true;
    accountBox_->clear();
    for (const NSWXChatRecordData& account : state_.Shown())
        accountBox_->addItem(account.Account());
    // Setting the state's index, -1 when there are no accounts, blanks the box. This keeps the box
    // in step with the state rather than with the first addItem.
    accountBox_->setCurrentIndex(state_.ShownAccount());
    fillingBox_ = false;
}

// Falls back in three steps: the account's own image, then the image fetched by URL, which is null
// until fetched and redrawn on ImageReady, then the bundled logo for the dark or light look.
void NSDirizaWXChatRecordView::ShowAccountImage() {
    const NSWXChatRecordData* account = state_.ShownAccountData();
    QImage image;
    if (account) image = account->image();
    if (image.isNull() && account && !account->HeadImageUrl().isEmpty())
        image = fetcher_->Image(account->HeadImageUrl());
    if (image.isNull())
        image = NSWXChatRecordCellImages::BundleImage("AddressBookInfo_logo", SystemViewLook::IsDark(this));
    headImage_->setPixmap(QPixmap::fromImage(image));
}

void NSDirizaWXChatRecordView::ReloadFriends() {
    friendModel_->Reload();
}

void NSDirizaWXChatRecordView::ReloadMessages() {
    messageModel_->SetMessages(state_.ShownMessages());
    messageList_->scrollToTop();
}

void NSDirizaWXChatRecordView::SelectAccountEvent(int index) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.SelectAccount(index);
    }
    ShowAccountImage();
    ReloadFriends();
    ReloadMessages();
    isDirizaSelect();
}

void NSDirizaWXChatRecordView::SelectFriendsEvent(int row) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.SelectFriend(row);
    }
    // Only the messages change; the friend table keeps its rows and selection.
    ReloadMessages();
}

void NSDirizaWXChatRecordView::SetShowDeleteFile(bool onlyDeleted) {
    bool changed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        changed = state_.SetShowDeleteFile(onlyDeleted);
    }
    // Widgets are rebuilt only when the filter really switched. The header box is refreshed either
    // way.
    if (changed) {
        FillAccountBox();
        ShowAccountImage();
        ReloadFriends();
        ReloadMessages();
    }
    isDirizaSelect();
}

bool NSDirizaWXChatRecordView::GetShowDeleteFile() const {
    return state_.ShowDeleteFile();
}

void NSDirizaWXChatRecordView::SearchKeyFGP(const QString& text) {
    bool changed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        changed = state_.SearchFriends(text);
    }
    // Nothing is reloaded when the state reports no change.
    if (!changed) return;
    FillAccountBox();
    ShowAccountImage();
    ReloadFriends();
    ReloadMessages();
    isDirizaSelect();
    isAllSelect();
}

// Filters only the shown friend's messages; the friend list and ticks stay as they are.
void NSDirizaWXChatRecordView::SearchKey(const QString& key) {
    searchKey_ = key;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.SetMessageKey(key);
    }
    ReloadMessages();
}

QString NSDirizaWXChatRecordView::GetSearchKey() const {
    return searchKey_;
}

void NSDirizaWXChatRecordView::TickFriend(int row, bool on) {
    // The row is turned into the account and key, so a tick made in a search or deleted-only list
    // lands on the same friend as in the full list.
    const auto ref = state_.FriendAt(row);
    if (!ref.data) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.Tick(ref.account, ref.key, on);
    }
    friendModel_->TicksChanged();
    isDirizaSelect();
    isAllSelect();
}

void NSDirizaWXChatRecordView::SelectAllFriendsEvent(bool on) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.TickShownAccount(on);
    }
    friendModel_->TicksChanged();
    isDirizaSelect();
    isAllSelect();
}

// Ticks every friend of every account, including friends the filter or a search hides.
void NSDirizaWXChatRecordView::AllSelect() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.TickAll();
    }
    friendModel_->TicksChanged();
    isDirizaSelect();
}

void NSDirizaWXChatRecordView::ClearSelect() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.ClearTicks();
    }
    friendModel_->TicksChanged();
    isDirizaSelect();
}

bool NSDirizaWXChatRecordView::isSelectData() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.HasTicks();
}

bool NSDirizaWXChatRecordView::HeaderTicked() const {
    return header_->isSelect();
}

void NSDirizaWXChatRecordView::isDirizaSelect() {
    // The header box only mirrors the state; it is never the source of the tick.
    header_->setIsSelect(state_.HeaderTicked());
}

void NSDirizaWXChatRecordView::isAllSelect() {
    if (NSDirizaDataUpdateDelegate* d = delegate()) d->ViewisAllSelect(DirizaType(), state_.AllTicked());
}

void NSDirizaWXChatRecordView::SetClock(WXChatExport::Clock clock) {
    // DirizaData reads clock_ under the same lock.
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = std::move(clock);
}

QStringList NSDirizaWXChatRecordView::SaveEntries() const {
    // Returns one entry, the export folder name, whenever any friend is ticked.
    if (!isSelectData()) return {};
    return {WXChatExport::FolderName()};
}

DirizaSaveResult NSDirizaWXChatRecordView::DirizaData(const SaveFolder& folder) {
    QList<WXChatExport::Item> items;
    WXChatExport::Clock clock;
    {
        // The items are copied from the refs inside the lock, because the refs point into the
        // state's lists, which later calls may rebuild. The export then runs without the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& ref : state_.SaveItems())
            items.append({ref.account, ref.key, *ref.data});
        clock = clock_;
    }
    if (items.isEmpty()) return {};
    // Without a set clock, the current time in milliseconds is used.
    if (!clock) clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    WXChatExport exporter(
        clock, [this] { return StopRequested(); },
        [this](int total, int current) { ReportSaveProgress(total, current); });
    return exporter.Save(folder, items);
}

void NSDirizaWXChatRecordView::ClearData() {
    // Clearing the delivery and pending_ leaves no earlier hand-over to show after the clear.
    delivery_.Clear();
    pending_.clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.Clear();
    }
    searchKey_.clear();
    search_->clear();
    FillAccountBox();
    ReloadFriends();
    ReloadMessages();
    isDirizaSelect();
}

bool NSDirizaWXChatRecordView::ShowsNoData() const {
    // Both pages use the same label; isLoad_ alone tells loading from no data.
    return stack_->currentWidget() == loadingInfo_ && !isLoad_;
}

bool NSDirizaWXChatRecordView::ShowsLoading() const {
    return stack_->currentWidget() == loadingInfo_ && isLoad_;
}
