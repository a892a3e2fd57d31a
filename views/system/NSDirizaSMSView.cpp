/*
 * Builds the SMS page: a stack switches between a status label and the content, which is a
 * conversation table (tick, address, contact) beside a message list that lays out only the rows it
 * shows. Conversations come in from another thread through delivery_, wait in pending_, and
 * UpdataUiFinish moves them into data_ on the GUI thread. Every filter, search and tick change
 * goes through data_'s frame under dataMutex_; afterwards the table model is reloaded or repainted
 * and the header tick is worked out again. A save copies the keys, heads, chosen items and
 * language texts under the lock, then writes one CSV per chosen conversation outside it.
 */
#include "views/system/NSDirizaSMSView.h"

#include "gui/BDTableRowView.h"
#include "gui/LazyMeasuredListView.h"
#include "gui/NSLanguageText.h"
#include "gui/SaveFolder.h"
#include "gui/TableHeadrView.h"
#include "gui/TableViewEvent.h"
#include "views/system/NSSMSListCell.h"
#include "views/frame/SystemViewLook.h"
#include "views/frame/CsvWriter.h"
#include "views/frame/SaveNames.h"
#include "views/frame/SaveSnapshot.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>

#include <utility>

namespace {

// Vertical header sections are fixed to this height, so every conversation row is 22 px whatever
// its text.
constexpr int PhoneRowHeight = 22;

// What one save writes: the conversations (shared copies) and the texts of the moment.
struct SmsRecords {
    QStringList keys;
    QList<NSSMSHeadData> heads;
};
// Taken once under the lock, so every file of one save uses the same texts, even if the language
// changes while it runs.
struct SmsTexts {
    QString folder, header, received, sent, deleted, kept, unknown;
};

} // namespace

NSDirizaSMSView::NSDirizaSMSView(QWidget* parent)
    : DirizaResultView(parent),
      delivery_(this, 1000, ResultDelivery::AfterClear::Drop, [this] { UpdataUiFinish(); }) {
    SetDirizaType(SMS);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    LoadingInfo_ = new QLabel(stack_);
    LoadingInfo_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(LoadingInfo_);

    DirizaView_ = new QWidget(stack_);
    auto* content = new QHBoxLayout(DirizaView_);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(1);
    stack_->addWidget(DirizaView_);

    // The model reads data_ directly and reports each tick box change by key; ticking goes to
    // SelectSMSData, unticking to RemoveSMSData.
    phoneModel_ = new SmsConversationModel(
        data_,
        [this](const QString& key, bool on) {
            if (on)
                SelectSMSData(key);
            else
                RemoveSMSData(key);
        },
        this);
    PhoneList_ = new TableViewEvent(DirizaView_);
    TableHeaderView_ = new TableHeadrView(PhoneList_);
    TableHeaderView_->setSectionsClickable(true);
    PhoneList_->setHorizontalHeader(TableHeaderView_);
    PhoneList_->setModel(phoneModel_);
    PhoneList_->setEventdelegate(this);
    PhoneList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    PhoneList_->setSelectionMode(QAbstractItemView::SingleSelection);
    PhoneList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PhoneList_->setShowGrid(false);
    PhoneList_->setWordWrap(false);
    PhoneList_->verticalHeader()->hide();
    PhoneList_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    PhoneList_->verticalHeader()->setDefaultSectionSize(PhoneRowHeight);
    // The tick column stays 28 px wide and the address column starts at 150 px. The contact column
    // takes the rest of the table's fixed 340 px.
    TableHeaderView_->setSectionResizeMode(SmsConversationModel::SelectCell, QHeaderView::Fixed);
    TableHeaderView_->resizeSection(SmsConversationModel::SelectCell, 28);
    TableHeaderView_->resizeSection(SmsConversationModel::Phone, 150);
    TableHeaderView_->setStretchLastSection(true);
    phoneRows_ = new BDTableRowView(PhoneList_);
    phoneRows_->setColor(BDTableRowView::DefaultSelection());
    phoneRows_->setColorDarkAqua(QColor(38, 79, 120));
    phoneRows_->setOwnTextDirection(true); // addresses and names from the backup
    PhoneList_->setItemDelegate(phoneRows_);
    PhoneList_->setFixedWidth(340);
    content->addWidget(PhoneList_);
    // Only a click on the tick section toggles all ticks; clicks on other sections do nothing
    // here.
    connect(TableHeaderView_, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == SmsConversationModel::SelectCell) HeaderClicked();
    });
    connect(PhoneList_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (current.isValid()) SelectRowEvent(current.row());
            });

    // Every click on the table is its action: a click below the last conversation
    // leaves no row selected and no messages listed.
    PhoneList_->viewport()->installEventFilter(this);

    // A conversation may hold tens of thousands of messages: only the rows shown are
    // measured (their texts laid out), the others are guessed from their length. Rows
    // are measured at the list's width: any change of it (a scroll bar coming or going
    // included) lays the rows out again, measuring those shown.
    SMSContentList_ = new LazyMeasuredListView(DirizaView_);
    SMSContentList_->setModel(&smsModel_);
    smsCell_ = new NSSMSListCell(smsModel_, SMSContentList_);
    SMSContentList_->setItemDelegate(smsCell_);
    // The first function measures a row exactly and the second guesses its height. A row with no
    // message gets 40 px from either.
    SMSContentList_->SetMeasures(
        [this](int row, int width) {
            const NSSMSData* m = smsModel_.MessageAt(row);
            return m ? NSSMSListCell::RowHeight(*m, width, SMSContentList_->font()) : 40;
        },
        [this](int row, int width) {
            const NSSMSData* m = smsModel_.MessageAt(row);
            return m ? NSSMSListCell::EstimatedRowHeight(*m, width) : 40;
        });
    SMSContentList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SMSContentList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SMSContentList_->setSelectionMode(QAbstractItemView::SingleSelection);
    content->addWidget(SMSContentList_, 1);

    SetHeader(false);
    ShowState(State::Empty);
    ApplyLook();
}

