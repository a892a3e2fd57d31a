/*
 * Shows one kind of media files in a single day grid and saves the ticked ones. StartUpdateUI
 * empties the grid and puts the label in front. AddDirizaFile builds a MediaDayIndex from each
 * batch and hands it through delivery_ into pending_. UpdataUiFinish, the callback given to
 * delivery_, moves pending_ into the grid and picks the label or the grid by file count.
 * DirizaData copies the grid's FilesToSave through one MediaSave.
 */
#include "views/media/MediaGridResultView.h"

#include "gui/NSLanguageText.h"
#include "views/media/MediaFileCopier.h"
#include "views/media/MediaSave.h"
#include "views/media/NSDirizaVideoViewItem.h"

#include <QVBoxLayout>

MediaGridResultView::MediaGridResultView(int type, MediaGrid::Tile tile, IPreviewService& preview,
                                         QWidget* parent, int pollMs)
    : DirizaResultView(parent), player_(preview),
      delivery_(this, pollMs, ResultDelivery::AfterClear::Take, [this] { UpdataUiFinish(); }) {
    SetDirizaType(type);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    loadingInfo_ = new QLabel(stack_);
    loadingInfo_->setAlignment(Qt::AlignCenter);
    grid_ = new MediaGrid(tile, player_, stack_);
    // The label is page 0 and the grid page 1; the label serves both while loading and when there
    // is no data, and UpdateTexts picks its text.
    stack_->addWidget(loadingInfo_);
    stack_->addWidget(grid_);
    layout->addWidget(stack_);
    // Every change of ticks tells the delegate whether all files are now ticked.
    connect(grid_, &MediaGrid::TicksChanged, this, [this] { isAllSelect(); });
    UpdateTexts();
}

MediaGridResultView::~MediaGridResultView() = default;

void MediaGridResultView::UpdateTexts() {
    loadingInfo_->setText(delivery_.Waiting() ? LanguageText("ScanLoading") : LanguageText("ScanNotData"));
}

void MediaGridResultView::setLanguage(int) {
    UpdateTexts();
    grid_->List()->viewport()->update();
}

void MediaGridResultView::StartUpdateUI() {
    // The files of an earlier scan go: they would otherwise come back and be saved.
    grid_->SetIndex(MediaDayIndex());
    searchKey_.clear();
    stack_->setCurrentWidget(loadingInfo_);
    delivery_.Begin();
    // pending_ is dropped so that an index from before this scan cannot be shown by the next
    // UpdataUiFinish.
    pending_.reset();
    UpdateTexts();
}

void MediaGridResultView::AddDirizaFile(const QList<NSDeletedFile>& files) {
    const ResultDelivery::Ticket ticket = delivery_.Open();
    Arrived arrived{MediaDayIndex(files), {}};
    // Only video tiles get text excerpts; other kinds hand on an empty hash.
    if (grid_->TileKind() == MediaGrid::Tile::Video)
        arrived.excerpts = MediaGrid::TextExcerpts(arrived.index);
    delivery_.Hand(ticket, std::optional<Arrived>(std::move(arrived)), pending_);
}

void MediaGridResultView::UpdataUiFinish() {
    // Nothing changes unless delivery_ has something to take.
    if (!delivery_.Take()) return;
    std::optional<Arrived> arrived;
    // pending_ is swapped out so it is empty for the next hand-off; when it held nothing, the grid
    // keeps its index but the count and page are still refreshed.
    arrived.swap(pending_);
    if (arrived) grid_->SetIndex(std::move(arrived->index), std::move(arrived->excerpts));
    searchKey_.clear();
    const int count = grid_->FileCount();
    if (auto* d = delegate()) d->UpdateDirizaFileNum(DirizaType(), count);
    // With count 0 the label stays in front, and UpdateTexts then sets its text.
    stack_->setCurrentWidget(count > 0 ? static_cast<QWidget*>(grid_) : loadingInfo_);
    UpdateTexts();
}

void MediaGridResultView::SearchKey(const QString& key) {
    // Only the stored copy is lowered; the grid gets the key as typed.
    searchKey_ = key.toLower();
    grid_->SetSearchKey(key);
}

QString MediaGridResultView::GetSearchKey() const {
    return searchKey_;
}

void MediaGridResultView::AllSelect() {
    if (grid_->FileCount() == 0) return;
    grid_->SelectAll();
}

void MediaGridResultView::ClearSelect() {
    if (grid_->FileCount() == 0) return;
    grid_->ClearSelection();
}

bool MediaGridResultView::isSelectData() const {
    return grid_->TickedCount() > 0;
}

void MediaGridResultView::isAllSelect() {
    if (auto* d = delegate()) d->ViewisAllSelect(DirizaType(), grid_->Index().AllTicked());
}

QStringList MediaGridResultView::SaveEntries() const {
    // One entry, the localised folder name, and only while something is ticked.
    if (!isSelectData()) return {};
    return {FolderName()};
}

DirizaSaveResult MediaGridResultView::DirizaData(const SaveFolder& folder) {
    const std::vector<NSFileData> files = grid_->FilesToSave();
    // With nothing ticked, no subfolder is made and the result is empty.
    if (files.empty()) return {};
    MediaSave save(
        FolderName(), int(files.size()), [this] { return StopRequested(); },
        [this](int total, int done) { ReportSaveProgress(total, done); },
        [this](qint64 done, qint64 size) { ReportSaveBytes(done, size); });
    // When Open fails, it has already counted every file as failed.
    if (!save.Open(folder)) return save.Result();
    // CopyFile returns false only on a stop; the loop then ends and the result so far is returned.
    for (const NSFileData& f : files)
        if (!save.CopyFile(f)) break;
    return save.Result();
}

void MediaGridResultView::ClearData() {
    // A delivery still waiting for the timer goes too: it would bring the files back.
    delivery_.Clear();
    pending_.reset();
    grid_->SetIndex(MediaDayIndex());
    searchKey_.clear();
}
