/*
 * Shows a scan's bookmarks as a table, with the title in column 1 and the address in column 2, and
 * writes the ticked bookmarks to one CSV file. AddDirizaFile hands the records to the inherited
 * Deliver. The table asks HeaderText and CellText for each column. A save takes its localized
 * words from SaveTexts and passes them to Write, together with the positions of the ticked
 * records.
 */
#include "views/system/NSDirizaBookmarksView.h"

#include "gui/NSLanguageText.h"

NSDirizaBookmarksView::NSDirizaBookmarksView(QWidget* parent)
    : SystemTableViewOf(DirizaResultView::Bookmarks, parent) {
    Init();
}

void NSDirizaBookmarksView::AddDirizaFile(const QList<NSBookmarksData>& bookmarks) {
    Deliver(bookmarks);
}

QString NSDirizaBookmarksView::HeaderText(int column) const {
    switch (column) {
    case 1:
        return LanguageText("BookmarksCell");
    case 2:
        return LanguageText("BookmarksURLCell");
    default:
        return QString();
    }
}

QString NSDirizaBookmarksView::CellText(int record, int column) const {
    const NSBookmarksData& r = At(record);
    switch (column) {
    case 1:
        return r.BookMarks();
    case 2:
        return r.Address();
    default:
        return QString();
    }
}

QStringList NSDirizaBookmarksView::SearchFields(const NSBookmarksData& r) const {
    return {r.BookMarks(), r.Address()};
}

// The four words fill BookmarksTexts in field order (file, header, deleted, kept), so the
// localized "Bookmarks" word names the file. A word "Bookmarks" gives "Bookmarks.csv".
BookmarksTexts NSDirizaBookmarksView::SaveTexts() const {
    return {LanguageText("Bookmarks"), LanguageText("BookmarksDataStruct"), LanguageText("Delete"),
            LanguageText("NotDelete")};
}

QString NSDirizaBookmarksView::SaveEntry(const BookmarksTexts& texts) const {
    return texts.file + QStringLiteral(".csv");
}

DirizaSaveResult NSDirizaBookmarksView::Write(const SaveFolder& folder, const QList<NSBookmarksData>& records,
                                              const std::vector<int>& items,
                                              const BookmarksTexts& texts) const {
    return WriteCsv(folder, SaveEntry(texts), texts.header, int(items.size()),
                    [&](int i, QStringList& fields) {
                        // Row i comes from the record at position items[i]. Each row holds the
                        // title, the address and the deleted or kept word, in the column order the
                        // header text must list.
                        const NSBookmarksData& r = records[items[size_t(i)]];
                        fields = {r.BookMarks(), r.Address(), r.bDelete() ? texts.deleted : texts.kept};
                        return true;
                    });
}