NSDirizaSMSView::~NSDirizaSMSView() {
    // The table no longer calls back into this view once it is being destroyed, since its event
    // delegate is reset to null below.
    delivery_.Clear();
    // The list's cell and measures read the message model: take the list off it first.
    SMSContentList_->setItemDelegate(nullptr);
    SMSContentList_->setModel(nullptr);
    PhoneList_->setEventdelegate(nullptr);
}

// ---- Delivery ---------------------------------------------------------------------

void NSDirizaSMSView::AddDirizaFile(const QMap<QString, NSSMSHeadData>& conversations) {
    // Ordered and folded for search here, on the delivering thread: taking it on the GUI
    // thread only moves it in.
    const ResultDelivery::Ticket ticket = delivery_.Open();
    // The ticket is opened before Prepare runs. So a StartUpdateUI or ClearData that comes during
    // the preparation marks this delivery as one to drop.
    delivery_.Hand(ticket, SmsConversations::Prepare(conversations), pending_);
}

void NSDirizaSMSView::StartUpdateUI() {
    // Ticks and the search key are reset before new data arrives, so the new conversations start
    // unticked and unfiltered.
    delivery_.Begin();
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        data_.Frame().ClearSelection();
        data_.Search(QString());
    }
    SetHeader(false);
    ShowState(State::Loading);
}

void NSDirizaSMSView::UpdataUiFinish() {
    // Nothing arrived since the last step, or the delivery was dropped: the shown data stays.
    if (!delivery_.Take()) return;
    // pending_ is left empty, so no second copy of the conversations stays behind after the move
    // into data_.
    SmsConversations::Prepared arrived = std::exchange(pending_, {});
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        data_.SetData(std::move(arrived));
    }
    // The listed messages belong to the replaced data, so they are cleared before the table
    // reloads.
    smsModel_.Clear();
    ReloadPhones();
    SetHeader(false);
    // The count reported is the number of messages, not of conversations.
    if (auto* d = delegate()) d->UpdateDirizaFileNum(SMS, data_.MessageCount());
    ShowState(data_.Count() > 0 ? State::Data : State::NoData);
}

void NSDirizaSMSView::ClearData() {
    // The delivery is cleared before pending_ is reset, so no step can show data that was handed
    // in before the clear.
    delivery_.Clear();
    pending_ = {};
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        data_.Clear();
    }
    smsModel_.Clear();
    ReloadPhones();
    SetHeader(false);
    ShowState(State::NoData);
}

// ---- Showing ----------------------------------------------------------------------

void NSDirizaSMSView::ShowState(State state) {
    // The label is shown in every state but Data; in Empty and Data its text is blank.
    state_ = state;
    switch (state) {
    case State::Loading:
        LoadingInfo_->setText(LanguageText("ScanLoading"));
        break;
    case State::NoData:
        LoadingInfo_->setText(LanguageText("ScanNotData"));
        break;
    default:
        LoadingInfo_->setText(QString());
        break;
    }
    stack_->setCurrentWidget(state == State::Data ? DirizaView_ : static_cast<QWidget*>(LoadingInfo_));
}

void NSDirizaSMSView::setLanguage(int) {
    // Only the label's text depends on the language. A Loading view whose delivery no longer waits
    // turns into NoData here.
    if (state_ == State::Loading || state_ == State::NoData)
        ShowState(delivery_.Waiting() ? State::Loading : State::NoData);
    phoneModel_->TextsChanged();
}

bool NSDirizaSMSView::ShowsLoading() const {
    return state_ == State::Loading;
}

