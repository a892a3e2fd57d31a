/*
 * Lists contacts by name beside an info pane with photo, name, phone and e-mail, and saves the
 * ticked contacts into a subfolder. The subfolder holds one CSV file and a PNG for each contact
 * that has a photo. SaveTexts reads the localized words and a time stamp once per save. Write
 * creates the subfolder named by SaveEntry and writes the CSV inside it. For each contact with a
 * picture, Write encodes a PNG, stores it under a name built from the stamp and phone, and puts
 * that file name in the row.
 */
#include "views/system/NSDirizaContactView.h"

#include "gui/NSLanguageText.h"
#include "gui/TableViewEvent.h"
#include "gui/SaveFile.h"
#include "views/frame/SystemViewLook.h"
#include "views/frame/ResultText.h"
#include "views/frame/SaveNames.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QIcon>

namespace {

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
constexpr qint64 Epoch2001 = 978307200;

// An empty result means no PNG is available. A null image gives empty bytes, and a failed encode
// clears whatever the buffer received, so callers only need to test isEmpty.
QByteArray PngOf(const QImage& image) {
    QByteArray data;
    if (image.isNull()) return data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) data.clear();
    return data;
}

// An unopenable file reads as empty. That never equals the non-empty PNG SavePhoto receives, so in
// that case the photo is written anew.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

// Writes the photo into the folder under `name`, never replacing a different file: the
// same content there already is kept; else "name (2).png" and so on. The name used, or
// nothing when the photo could not be written.
std::optional<QString> SavePhoto(const SaveFolder& folder, const QString& name, const QByteArray& png) {
    // FileFor may give no path; then the equality check is skipped and the write goes through
    // SaveFile.
    const auto path = folder.FileFor(name);
    if (path && QFile::exists(*path)) {
        if (ReadAll(*path) == png) return QFileInfo(*path).fileName();
    }
    SaveFile file(folder, name);
    if (!file.Write(png) || !file.Commit()) return std::nullopt;
    return QFileInfo(file.Path()).fileName();
}

} // namespace

NSDirizaContactView::NSDirizaContactView(QWidget* parent)
    : SystemTableViewOf(DirizaResultView::Contact, parent) {
    // Three pane rows: 0 for the name, 1 for the phone, 2 for the e-mail, the same indices
    // RetranslateInfo and FillInfo use.
    info_ = new InfoPane(true, 3, this);
    SetInfoPane(info_);
    Init();
    // Names alike at their start ("家长-王小明妈妈（一年级…", "…（二年级…") stay told apart
    // when the detail pane narrows the table: a long one is cut in its middle.
    Table()->setTextElideMode(Qt::ElideMiddle);
}

void NSDirizaContactView::AddDirizaFile(const QList<NSContactData>& contacts) {
    Deliver(contacts);
}

QString NSDirizaContactView::HeaderText(int column) const {
    return column == 1 ? LanguageText("SurnameCell") : QString();
}

QStringList NSDirizaContactView::ColumnSamples(int column) const {
    return column == 1 ? QStringList{Word("Unknown")} : QStringList();
}

QString NSDirizaContactView::CellText(int record, int column) const {
    // Only column 1 has text. An empty name shows the Unknown word here, unlike the pane.
    return column == 1 ? ResultText::OrElse(At(record).Name(), Word("Unknown")) : QString();
}

QStringList NSDirizaContactView::SearchFields(const NSContactData& r) const {
    // Search matches the name and the phone, not the e-mail.
    return {r.Name(), r.Phone()};
}

void NSDirizaContactView::RetranslateInfo() {
    // Row 0 holds the name and gets no caption. Rows 1 and 2 put the localized phone and e-mail
    // words into the "%@:" pattern, so each caption ends in a colon.
    info_->SetCaption(0, QString());
    info_->SetCaption(1, SafeFormat(QStringLiteral("%@:"), {LanguageText("PhoneCell")}));
    info_->SetCaption(2, SafeFormat(QStringLiteral("%@:"), {LanguageText("EmailCell")}));
}

