/*
 * A result table with an optional detail pane, shown as a stack: page 0 is a loading or no-data
 * label, page 1 is the table with its pane. The table reads the shared ResultFrame through a
 * SystemTableModel behind a SystemTableProxy that filters the rows. StartUpdateUI begins a
 * delivery and Post hands stores to it. UpdataUiFinish then moves the taken data into the frame,
 * inside the model's reset and under dataMutex_. FitColumns measures three widths per column
 * (wanted, typical and least). LayoutColumns shares the viewport among them on each resize, and
 * FitInfoPane narrows the pane before the columns have to give way.
 */
#include "views/system/SystemTableView.h"

#include "gui/NSLanguageText.h"
#include "gui/TableHeadrView.h"
#include "gui/TableViewEvent.h"
#include "views/system/SystemRowDelegate.h"
#include "views/system/SystemTableModel.h"
#include "views/frame/SystemViewLook.h"
#include "views/frame/SaveSnapshot.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Hides the detail pane when a click on the table hits no row.
class EmptyClickFilter : public QObject {
  public:
    // The filter is a child of the table, so it is deleted with it.
    EmptyClickFilter(TableViewEvent* table, std::function<void()> onEmpty)
        : QObject(table), table_(table), onEmpty_(std::move(onEmpty)) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* e = static_cast<QMouseEvent*>(event);
            // Only a press off every row, such as the space below the last one, calls onEmpty_.
            // The false returned below lets the press reach the table as usual.
            if (!table_->indexAt(e->position().toPoint()).isValid()) onEmpty_();
        }
        return false;
    }

  private:
    TableViewEvent* table_;
    std::function<void()> onEmpty_;
};

// Gives the table its background again whenever its palette changes (the appearance).
class LookFilter : public QObject {
  public:
    explicit LookFilter(QWidget* table) : QObject(table) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // This runs on every palette change, so the background follows a switch between light and
        // dark.
        if (event->type() == QEvent::PaletteChange)
            SystemViewLook::ApplyTableLook(static_cast<QWidget*>(watched));
        return false;
    }
};

// Calls back when the watched widget changes its size.
class ResizeFilter : public QObject {
  public:
    ResizeFilter(QObject* watched, std::function<void()> onResize)
        : QObject(watched), onResize_(std::move(onResize)) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // This fires on every resize, including the ones the layout causes itself; LayoutColumns
        // blocks re-entry with layingOut_.
        if (event->type() == QEvent::Resize) onResize_();
        return false;
    }

  private:
    std::function<void()> onResize_;
};

} // namespace

SystemTableView::SystemTableView(int type, QWidget* parent)
    : DirizaResultView(parent),
      delivery_(this, 1000, ResultDelivery::AfterClear::Drop, [this] { UpdataUiFinish(); }) {
    SetDirizaType(type);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);

    loadingInfo_ = new QLabel(stack_);
    loadingInfo_->setAlignment(Qt::AlignCenter);
    // ShowState switches between this label (page 0) and the table page (page 1).
    stack_->addWidget(loadingInfo_);

    dirizaView_ = new QWidget(stack_);
    auto* row = new QHBoxLayout(dirizaView_);
    row->setContentsMargins(0, 0, 0, 0);
    table_ = new TableViewEvent(dirizaView_);
    table_->setEventdelegate(this);
    header_ = new TableHeadrView(table_);
    table_->setHorizontalHeader(header_);
    header_->setSectionsClickable(true);
    header_->setHighlightSections(false);
    // The title column takes the room (LayoutColumns), not the last one.
    header_->setStretchLastSection(false);
    // The model and the proxy share frame_. Whenever the frame's filter or search changes, the
    // proxy must be refiltered with BeginRefilter and EndRefilter around the change.
    model_ = new SystemTableModel(frame_, this);
    proxy_ = new SystemTableProxy(frame_, this);
    proxy_->setSourceModel(model_);
    table_->setModel(proxy_);
    auto* rows = new SystemRowDelegate(table_);
    rows->setColor(BDTableRowView::DefaultSelection());
    rows->setColorDarkAqua(BDTableRowView::DarkSelection());
    table_->setItemDelegate(rows);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(false);
    table_->setWordWrap(false);
    table_->setShowGrid(false);
    table_->verticalHeader()->hide();
    // Fixed 24-pixel rows let the view place rows without asking each one for its height.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(24);
    row->addWidget(table_, 1);
    stack_->addWidget(dirizaView_);

    connect(header_, &QHeaderView::sectionClicked, this, [this](int section) {
        // Only section 0, the tick column, reacts to a click: it ticks or unticks the shown rows.
        if (section == 0) HeaderClicked();
    });
    // A width the user gives a column by hand stays when the table's width changes.
    connect(header_, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // layingOut_ keeps the resizes made by LayoutColumns from being stored as the user's. The
        // tick column and sections past the measured vectors are never remembered.
        if (!layingOut_ && section > 0 && size_t(section) < userWidth_.size())
            userWidth_[size_t(section)] = size;
    });
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { ClickRow(current.isValid() ? current.row() : -1); });
    table_->viewport()->installEventFilter(new EmptyClickFilter(table_, [this] { ClickRow(-1); }));
    table_->installEventFilter(new LookFilter(table_));
    // The columns follow the table's width (the window resized, the detail pane shown).
    table_->viewport()->installEventFilter(new ResizeFilter(table_->viewport(), [this] { LayoutColumns(); }));
    // The pane's width depends on dirizaView_'s width, so the pane is fitted again on each resize
    // of that widget.
    dirizaView_->installEventFilter(new ResizeFilter(dirizaView_, [this] { FitInfoPane(); }));
    SystemViewLook::ApplyTableLook(table_);

    // The view starts on the state label; ShowState moves to the table once there are records.
    stack_->setCurrentIndex(0);
}

