/*
 * Lists calendar events with title, place, start and end columns, and saves the ticked events as
 * one CSV file. A two-row info pane shows the picked event's title and description. The pane is
 * created and registered before Init. RetranslateInfo sets its captions and FillInfo its values
 * for one record. A save gets localized words from SaveTexts, and Write turns each position in
 * items into one row.
 */
#include "views/system/NSDirizaCalendarView.h"

#include "gui/NSLanguageText.h"
#include "views/frame/ResultText.h"

NSDirizaCalendarView::NSDirizaCalendarView(QWidget* parent)
    : SystemTableViewOf(DirizaResultView::Calendar, parent) {
    // The pane has two rows, indices 0 and 1, used by RetranslateInfo for captions and by FillInfo
    // for the title and description values.
    info_ = new InfoPane(false, 2, this);
    SetInfoPane(info_);
    Init();
}

void NSDirizaCalendarView::AddDirizaFile(const QList<NSCalendarData>& events) {
    Deliver(events);
}

QString NSDirizaCalendarView::HeaderText(int column) const {
    switch (column) {
    case 1:
        return LanguageText("TitleCell");
    case 2:
        return LanguageText("AddresCell");
    case 3:
        return LanguageText("StartTimeCell");
    case 4:
        return LanguageText("EndTimeCell");
    default:
        return QString();
    }
}

// Column 2 falls back to the Unknown word in CellText, so that word is its only sample. Every
// other column gets an empty list.
QStringList NSDirizaCalendarView::ColumnSamples(int column) const {
    return column == 2 ? QStringList{Word("Unknown")} : QStringList();
}

QString NSDirizaCalendarView::CellText(int record, int column) const {
    const NSCalendarData& r = At(record);
    switch (column) {
    case 1:
        return r.Title();
    case 2:
        // An event with no place shows the localized Unknown word instead of a blank cell.
        return ResultText::OrElse(r.addres(), Word("Unknown"));
    case 3:
        // The start and end cells use minute precision, matching the pattern ColumnPattern gives
        // for columns 3 and 4.
        return ResultText::LocalTime(r.lStartTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
    case 4:
        return ResultText::LocalTime(r.lEndTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
    default:
        return QString();
    }
}

QStringList NSDirizaCalendarView::SearchFields(const NSCalendarData& r) const {
    return {r.Title(), r.Content()};
}

// Runs when the language changes; the captions are reread from LanguageText rather than kept from
// the previous language.
void NSDirizaCalendarView::RetranslateInfo() {
    info_->SetCaption(0, LanguageText("TitleCell"));
    info_->SetCaption(1, LanguageText("ContentCell"));
}

void NSDirizaCalendarView::FillInfo(int record) {
    info_->SetValue(0, At(record).Title());
    info_->SetValue(1, At(record).Content());
}

CalendarTexts NSDirizaCalendarView::SaveTexts() const {
    return {LanguageText("Calendar"), LanguageText("CalendarDataStruct"), LanguageText("Delete"),
            LanguageText("NotDelete"), LanguageText("Unknown")};
}

QString NSDirizaCalendarView::SaveEntry(const CalendarTexts& texts) const {
    return texts.file + QStringLiteral(".csv");
}

DirizaSaveResult NSDirizaCalendarView::Write(const SaveFolder& folder, const QList<NSCalendarData>& records,
                                             const std::vector<int>& items,
                                             const CalendarTexts& texts) const {
    return WriteCsv(folder, SaveEntry(texts), texts.header, int(items.size()),
                    [&](int i, QStringList& fields) {
                        const NSCalendarData& r = records[items[size_t(i)]];
                        // The CSV row has six fields: title, place, start, end, description and
                        // the deleted or kept word. It carries the description, which the table
                        // has no column for. The times use LocalTime's default format, not the
                        // table's minute format.
                        fields = {r.Title(),
                                  ResultText::OrElse(r.addres(), texts.unknown),
                                  ResultText::LocalTime(r.lStartTime()),
                                  ResultText::LocalTime(r.lEndTime()),
                                  r.Content(),
                                  r.bDelete() ? texts.deleted : texts.kept};
                        return true;
                    });
}
