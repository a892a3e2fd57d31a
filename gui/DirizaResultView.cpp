/*
 * Forwards save-time stop checks and progress reports to the delegate. Each helper loads the
 * atomic pointer once, so with no delegate set it reports nothing and StopRequested answers false.
 */
#include "gui/DirizaResultView.h"

DirizaResultView::DirizaResultView(QWidget* parent) : QWidget(parent) {}

DirizaResultView::~DirizaResultView() = default;

bool DirizaResultView::StopRequested() const {
    NSDirizaDataUpdateDelegate* d = delegate_.load();
    return d != nullptr && d->isStopSave();
}

void DirizaResultView::ReportSaveProgress(int total, int current) const {
    if (NSDirizaDataUpdateDelegate* d = delegate_.load()) d->SaveDataProgress(total, current);
}

void DirizaResultView::ReportSaveBytes(qint64 done, qint64 size) const {
    if (NSDirizaDataUpdateDelegate* d = delegate_.load()) d->SaveItemBytes(done, size);
}