void SystemTableView::Init() {
    // The model reads headers and cell texts through these callbacks into this view, and reports
    // ticks back through TickRecord.
    model_->SetColumns(
        Headers(), [this](int record, int column) { return CellText(record, column); },
        [this](int record, bool on) { TickRecord(record, on); });
    ShowState();
    setLanguage(0);
}

SystemTableView::~SystemTableView() {
    // The view's own parts are gone already: nothing may reach them while the table and
    // the models are taken down.
    delivery_.Clear();
    table_->setEventdelegate(nullptr);
    QObject::disconnect(table_->selectionModel(), nullptr, this, nullptr);
    QObject::disconnect(header_, nullptr, this, nullptr);
    infoPane_ = nullptr;
    // This drops the model's callbacks into this view, so it can no longer reach CellText or
    // TickRecord.
    model_->ClearColumns();
    proxy_->setSourceModel(nullptr);
}

void SystemTableView::SetInfoPane(QWidget* pane) {
    infoPane_ = pane;
    // The pane joins the row layout to the right of the table and starts hidden. The columns are
    // refitted because the pane's width now comes from the room they leave.
    pane->setParent(dirizaView_);
    static_cast<QHBoxLayout*>(dirizaView_->layout())->addWidget(pane);
    pane->hide();
    FitColumns();
}

QStringList SystemTableView::Headers() const {
    // Column 0 is the tick column and has no title.
    QStringList headers{QString()};
    for (int c = 1; c < ColumnCount(); ++c)
        headers << HeaderText(c);
    return headers;
}

