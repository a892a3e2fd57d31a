/*
 * Paints and sizes the rows of the SMS message list. paint lays out the row's message with
 * LayoutSmsCell at the list's visible width, fills the bubble path and draws the wrapped text.
 * sizeHint takes the height a LazyMeasuredListView keeps for the row and measures the row
 * otherwise. The two static functions are the exact and the estimated measures the SMS view gives
 * its lazy list.
 */
#include "views/system/NSSMSListCell.h"

#include "gui/BackupText.h"
#include "gui/LazyMeasuredListView.h"
#include "platform/IAppearance.h"
#include "views/system/SmsBubble.h"
#include "views/system/SmsModels.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

// A message row spans the list's visible width (never more, so that a bubble on the
// right is not drawn beyond it).
int RowWidth(const QStyleOptionViewItem& option) {
    // The viewport width leaves out the vertical scroll bar; outside a scroll area the option's
    // rect is used.
    if (const auto* list = qobject_cast<const QAbstractScrollArea*>(option.widget))
        return list->viewport()->width();
    return option.rect.width();
}

QFont TextFont(const QStyleOptionViewItem& option, const NSSMSData& message) {
    QFont font = option.font;
    // The text size depends on the message itself, so it replaces the list font's size.
    font.setPixelSize(SmsPixelSize(message));
    return font;
}

} // namespace

NSSMSListCell::NSSMSListCell(const SmsMessageModel& model, QObject* parent)
    : BDTableRowView(parent), model_(model) {
    setColor(QColor(255, 255, 255));
    setColorDarkAqua(QColor(33, 34, 35));
}

void NSSMSListCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    // Selection is drawn first, so a selected row is highlighted even when it has no message to
    // draw.
    if (option.state & QStyle::State_Selected)
        drawSelectionInRect(*painter, option.rect, IAppearance::Dark(option.widget));
    const NSSMSData* message = model_.MessageAt(index.row());
    if (message == nullptr) return;
    const SmsCellLayout layout = LayoutSmsCell(*message, QSizeF(RowWidth(option), option.rect.height()));
    // A layout with neither text nor bubble draws nothing more.
    if (layout.textRect.isNull() && !layout.bubble) return;
    painter->save();
    // The layout's rectangles are relative to the row, so the painter moves to the row's top left
    // corner.
    painter->translate(option.rect.topLeft());
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (layout.bubble) {
        const QPainterPath bubble = makeBubble(layout.bubbleRect, 5.0, layout.position);
        painter->fillPath(bubble, layout.fill);
        painter->strokePath(bubble, QPen(layout.fill, 1.0));
    }
    painter->setPen(layout.text);
    BackupText::DrawWrapped(*painter, layout.textRect, message->Content(), TextFont(option, *message),
                            SmsTextOption(*message, layout));
    painter->restore();
}

QSize NSSMSListCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // In the lazy list the row's height comes from the list's own measures at its viewport width;
    // the width returned is 1.
    if (const auto* lazy = qobject_cast<const LazyMeasuredListView*>(option.widget))
        return QSize(1, lazy->RowHeight(index.row(), lazy->viewport()->width()));
    const NSSMSData* message = model_.MessageAt(index.row());
    const int width = std::max(1, RowWidth(option));
    // A row with no message takes the height the model gives for it.
    if (message == nullptr) return QSize(width, model_.HeightAt(index.row()));
    return QSize(width, RowHeight(*message, width, option.font));
}

int NSSMSListCell::RowHeight(const NSSMSData& message, int width, const QFont& font) {
    QFont sized = font;
    sized.setPixelSize(SmsPixelSize(message));
    // The width is kept at least 1, so a hidden or collapsed list still lays out. The height is
    // rounded up, so a height of 40.2 becomes 41 and the last line is not cut.
    return int(std::ceil(SmsRowHeight(message, std::max(1, width), sized)));
}

int NSSMSListCell::EstimatedRowHeight(const NSSMSData& message, int width) {
    // Only the content's length at the line width counts here, with no layout of the text.
    return int(std::ceil(getFontPixelHeight(message.Content(), SmsLineWidth(std::max(1, width)))));
}
