#pragma once
#include "views/frame/ResultText.h"
#include "views/system/SystemTableView.h"

#include "scan/NSCalendarData.h"

// The calendar events of a scan: title, location, start and end, a pane with the
// picked event's title and description, saved as one CSV file. The header tick box adds
// the shown events to what is ticked; unticking it clears every tick.
struct CalendarTexts {
    QString file, header, deleted, kept, unknown;
};

class NSDirizaCalendarView : public SystemTableViewOf<NSCalendarData, CalendarTexts> {
  public:
    explicit NSDirizaCalendarView(QWidget* parent = nullptr);

    void AddDirizaFile(const QList<NSCalendarData>& events) override;
    using DirizaResultView::AddDirizaFile;

    int ColumnCount() const override { return 5; }
    QString HeaderText(int column) const override;
    QString CellText(int record, int column) const override;

    InfoPane* Info() const { return info_; }

  protected:
    QStringList SearchFields(const NSCalendarData& r) const override;
    bool HeaderKeepsOthers() const override { return true; }
    bool ColumnHoldsText(int column) const override { return column == 1 || column == 2; }
    // The title is what a reader looks at first; most places are empty or one word.
    bool StretchColumnFirst() const override { return true; }
    QStringList ColumnSamples(int column) const override;
    QString ColumnPattern(int column) const override {
        return column == 3 || column == 4 ? ResultText::LocalTimeShape(QStringLiteral("yyyy-MM-dd HH:mm"))
                                          : QString();
    }
    CalendarTexts SaveTexts() const override;
    QString SaveEntry(const CalendarTexts& texts) const override;
    DirizaSaveResult Write(const SaveFolder& folder, const QList<NSCalendarData>& records,
                           const std::vector<int>& items, const CalendarTexts& texts) const override;
    void FillInfo(int record) override;
    void RetranslateInfo() override;

  private:
    InfoPane* info_ = nullptr;
};