void SystemTableView::FitColumns() {
    const int count = header_->count();
    // All four vectors are reset to the header's count on every refit (new data, language, font),
    // so widths the user set by hand are forgotten.
    columnWant_.assign(size_t(count), 0);
    columnTypical_.assign(size_t(count), 0);
    columnLeast_.assign(size_t(count), 0);
    userWidth_.assign(size_t(count), 0);
    if (count == 0) return; // before the model has its columns
    headerWidths_.SetFont(header_->font());
    cellWidths_.SetFont(table_->font());
    // The header text margin is twice the style's header margin plus two pixels.
    const int headerMargin = 2 * header_->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header_) + 2;
    // The room an item view leaves around a cell's text, and a little air.
    const int cellMargin =
        2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1) + 2;
    // A text column is not squeezed below eight average characters plus the margin, unless its
    // widest text is narrower than that.
    const int textFloor = table_->fontMetrics().averageCharWidth() * 8 + cellMargin;
    // No column is wider than the screen: a text is measured only that far.
    const QScreen* screen = table_->screen();
    const int limit =
        std::max(table_->viewport()->width(), screen ? screen->availableGeometry().width() : 1920);
    // Rows measured: enough to see the widths of a column, not every row of a large table.
    constexpr int kMeasuredRows = 2000;
    // A table of 50,000 records is measured on its first 2000 rows.
    const int rows = std::min(frame_.RecordCount(), kMeasuredRows);
    for (int c = 0; c < count; ++c) {
        header_->setSectionResizeMode(c, c == 0 ? QHeaderView::Fixed : QHeaderView::Interactive);
        if (c == 0) {
            // The tick box: 5 pixels in, 14 wide, and as much room on its right.
            columnWant_[0] = columnTypical_[0] = columnLeast_[0] = 24;
            continue;
        }
        const QString title = model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        // least starts at the title's width (0 when untitled) and grows to cover the widest of the
        // fixed samples from ColumnSamples.
        int least = title.isEmpty() ? 0 : headerWidths_.LineWidth(title, limit) + headerMargin;
        for (const QString& sample : ColumnSamples(c))
            least = std::max(least, cellWidths_.LineWidth(sample, limit) + cellMargin);
        const ColumnTexts texts = MeasureColumn(c, rows, cellMargin, limit);
        const int want = std::max(least, texts.widest);
        int typical = std::max(least, texts.typical);
        // A text column may shrink down to least, which never exceeds want. For example, want 300,
        // a floor of 90 and a title of 60 give least 90. Any other column keeps its widest width
        // whatever happens.
        if (ColumnHoldsText(c)) {
            least = std::max(least, std::min(want, textFloor));
            typical = std::max(typical, least);
        } else {
            least = typical = want;
        }
        columnWant_[size_t(c)] = want;
        columnTypical_[size_t(c)] = typical;
        columnLeast_[size_t(c)] = least;
    }
    // Sections narrower than this are the user's choice; the layout sets its own widths.
    header_->setMinimumSectionSize(20);
    // The pane is fitted first because its width changes the viewport width that LayoutColumns
    // shares out.
    FitInfoPane();
    LayoutColumns();
}

SystemTableView::ColumnTexts SystemTableView::MeasureColumn(int column, int rows, int margin, int limit) {
    const QString pattern = ColumnPattern(column);
    if (!pattern.isEmpty()) {
        // Every text has the pattern's shape: one measure, once a row shows a text at all.
        for (int r = 0; r < rows; ++r)
            if (!CellText(r, column).isEmpty()) {
                const int width = cellWidths_.LineWidth(pattern, limit) + margin;
                return {width, width};
            }
        return {};
    }
    // Empty cells keep 0 here and so count among the narrow rows when the typical width is ranked.
    std::vector<int> widths(size_t(rows), 0);
    ColumnTexts texts;
    for (int r = 0; r < rows; ++r) {
        const QString text = CellText(r, column);
        if (text.isEmpty()) continue;
        widths[size_t(r)] = cellWidths_.LineWidth(text, limit) + margin;
        texts.widest = std::max(texts.widest, widths[size_t(r)]);
    }
    if (rows > 0) {
        // Nine rows in ten show whole at this width.
        const auto nth = widths.begin() + (size_t(rows) * 9 + 9) / 10 - 1;
        // nth_element orders the widths only far enough to put that rank in place.
        std::nth_element(widths.begin(), nth, widths.end());
        texts.typical = *nth;
    }
    return texts;
}

void SystemTableView::FitInfoPane() {
    // There is nothing to fit until a pane is set and FitColumns has measured the columns.
    if (!infoPane_ || columnLeast_.empty()) return;
    // The pane gives up width (down to a narrower one) before the table has to scroll.
    constexpr int kWidest = 250, kNarrowest = 160;
    int least = 0;
    for (int w : columnLeast_)
        least += w;
    // The table's frame on both sides and a vertical scroll bar are taken out of the room, so the
    // least widths fit even while the bar shows.
    const int frame = 2 * table_->frameWidth() + table_->verticalScrollBar()->sizeHint().width();
    const int spacing = dirizaView_->layout()->spacing();
    const int room = dirizaView_->width() - least - frame - std::max(0, spacing);
    // Worked examples: a 900-pixel view with least widths summing to 600, a frame of 20 and
    // spacing 6 leaves 274, which clamps to 250. At 700 pixels it leaves 74, which clamps to 160,
    // and the table scrolls.
    const int width = std::clamp(room, kNarrowest, kWidest);
    // setFixedWidth is called only when the width or minimum differs from the target.
    if (infoPane_->width() != width || infoPane_->minimumWidth() != width) infoPane_->setFixedWidth(width);
}

