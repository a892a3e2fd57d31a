/*
 * Declares the call log table: a six-column view over call records plus the localized words a save
 * needs. The base class template ties record type and save words together, and the overrides below
 * supply column texts, search fields and CSV writing.
 */
#pragma once
#include "views/frame/ResultText.h"
#include "views/system/SystemTableView.h"

#include "scan/NSCallLogData.h"

// The calls of a scan: name, number, time, direction and duration, saved as one CSV file.
struct CallLogTexts {
    // Filled positionally by SaveTexts, so reordering these fields would swap the words written
    // into the CSV.
    QString file, header, deleted, kept, unknown, incoming, outgoing;
};

class NSDirizaCallLogView : public SystemTableViewOf<NSCallLogData, CallLogTexts> {
  public:
    explicit NSDirizaCallLogView(QWidget* parent = nullptr);

    void AddDirizaFile(const QList<NSCallLogData>& calls) override;
    using DirizaResultView::AddDirizaFile;

    // Column 0 has no header text, and columns 1 to 5 hold name, number, time, direction and
    // duration.
    int ColumnCount() const override { return 6; }
    QString HeaderText(int column) const override;
    QString CellText(int record, int column) const override;

  protected:
    QStringList SearchFields(const NSCallLogData& r) const override;
    // Only the name and number columns report text content; time, direction and duration do not.
    bool ColumnHoldsText(int column) const override { return column == 1 || column == 2; }
    QStringList ColumnSamples(int column) const override;
    // Only the time column has a pattern, the shape of LocalTime's default format.
    QString ColumnPattern(int column) const override {
        return column == 3 ? ResultText::LocalTimeShape() : QString();
    }
    CallLogTexts SaveTexts() const override;
    QString SaveEntry(const CallLogTexts& texts) const override;
    DirizaSaveResult Write(const SaveFolder& folder, const QList<NSCallLogData>& records,
                           const std::vector<int>& items, const CallLogTexts& texts) const override;
};
