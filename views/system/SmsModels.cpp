/*
 * Qt item models for the SMS result. SmsConversationModel holds no rows of its own: each shown row
 * is mapped to a record through the owner's SmsConversations frame on every call. Ticks go to the
 * owner's handler and are not stored here, so the owner must call TicksChanged, Reload or
 * TextsChanged for the views to repaint. SmsMessageModel keeps one conversation's messages, which
 * SetMessages replaces whole, and gives each row a height taken from its text's estimated pixel
 * height.
 */
#include "views/system/SmsModels.h"

#include "gui/NSLanguageText.h"
#include "views/system/SmsBubble.h"
#include "views/system/SmsConversations.h"
#include "views/frame/SystemViewLook.h"

#include <QSize>

#include <cmath>

SmsConversationModel::SmsConversationModel(const SmsConversations& data, TickHandler onTick, QObject* parent)
    : QAbstractTableModel(parent), data_(data), onTick_(std::move(onTick)) {}

int SmsConversationModel::rowCount(const QModelIndex& parent) const {
    // Only the conversations left after the filter and the search count, not all records. The
    // table is flat, so a valid parent has no rows.
    return parent.isValid() ? 0 : data_.Frame().ShownCount();
}

int SmsConversationModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SmsConversationModel::data(const QModelIndex& index, int role) const {
    // A negative record means the row is not shown (any more), and the cell is left empty.
    const int record = data_.Frame().RecordAt(index.row());
    if (!index.isValid() || record < 0) return {};
    const NSSMSHeadData& head = data_.HeadAt(record);
    switch (index.column()) {
    case SelectCell:
        // The tick is read from the frame's selection of the record, so a record ticked while
        // hidden is still ticked when it is shown again.
        if (role == Qt::CheckStateRole) return data_.Frame().IsSelected(record) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Phone:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return data_.KeyAt(record);
        break;
    case Name:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return head.Name().isEmpty() ? LanguageText("Unknown") : head.Name();
        break;
    default:
        return {};
    }
    // Only the address and name cases fall through the switch, so the deleted colour never reaches
    // the tick column.
    if (role == Qt::ForegroundRole && head.bDelete()) return SystemViewLook::DeletedText();
    return {};
}

QVariant SmsConversationModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case Phone:
        return LanguageText("AllContactCell");
    case Name:
        return LanguageText("NameCell");
    default:
        return QString();
    }
}

Qt::ItemFlags SmsConversationModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == SelectCell) f |= Qt::ItemIsUserCheckable;
    return f;
}

bool SmsConversationModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || index.column() != SelectCell) return false;
    const int record = data_.Frame().RecordAt(index.row());
    if (record < 0) return false;
    // The model stores nothing here: the owner gets the key and the new state, and must update the
    // frame and call TicksChanged before the box repaints. True is returned even when there is no
    // handler.
    if (onTick_) onTick_(data_.KeyAt(record), value.toInt() == Qt::Checked);
    return true;
}

void SmsConversationModel::Reload() {
    // The reset is empty because rows are read live from the frame; it only tells the views that
    // the shown rows changed.
    beginResetModel();
    endResetModel();
}

void SmsConversationModel::TicksChanged() {
    const int rows = rowCount();
    // Only the tick column and the check-state role are announced, so texts are not read again.
    // With no rows nothing is emitted, since index(-1, ...) would be invalid.
    if (rows > 0) emit dataChanged(index(0, SelectCell), index(rows - 1, SelectCell), {Qt::CheckStateRole});
}

void SmsConversationModel::TextsChanged() {
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    const int rows = rowCount();
    if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, ColumnCount - 1));
}

void SmsMessageModel::SetMessages(QList<NSSMSData> messages) {
    beginResetModel();
    messages_ = std::move(messages);
    endResetModel();
}

const NSSMSData* SmsMessageModel::MessageAt(int row) const {
    if (row < 0 || row >= messages_.size()) return nullptr;
    return &messages_[row];
}

int SmsMessageModel::HeightAt(int row) const {
    const NSSMSData* m = MessageAt(row);
    // The ceiling never rounds a height down: an estimate of 37.2 pixels gives 38. An out-of-range
    // row gives 0.
    return m ? int(std::ceil(getFontPixelHeight(m->Content()))) : 0;
}

int SmsMessageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(messages_.size());
}

QVariant SmsMessageModel::data(const QModelIndex& index, int role) const {
    const NSSMSData* m = MessageAt(index.row());
    if (!index.isValid() || m == nullptr) return {};
    switch (role) {
    case Qt::DisplayRole:
        return m->Content();
    case Qt::SizeHintRole:
        // Only the height counts here, and it is worked out each time the view asks for it.
        return QSize(1, HeightAt(index.row()));
    default:
        return {};
    }
}