void SystemTableView::LayoutColumns() {
    const int count = header_->count();
    // This stops re-entry from the resize events this method causes, and also stops layout before
    // FitColumns has measured the current columns.
    if (layingOut_ || count == 0 || int(columnWant_.size()) != count) return;
    layingOut_ = true;
    const int room = table_->viewport()->width();
    // A column the user sized keeps that width; the others share the rest.
    std::vector<int> want(columnWant_), typical(columnTypical_), least(columnLeast_);
    for (int c = 0; c < count; ++c)
        if (size_t(c) < userWidth_.size() && userWidth_[size_t(c)] > 0)
            want[size_t(c)] = typical[size_t(c)] = least[size_t(c)] = userWidth_[size_t(c)];
    int wantSum = 0;
    for (int w : want)
        wantSum += w;
    std::vector<int> widths(want);
    // Only a column after the tick column can stretch; any other value means no column takes spare
    // room.
    const int stretch = StretchColumn() > 0 && StretchColumn() < count ? StretchColumn() : -1;
    // With too little room, the columns give width in the steps below until the lack is met or all
    // are at least; after that the table scrolls sideways.
    if (room < wantSum) {
        int lack = wantSum - room;
        // The columns `which` take picks give up to `lack` pixels, down to `floor`, each in
        // proportion to what it may give.
        auto give = [&](const std::function<bool(int)>& which, const std::vector<int>& floor) {
            int canGive = 0;
            for (int c = 0; c < count; ++c)
                if (which(c)) canGive += std::max(0, widths[size_t(c)] - floor[size_t(c)]);
            const int amount = std::min(lack, canGive);
            int given = 0, last = -1;
            for (int c = 0; c < count && amount > 0; ++c) {
                const int slack = std::max(0, widths[size_t(c)] - floor[size_t(c)]);
                if (!which(c) || slack == 0) continue;
                // Each share follows the column's slack: amount 30 with slacks 40 and 20 (canGive
                // 60) gives 20 and 10. The qint64 keeps amount*slack from overflowing.
                const int share = int(qint64(amount) * slack / canGive);
                widths[size_t(c)] -= share;
                given += share;
                last = c;
            }
            // What rounding left over comes off the last column that could give.
            if (last >= 0 && given < amount) {
                const int more = std::min(amount - given, widths[size_t(last)] - floor[size_t(last)]);
                widths[size_t(last)] -= more;
                given += more;
            }
            lack -= given;
        };
        // First the room only a few rows of the other text columns need (or, when the
        // stretch column comes first, all their room down to their minimum), then the
        // stretch column's, then every text column down to its minimum.
        give([&](int c) { return c != stretch; }, typical);
        // With StretchColumnFirst, the other columns give all the way down to least before the
        // stretch column gives anything.
        if (StretchColumnFirst()) give([&](int c) { return c != stretch; }, least);
        give([&](int c) { return c == stretch; }, typical);
        give([](int) { return true; }, least);
    } else if (stretch > 0) {
        // With room to spare, the stretch column takes every extra pixel; without one, the columns
        // keep their wanted widths and the rest stays blank.
        widths[size_t(stretch)] += room - wantSum;
    }
    for (int c = 0; c < count; ++c)
        if (header_->sectionSize(c) != widths[size_t(c)]) header_->resizeSection(c, widths[size_t(c)]);
    layingOut_ = false;
}

void SystemTableView::ShowState() {
    // While a delivery is waiting, the label is shown even if records are left from before.
    const bool hasData = frame_.RecordCount() > 0 && !delivery_.Waiting();
    loadingInfo_->setText(delivery_.Waiting() ? LanguageText("ScanLoading") : LanguageText("ScanNotData"));
    stack_->setCurrentIndex(hasData ? 1 : 0);
    // Columns are refitted on each state change, since the records they were measured on may have
    // changed.
    FitColumns();
}

QString SystemTableView::LoadingText() const {
    return stack_->currentIndex() == 0 ? loadingInfo_->text() : QString();
}

const QString& SystemTableView::CachedWord(const char* key) const {
    // words_ caches each word on first use and is written even from this const method; setLanguage
    // empties it.
    auto it = words_.constFind(key);
    if (it == words_.constEnd()) it = words_.insert(key, NSLanguageText::Text(QString::fromUtf8(key)));
    return *it;
}

