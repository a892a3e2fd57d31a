#include "app/recovery/ScanLossNotice.h"

#include "app/recovery/DirizaTypeList.h"
#include "core/records/ScanDataType.h"
#include "gui/NSLanguageText.h"

#include <QStringList>

#include <algorithm>

QString ScanLossNotice::TypeName(uint32_t dataType) {
    // Type-list positions of the data types, in the order of the type selection.
    static constexpr uint32_t kBits[] = {
        ScanPhotos,  ScanVideos,        ScanSmsAttachments, ScanNoteAttachments, ScanVoiceMemos,
        ScanSms,     ScanCallHistory,   ScanContacts,       ScanBookmarks,       ScanReminders,
        ScanNotes,   ScanCalendar,      ScanWxContacts,     ScanWxChats,         ScanWxAttachments,
        ScanWaChats, ScanWaAttachments,
    };
    for (int type = 0; type < int(std::size(kBits)); ++type)
        if (kBits[type] == dataType) return DirizaTypeList::NameOf(type);
    return LanguageText("ScanLossBackup");
}

QString ScanLossNotice::Text(const std::vector<ScanLoss>& losses) {
    // Where every entry was read past damage nothing was lost: the heading says so.
    const bool nothingLost =
        !losses.empty() && std::all_of(losses.begin(), losses.end(), [](const ScanLoss& l) {
            return l.kind == ScanLoss::Kind::ReadPastDamage;
        });
    QStringList lines{nothingLost ? LanguageText("ScanLossTitleReadPast") : LanguageText("ScanLossTitle")};
    for (const ScanLoss& loss : losses) {
        const QString name = TypeName(loss.dataType);
        const QString count = QString::number(loss.count);
        // Every table has a text for one record and one for any other count (a language
        // with more forms words the second so that it reads right for every count).
        const bool one = loss.count == 1;
        switch (loss.kind) {
        case ScanLoss::Kind::UnreadableRows: {
            const QString text =
                loss.atLeast
                    ? (one ? LanguageText("ScanLossRowsAtLeastOne") : LanguageText("ScanLossRowsAtLeast"))
                    : (one ? LanguageText("ScanLossRowsOne") : LanguageText("ScanLossRows"));
            lines << SafeFormat(text, {name, count});
            break;
        }
        case ScanLoss::Kind::ReadPastDamage:
            lines << SafeFormat(one ? LanguageText("ScanLossReadPastOne") : LanguageText("ScanLossReadPast"),
                                {name, count});
            break;
        case ScanLoss::Kind::LogNotApplied:
            lines << SafeFormat(LanguageText("ScanLossLog"), {name});
            break;
        case ScanLoss::Kind::LeftOut:
            lines << SafeFormat(LanguageText("ScanLossLeftOut"), {name, QString::number(loss.count)});
            break;
        case ScanLoss::Kind::FileChanged:
            lines << SafeFormat(LanguageText("ScanLossFileChanged"), {name});
            break;
        case ScanLoss::Kind::UnreadableDatabase:
            lines << SafeFormat(LanguageText("ScanLossDatabase"), {name});
            break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}