bool NSDirizaSMSView::ShowsNoData() const {
    return state_ == State::NoData;
}

QString NSDirizaSMSView::InfoText() const {
    return LoadingInfo_->text();
}

void NSDirizaSMSView::ReloadPhones() {
    phoneModel_->Reload();
}

void NSDirizaSMSView::ApplyLook() {
    SystemViewLook::ApplyTickTableLook(PhoneList_, this);
    SystemViewLook::ApplyTableLook(SMSContentList_);
}

// Colours are applied again on a palette change (for example a switch between light and dark) and
// each time the page is shown.
void NSDirizaSMSView::changeEvent(QEvent* event) {
    DirizaResultView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) ApplyLook();
}

void NSDirizaSMSView::showEvent(QShowEvent* event) {
    DirizaResultView::showEvent(event);
    ApplyLook();
}

QString NSDirizaSMSView::KeyAtRow(int row) const {
    // A row is mapped through the frame, since search and the deleted filter hide records; a row
    // with no record gives an empty key.
    const int record = data_.Frame().RecordAt(row);
    return record < 0 ? QString() : data_.KeyAt(record);
}

// ---- Rows, filter and search ------------------------------------------------------

void NSDirizaSMSView::SelectRowEvent(int row) {
    const int record = data_.Frame().RecordAt(row);
    if (record < 0) return;
    smsModel_.SetMessages(data_.MessagesOf(record));
}

bool NSDirizaSMSView::eventFilter(QObject* watched, QEvent* event) {
    // The release is handled after the table's own press handling, so the selection already
    // reflects the click. A click on empty space drops the selection, and SelectPhoneEvent then
    // clears the messages.
    if (PhoneList_ && watched == PhoneList_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!PhoneList_->indexAt(mouse->position().toPoint()).isValid()) PhoneList_->clearSelection();
        SelectPhoneEvent();
    }
    return DirizaResultView::eventFilter(watched, event);
}

void NSDirizaSMSView::SelectPhoneEvent() {
    // With no selected row, or one the frame does not map, RecordAt gives a negative record, and
    // the message list is emptied.
    const int record = data_.Frame().RecordAt(PhoneList_->selectedRow());
    smsModel_.SetMessages(record < 0 ? QList<NSSMSData>() : data_.MessagesOf(record));
}

void NSDirizaSMSView::SetShowDeleteFile(bool onlyDeleted) {
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        // Switching the deleted filter changes which conversations are shown. The table is
        // reloaded, the messages are cleared and the header tick is recomputed from the new shown
        // set.
        data_.SetShowDeleteFile(onlyDeleted);
    }
    ReloadPhones();
    smsModel_.Clear();
    isDirizaSelect();
}

bool NSDirizaSMSView::GetShowDeleteFile() const {
    return data_.Frame().ShowDeleteFile();
}

void NSDirizaSMSView::SearchKey(const QString& key) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        // Search reports whether the key changed; an unchanged key costs no reload.
        changed = data_.Search(key);
    }
    if (!changed) return;
    ReloadPhones();
    // The reload dropped the selection: the messages of the old one go too.
    SelectPhoneEvent();
    isDirizaSelect();
}

QString NSDirizaSMSView::GetSearchKey() const {
    return data_.Frame().SearchKey();
}

// ---- Ticks ------------------------------------------------------------------------

void NSDirizaSMSView::SetHeader(bool on) {
    TableHeaderView_->setIsSelect(on);
}

bool NSDirizaSMSView::HeaderTicked() const {
    return TableHeaderView_->isSelect();
}

void NSDirizaSMSView::isDirizaSelect() {
    // With no conversation shown the header is ticked.
    SetHeader(data_.Frame().HeaderTicked(true));
}

void NSDirizaSMSView::isAllSelect() {
    // Tells the page whether every conversation is ticked, so its own select-all control can
    // follow.
    if (auto* d = delegate()) d->ViewisAllSelect(SMS, data_.Frame().AllTicked());
}

void NSDirizaSMSView::AllSelect() {
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        // Every conversation is ticked, not only the shown ones; compare AllSelectRecovryEvent,
        // which changes the shown ones only.
        data_.Frame().SelectAll();
    }
    SetHeader(true);
    phoneModel_->TicksChanged();
}

void NSDirizaSMSView::ClearSelect() {
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        data_.Frame().ClearSelection();
    }
    SetHeader(false);
    phoneModel_->TicksChanged();
}

bool NSDirizaSMSView::isSelectData() const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return data_.Frame().HasSelection();
}

void NSDirizaSMSView::SelectSMSData(const QString& key) {
    // The key is looked up linearly in the keys. An unknown key, or a conversation hidden by
    // search or filter, leaves the ticks as they are. data_ is read outside the lock because only
    // this GUI thread changes it.
    const int record = int(data_.Keys().indexOf(key));
    if (record < 0 || !data_.Frame().IsShown(record)) return;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        data_.Frame().Select(record);
    }
    phoneModel_->TicksChanged();
    // Ticking one conversation may complete the shown set, so the header is worked out again.
    isDirizaSelect();
    isAllSelect();
}