void SystemTableView::setLanguage(int) {
    // The cache is emptied before any word is asked for, so every text below comes from the new
    // language.
    words_.clear();
    loadingInfo_->setText(delivery_.Waiting() ? LanguageText("ScanLoading") : LanguageText("ScanNotData"));
    RetranslateInfo();
    model_->SetHeaders(Headers());
    FitColumns();
}

void SystemTableView::StartUpdateUI() {
    delivery_.Begin();
    // The frame's selection and search change only between the proxy's refilter calls, with
    // dataMutex_ held.
    proxy_->BeginRefilter();
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        frame_.ClearSelection();
        frame_.SetSearchKey(QString());
    }
    proxy_->EndRefilter();
    header_->setIsSelect(false);
    ShowState();
}

void SystemTableView::Post(ResultDelivery::Ticket ticket, std::function<void()> store) {
    delivery_.Hand(ticket, std::move(store));
}

void SystemTableView::UpdataUiFinish() {
    // When Take gives false, the view is left as it is.
    if (!delivery_.Take()) return;
    // The pane is hidden first because its record index does not belong to the new records.
    ShowInfo(-1);
    model_->BeginReset();
    qint64 count = 0;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        // Taking the delivery and setting the records both happen inside the model's reset and
        // under the lock, so the table never reads records that are half replaced.
        FrameInput in = TakeDelivery();
        frame_.SetRecords(std::move(in.deleted), std::move(in.searchTexts), std::move(in.tickKeys));
        count = frame_.RecordCount();
    }
    model_->EndReset();
    header_->setIsSelect(false);
    // The count was read under the lock and is reported after the lock is released.
    if (auto* d = delegate()) d->UpdateDirizaFileNum(DirizaType(), count);
    ShowState();
}

void SystemTableView::ClearData() {
    delivery_.Clear();
    ShowInfo(-1);
    model_->BeginReset();
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        DropRecords();
        frame_.Clear();
    }
    model_->EndReset();
    header_->setIsSelect(false);
    ShowState();
}

void SystemTableView::SearchKey(const QString& key) {
    // An empty key with no search running changes nothing (the key is still stored).
    if (key.isEmpty() && !frame_.IsSearching()) {
        std::lock_guard<std::mutex> lock(dataMutex_);
        frame_.SetSearchKey(key);
        return;
    }
    proxy_->BeginRefilter();
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        frame_.SetSearchKey(key);
    }
    proxy_->EndRefilter();
    ShowInfo(-1);
    // The header box is worked out again, since the newly shown rows decide whether it shows
    // ticked.
    UpdateHeaderTick();
}

QString SystemTableView::GetSearchKey() const {
    return frame_.SearchKey();
}

void SystemTableView::SetShowDeleteFile(bool onlyDeleted) {
    ShowInfo(-1);
    proxy_->BeginRefilter();
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        frame_.SetShowDeleteFile(onlyDeleted);
    }
    proxy_->EndRefilter();
    UpdateHeaderTick();
}

bool SystemTableView::GetShowDeleteFile() const {
    return frame_.ShowDeleteFile();
}

void SystemTableView::AllSelect() {
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        frame_.SelectAll();
    }
    model_->AllTicksChanged();
    header_->setIsSelect(true);
}

void SystemTableView::ClearSelect() {
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        frame_.ClearSelection();
    }
    model_->AllTicksChanged();
    header_->setIsSelect(false);
}

bool SystemTableView::isSelectData() const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return frame_.HasSelection();
}

void SystemTableView::TickRecord(int record, bool on) {
    if (record < 0 || record >= frame_.RecordCount()) return;
    std::vector<int> changed;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        // Select and Remove return the records whose ticks changed, and only those rows repaint.
        changed = on ? frame_.Select(record) : frame_.Remove(record);
    }
    model_->TicksChanged(changed);
    // A tick may complete the shown set, so the header state is worked out again; an untick always
    // leaves a shown row unticked, so the header is cleared.
    if (on)
        UpdateHeaderTick();
    else
        header_->setIsSelect(false);
    // After each change, the delegate hears whether every record is ticked.
    ReportAllTicked();
}

void SystemTableView::HeaderClicked() {
    // The header box toggles: clicking it while ticked unticks the shown rows.
    const bool on = !header_->isSelect();
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        frame_.SetShownTicked(on, HeaderKeepsOthers());
    }
    header_->setIsSelect(on);
    model_->AllTicksChanged();
    ReportAllTicked();
}

void SystemTableView::UpdateHeaderTick() {
    header_->setIsSelect(frame_.HeaderTicked());
}

