/*
 * Lists calls with name, number, time, direction and duration, and saves the ticked calls as one
 * CSV file. CellText builds each cell from the record and the current Word texts. A save gets the
 * same kinds of words from SaveTexts, and Write turns each ticked position into one row.
 */
#include "views/system/NSDirizaCallLogView.h"

#include "gui/NSLanguageText.h"
#include "views/frame/ResultText.h"

NSDirizaCallLogView::NSDirizaCallLogView(QWidget* parent)
    : SystemTableViewOf(DirizaResultView::CallLog, parent) {
    Init();
}

void NSDirizaCallLogView::AddDirizaFile(const QList<NSCallLogData>& calls) {
    Deliver(calls);
}

QString NSDirizaCallLogView::HeaderText(int column) const {
    switch (column) {
    case 1:
        return LanguageText("SurnameCell");
    case 2:
        return LanguageText("PhoneCell");
    case 3:
        return LanguageText("DateCell");
    case 4:
        return LanguageText("TypeCell");
    case 5:
        return LanguageText("TimeLengthCell");
    default:
        return QString();
    }
}

// Column 1 can show only a name or the Unknown word, and column 4 only the incoming or outgoing
// word, so those words are its samples. The number, time and duration columns have none.
QStringList NSDirizaCallLogView::ColumnSamples(int column) const {
    switch (column) {
    case 1:
        return {Word("Unknown")};
    case 4:
        return {Word("TypeInto"), Word("TypeOut")};
    default:
        return {};
    }
}

QString NSDirizaCallLogView::CellText(int record, int column) const {
    const NSCallLogData& r = At(record);
    switch (column) {
    case 1:
        return ResultText::OrElse(r.Name(), Word("Unknown"));
    case 2:
        return r.Phone();
    case 3:
        return ResultText::LocalTime(r.lDataTime());
    case 4:
        // Only nType 0 counts as incoming; any other value, such as 1 or -1, shows as outgoing.
        return r.nType() == 0 ? Word("TypeInto") : Word("TypeOut");
    case 5:
        return ResultText::Duration(r.lDuration());
    default:
        return QString();
    }
}

// Search matches the number and the stored name. A call without a name is found by its number, not
// by the Unknown word the table shows.
QStringList NSDirizaCallLogView::SearchFields(const NSCallLogData& r) const {
    return {r.Phone(), r.Name()};
}

// Seven words in CallLogTexts field order: file, header, deleted, kept, unknown, incoming,
// outgoing.
CallLogTexts NSDirizaCallLogView::SaveTexts() const {
    return {LanguageText("CallLog"),   LanguageText("CallLogDataStruct"), LanguageText("Delete"),
            LanguageText("NotDelete"), LanguageText("Unknown"),           LanguageText("TypeInto"),
            LanguageText("TypeOut")};
}

QString NSDirizaCallLogView::SaveEntry(const CallLogTexts& texts) const {
    return texts.file + QStringLiteral(".csv");
}

DirizaSaveResult NSDirizaCallLogView::Write(const SaveFolder& folder, const QList<NSCallLogData>& records,
                                            const std::vector<int>& items, const CallLogTexts& texts) const {
    return WriteCsv(
        folder, SaveEntry(texts), texts.header, int(items.size()), [&](int i, QStringList& fields) {
            const NSCallLogData& r = records[items[size_t(i)]];
            // The row order is name, number, time, direction, duration, then the deleted or kept
            // word. The header text from CallLogDataStruct has to list its columns in this order.
            fields = {
                ResultText::OrElse(r.Name(), texts.unknown), r.Phone(),
                ResultText::LocalTime(r.lDataTime()),        r.nType() == 0 ? texts.incoming : texts.outgoing,
                ResultText::Duration(r.lDuration()),         r.bDelete() ? texts.deleted : texts.kept};
            return true;
        });
}
