/*
 * Builds the guide window: a fixed-size window with a large bold title over two blue cards side by
 * side, each holding an icon button, a bold title and a wrapped text. One CardClick filter per
 * card turns a left click on the card or its labels into a click on that card's button. The two
 * buttons lead to GuidePC_Bt_Event and GuideIOS_Bt_Event, which tell the delegate (when set) which
 * offer was chosen and then close the window. The iOS path first runs the saveGuide hook when one
 * is installed. All texts come from LanguageText keys and are set again by setLanguage.
 */
#include "app/pages/NSGuideView.h"

#include "gui/NSLanguageText.h"
#include "app/pages/AppImage.h"
#include "app/pages/ServiceHooks.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A click anywhere on an offer's card (its title, its text, the space around them)
// chooses the offer, as a click on its icon does.
class CardClick : public QObject {
  public:
    // button_ is not owned; the filter is a child of the card, so it is deleted with it.
    CardClick(QPushButton* button, QObject* parent) : QObject(parent), button_(button) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Every other event, including other buttons' handling and painting, passes on untouched.
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
            return false;
        const auto* e = static_cast<QMouseEvent*>(event);
        // Right and middle clicks reach the labels and card as usual.
        if (e->button() != Qt::LeftButton) return false;
        // The press is taken, so that the release comes back here; a release outside the
        // card (the pointer dragged away) chooses nothing.
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* w = static_cast<QWidget*>(watched);
            // The position is in the watched widget's own coordinates, so its rect() is the right
            // frame. Because the press grabbed the mouse for that widget, a release on the card
            // but outside the label that was pressed chooses nothing.
            if (w->rect().contains(e->position().toPoint())) button_->click();
        }
        // Both the left press and the release are consumed, so the watched widget itself never
        // handles them.
        return true;
    }

  private:
    QPushButton* button_;
};

} // namespace

NSGuideView::NSGuideView(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      GuideTitle(new QLabel(this)), GuidePCTitle(new QLabel(this)), GuidePCText(new QLabel(this)),
      GuideIOSTitle(new QLabel(this)), GuideIOSText(new QLabel(this)), pcButton(new QPushButton(this)),
      iosButton(new QPushButton(this)) {
    // The size is fixed, so the cards never reflow.
    setFixedSize(640, 380);
    setObjectName(QStringLiteral("guide"));
    auto* column = new QVBoxLayout(this);
    QFont titleFont = GuideTitle->font();
    titleFont.setPointSize(titleFont.pointSize() + 6);
    titleFont.setBold(true);
    GuideTitle->setFont(titleFont);
    GuideTitle->setAlignment(Qt::AlignCenter);
    column->addWidget(GuideTitle);
    auto* offers = new QGridLayout;
    // Builds one card in grid column col and wires its button, title and text into it.
    auto offer = [&](int col, QPushButton* button, const QString& image, QLabel* title, QLabel* text) {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("offer"));
        box->setStyleSheet(
            QStringLiteral("QWidget#offer { background: rgb(4,151,232); border-radius: 10px; }"));
        auto* l = new QVBoxLayout(box);
        button->setFlat(true);
        button->setIcon(AppImage::Icon(image));
        button->setIconSize(QSize(72, 72));
        button->setCursor(Qt::PointingHandCursor);
        QFont f = title->font();
        f.setBold(true);
        f.setPointSize(f.pointSize() + 2);
        title->setFont(f);
        // White text is set through the palette so it shows on the card's blue background.
        for (QLabel* lab : {title, text}) {
            lab->setAlignment(Qt::AlignCenter);
            lab->setWordWrap(true);
            QPalette p = lab->palette();
            p.setColor(QPalette::WindowText, Qt::white);
            lab->setPalette(p);
        }
        l->addWidget(button, 0, Qt::AlignHCenter);
        l->addWidget(title);
        l->addWidget(text);
        l->addStretch();
        // One filter serves the card and both labels, and the card owns it.
        auto* click = new CardClick(button, box);
        for (QWidget* w :
             {static_cast<QWidget*>(box), static_cast<QWidget*>(title), static_cast<QWidget*>(text)}) {
            w->setCursor(Qt::PointingHandCursor);
            w->installEventFilter(click);
        }
        offers->addWidget(box, 0, col);
    };
    offer(0, pcButton, QStringLiteral("logo"), GuidePCTitle, GuidePCText);
    offer(1, iosButton, QStringLiteral("DeviceDiriza_2_bt"), GuideIOSTitle, GuideIOSText);
    column->addLayout(offers, 1);
    connect(pcButton, &QPushButton::clicked, this, &NSGuideView::GuidePC_Bt_Event);
    connect(iosButton, &QPushButton::clicked, this, &NSGuideView::GuideIOS_Bt_Event);
    // The texts are filled once at construction; later changes need a setLanguage call.
    setLanguage(NSLanguageText::shareInstance()->Language());
}

// The argument is unused: each text is looked up by key through LanguageText.
void NSGuideView::setLanguage(int) {
    setWindowTitle(LanguageText("GuideTitle"));
    GuideTitle->setText(LanguageText("GuideTitle"));
    GuidePCTitle->setText(LanguageText("GuidePCTitle"));
    GuidePCText->setText(LanguageText("GuidePCText"));
    GuideIOSTitle->setText(LanguageText("GuideIOSTitle"));
    GuideIOSText->setText(LanguageText("GuideIOSText"));
}

void NSGuideView::GuidePC_Bt_Event() {
    if (delegate) delegate->SelectPCRecovery();
    CloseGuide();
}

void NSGuideView::GuideIOS_Bt_Event() {
    auto& hooks = ServiceHooks::Current();
    // The hook is optional; ServiceWiring installs one that records the guide in Configuration.
    if (hooks.saveGuide) hooks.saveGuide();
    if (delegate) delegate->SelectMobileRecovery();
    CloseGuide();
}

void NSGuideView::CloseGuide() {
    close();
}