void SystemTableView::ReportAllTicked() {
    if (auto* d = delegate()) d->ViewisAllSelect(DirizaType(), frame_.AllTicked());
}

void SystemTableView::SelectRowEvent(int row) {
    // Only a shown row; anything else leaves the pane as it is.
    if (row < 0 || row >= frame_.ShownCount()) return;
    ShowInfo(frame_.RecordAt(row));
}

void SystemTableView::ClickRow(int shownRow) {
    // -1 or a row outside the shown range hides the pane.
    ShowInfo(shownRow >= 0 && shownRow < frame_.ShownCount() ? frame_.RecordAt(shownRow) : -1);
}

void SystemTableView::ShowInfo(int record) {
    // The record is kept even without a pane, so ApplyLook can fill it again later.
    infoRecord_ = record;
    if (!infoPane_) return;
    if (record < 0) {
        infoPane_->hide();
        return;
    }
    FillInfo(record);
    infoPane_->show();
}

void SystemTableView::ApplyLook() {
    SystemViewLook::ApplyTableLook(table_);
    // After a look change, the record already shown in the pane is filled again.
    if (infoRecord_ >= 0) FillInfo(infoRecord_);
}

void SystemTableView::changeEvent(QEvent* event) {
    DirizaResultView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) ApplyLook();
    // A new font or style changes every measured width, so the columns are measured again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) FitColumns();
}

void SystemTableView::showEvent(QShowEvent* event) {
    DirizaResultView::showEvent(event);
    ApplyLook();
}

DirizaSaveResult SystemTableView::WriteCsv(const SaveFolder& folder, const QString& fileName,
                                           const QString& header, int count,
                                           const std::function<bool(int, QStringList&)>& line) const {
    SaveRun run(
        count, [this] { return StopRequested(); },
        [this](int total, int current) { ReportSaveProgress(total, current); });
    // With no items, no file is opened and the empty result is returned.
    if (count <= 0) return run.result;
    CsvWriter writer(folder, fileName);
    if (!writer.IsOpen()) {
        // Nothing of this file can be written: every item failed.
        run.Failed(count);
        return run.result;
    }
    writer.WriteHeader(header);
    for (int i = 0; i < count; ++i) {
        if (!run.Next()) {
            // Stopped: the rows written so far go with the file.
            writer.Discard();
            run.result.written = 0;
            return run.result;
        }
        QStringList fields;
        const bool itemOk = line(i, fields);
        // WriteLine runs even when the item failed; the row counts as written only when both
        // succeed.
        const bool lineOk = writer.WriteLine(fields);
        if (itemOk && lineOk)
            run.Written();
        else
            run.Failed();
    }
    if (!writer.Close()) {
        // The lines counted as written did not reach a file that stays.
        run.result.failed += run.result.written;
        run.result.written = 0;
    }
    return run.result;
}

InfoPane::InfoPane(bool withPicture, int rows, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    // 250 matches FitInfoPane's widest, which sets the width again once the pane is placed.
    setFixedWidth(250);
    if (withPicture) {
        picture_ = new QLabel(this);
        picture_->setAlignment(Qt::AlignCenter);
        picture_->setFixedHeight(120);
        layout->addWidget(picture_);
    }
    for (int i = 0; i < rows; ++i) {
        auto* caption = new QLabel(this);
        auto* value = new QPlainTextEdit(this);
        value->setReadOnly(true);
        value->setFrameShape(QFrame::NoFrame);
        // Each value box but the last is capped at 60 pixels; the last gets stretch 1 and takes
        // the rest of the height.
        value->setMaximumHeight(i + 1 == rows ? QWIDGETSIZE_MAX : 60);
        layout->addWidget(caption);
        layout->addWidget(value, i + 1 == rows ? 1 : 0);
        captions_.push_back(caption);
        values_.push_back(value);
    }
}

void InfoPane::SetCaption(int row, const QString& caption) {
    // Rows outside the built range are ignored.
    if (row >= 0 && row < int(captions_.size())) captions_[size_t(row)]->setText(caption);
}

void InfoPane::SetValue(int row, const QString& value) {
    if (row >= 0 && row < int(values_.size())) values_[size_t(row)]->setPlainText(value);
}

QString InfoPane::Value(int row) const {
    // A row outside the range gives an empty string.
    return row >= 0 && row < int(values_.size()) ? values_[size_t(row)]->toPlainText() : QString();
}