void NSDirizaContactView::FillInfo(int record) {
    const NSContactData& r = At(record);
    // The pane shows the fields as they are (an empty name stays empty).
    info_->SetValue(0, r.Name());
    info_->SetValue(1, r.Phone());
    info_->SetValue(2, r.Email());
    QPixmap picture;
    if (!r.image().isNull()) {
        picture = QPixmap::fromImage(r.image());
    } else {
        // Without a stored photo, the placeholder icon for the dark or light look is drawn at 96
        // by 96 pixels.
        const bool dark = SystemViewLook::IsDark(this);
        picture = QIcon(dark ? QStringLiteral(":/images/contact_logo_black.svg")
                             : QStringLiteral(":/images/contact_logo.svg"))
                      .pixmap(96, 96);
    }
    // The height is capped at 110 and never raised: the 96-pixel icon stays 96, while a 400-pixel
    // photo shrinks to 110 with its width scaled in proportion.
    info_->Picture()->setPixmap(
        picture.scaledToHeight(qMin(picture.height(), 110), Qt::SmoothTransformation));
}

QString NSDirizaContactView::PhotoName(qint32 stamp, const QString& phone) {
    // For example, stamp 100 and phone "5550100" give "1005550100.png" before SafeName. Two
    // contacts with the same phone in one save get the same name, and SavePhoto keeps one file
    // when their PNGs are equal.
    return SaveFolder::SafeName(QString::number(stamp) + phone + QStringLiteral(".png"));
}

ContactTexts NSDirizaContactView::SaveTexts() const {
    ContactTexts t{LanguageText("联系人"), LanguageText("ContactDataStruct"), LanguageText("Delete"),
                   LanguageText("NotDelete"), LanguageText("Unknown")};
    // The stamp is Unix seconds minus Epoch2001, so a Unix time of 978307300 gives 100. It is
    // taken once, so every photo of one save shares it.
    t.stamp = qint32(QDateTime::currentSecsSinceEpoch() - Epoch2001);
    return t;
}

QString NSDirizaContactView::SaveEntry(const ContactTexts& texts) const {
    // The entry is the subfolder, not a file. The CSV inside it carries the same name plus ".csv".
    return texts.folder;
}

DirizaSaveResult NSDirizaContactView::Write(const SaveFolder& folder, const QList<NSContactData>& records,
                                            const std::vector<int>& items, const ContactTexts& texts) const {
    const auto sub = SaveNames::SubFolder(folder, SaveEntry(texts));
    // If the subfolder cannot be made, nothing is written, and the result is 0 paired with the
    // count of ticked contacts.
    if (!sub) {
        qWarning().noquote() << QStringLiteral("【日志】联系人文件夹无法创建") << texts.folder;
        return DirizaSaveResult{0, int(items.size())};
    }
    return WriteCsv(*sub, texts.folder + QStringLiteral(".csv"), texts.header, int(items.size()),
                    [&](int i, QStringList& fields) {
                        const NSContactData& r = records[items[size_t(i)]];
                        bool ok = true;
                        QString photo;
                        // Only contacts with a picture get a photo file; for the others the photo
                        // cell stays empty.
                        if (!r.image().isNull()) {
                            const QByteArray png = PngOf(r.image());
                            // An empty PNG skips SavePhoto and is handled the same as a failed
                            // write.
                            const auto saved = png.isEmpty()
                                                   ? std::nullopt
                                                   : SavePhoto(*sub, PhotoName(texts.stamp, r.Phone()), png);
                            if (saved) {
                                photo = *saved;
                            } else {
                                qWarning().noquote()
                                    << QStringLiteral("【日志】联系人头像无法写入") << r.Phone();
                                // The row's fields are still filled below, with an empty photo
                                // cell. The false return reports that this contact's photo was not
                                // saved.
                                ok = false;
                            }
                        }
                        fields = {ResultText::OrElse(r.Name(), texts.unknown), r.Phone(), r.Email(), photo,
                                  r.bDelete() ? texts.deleted : texts.kept};
                        return ok;
                    });
}