void NSDirizaSMSView::RemoveSMSData(const QString& key) {
    const int record = int(data_.Keys().indexOf(key));
    if (record < 0 || !data_.Frame().IsShown(record)) return;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        data_.Frame().Remove(record);
    }
    phoneModel_->TicksChanged();
    // Unticking any shown conversation means not all are ticked, so the header is unticked without
    // a recount.
    SetHeader(false);
    isAllSelect();
}

void NSDirizaSMSView::AllSelectRecovryEvent(bool on) {
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        // Only the conversations that are shown now are ticked or unticked; hidden ones keep their
        // ticks.
        data_.Frame().SetShownTicked(on);
    }
    SetHeader(on);
    phoneModel_->TicksChanged();
    isAllSelect();
}

void NSDirizaSMSView::HeaderClicked() {
    AllSelectRecovryEvent(!TableHeaderView_->isSelect());
}

// ---- Saving -----------------------------------------------------------------------

QStringList NSDirizaSMSView::SaveEntries() const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    // With nothing ticked the save lists no entry; otherwise it lists one, the SMS folder.
    if (!data_.Frame().HasSelection()) return {};
    return {LanguageText("SMS")};
}

// Runs on the save thread. Only the snapshot block takes the lock; the files are written from the
// copies, so ticking on the GUI thread goes on during the save.
DirizaSaveResult NSDirizaSMSView::DirizaData(const SaveFolder& root) {
    SaveSnapshot<SmsRecords, SmsTexts> snap;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        snap.items = SaveSnapshot<SmsRecords, SmsTexts>::ItemsOf(data_.Frame());
        // Nothing ticked: a default result with no files.
        if (snap.items.empty()) return {};
        snap.records = {data_.Keys(), data_.Heads()};
        snap.texts = {LanguageText("SMS"),       LanguageText("SMSDataStruct"), LanguageText("SMSState1"),
                      LanguageText("SMSState2"), LanguageText("Delete"),        LanguageText("NotDelete"),
                      LanguageText("Unknown")};
    }
    const SmsTexts& text = snap.texts;
    const int total = int(snap.items.size());
    // If the folder is unusable, or the SMS subfolder cannot be made, the result is 0 together
    // with the count of chosen conversations, and no file is written.
    if (!root.isValid()) {
        qWarning().noquote() << QStringLiteral("【日志】保存目录不可用:") << root.folder();
        return {0, total};
    }
    const auto smsFolder = SaveNames::SubFolder(root, text.folder);
    if (!smsFolder) {
        qWarning().noquote() << QStringLiteral("【日志】无法创建短信目录:") << text.folder;
        return {0, total};
    }
    SaveNames names(QStringLiteral(".csv"));
    // run.Next() turns false once a stop is requested, which ends the loop; Written and Failed
    // count each conversation into run.result.
    SaveRun run(
        total, [this] { return StopRequested(); },
        [this](int all, int done) { ReportSaveProgress(all, done); });
    for (const int item : snap.items) {
        if (!run.Next()) break;
        const QString& key = snap.records.keys[item];
        const NSSMSHeadData& head = snap.records.heads[item];
        // A conversation with an empty key is named and written under the unknown text.
        const QString address = key.isEmpty() ? text.unknown : key;
        const QString name = names.NameFor(address);
        CsvWriter csv(*smsFolder, name);
        // If the file cannot be opened, that conversation counts as failed and the save goes on
        // with the next.
        if (!csv.IsOpen()) {
            run.Failed();
            continue;
        }
        bool ok = csv.WriteHeader(text.header);
        const QString contact = head.Name().isEmpty() ? text.unknown : head.Name();
        for (const NSSMSData& m : head.SMSDataList()) {
            // Messages with alignment 2 are not written; 0 counts as received and any other value
            // as sent.
            if (m.Alignment() == 2) continue;
            // WriteLine is called before && ok, so every line is tried even after one fails, and
            // ok stays false once any write fails. An empty time or content is written as a single
            // space.
            ok = csv.WriteLine({address, contact, m.Time().isEmpty() ? QStringLiteral(" ") : m.Time(),
                                m.Alignment() == 0 ? text.received : text.sent,
                                m.bDelete() ? text.deleted : text.kept,
                                m.Content().isEmpty() ? QStringLiteral(" ") : m.Content()}) &&
                 ok;
        }
        // A failed close also fails the file, even if every line was written.
        ok = csv.Close() && ok;
        if (ok)
            run.Written();
        else
            run.Failed();
    }
    return run.result;
}
