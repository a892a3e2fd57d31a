#pragma once
#include "gui/BDTableRowView.h"

class QFont;
class SmsMessageModel;
class NSSMSData;

// Draws one message of the message list as a chat bubble (see LayoutSmsCell): sent
// messages on the right in green, received ones on the left in grey, other lines as
// plain grey text. A selected row is filled with the row colours first. In a list that
// measures only the rows it shows, a row's height is the list's; elsewhere it is measured.
class NSSMSListCell : public BDTableRowView {
  public:
    explicit NSSMSListCell(const SmsMessageModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The height of a message's row `width` wide in the list's `font`, with its text
    // wrapped and laid out.
    static int RowHeight(const NSSMSData& message, int width, const QFont& font);
    // A guess at RowHeight() from the text's length alone, never taller than it.
    static int EstimatedRowHeight(const NSSMSData& message, int width);

  private:
    const SmsMessageModel& model_;
};
