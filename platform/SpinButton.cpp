/*
 * Builds two arrow buttons, splits the widget's area between them and makes the pair act as one
 * keyboard control. Mouse clicks and key presses both end in the arrows' clicked signals, which
 * are passed on as UpClick and DownClick. Focus also drives the layout: gaining or losing it
 * changes the rim, so the arrows are arranged again before the repaint that draws or clears the
 * frame.
 */
#include "platform/SpinButton.h"

#include <QKeyEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QToolButton>

namespace {
QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType arrow, const QString& name, const QString& accessibleName) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(accessibleName);
    return button;
}
}  // namespace

TCSpinButton::TCSpinButton(QWidget* parent) : QWidget(parent) {
    FUp = MakeArrow(this, Qt::UpArrow, QStringLiteral("UpButton"), QStringLiteral("Up"));
    FDown = MakeArrow(this, Qt::DownArrow, QStringLiteral("DownButton"), QStringLiteral("Down"));
    connect(FUp, &QToolButton::clicked, this, &TCSpinButton::UpClick);
    connect(FDown, &QToolButton::clicked, this, &TCSpinButton::DownClick);
    // The pair as one stop of the Tab order; a click on an arrow leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    resize(20, 25);
}

void TCSpinButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Arrange();
}

void TCSpinButton::Arrange() {
    // With the focus, the arrows leave a rim for the focus frame around them.
    const QRect area = rect().adjusted(FocusRim(), FocusRim(), -FocusRim(), -FocusRim());
    // An odd pixel goes to the lower arrow. At height 25 without focus the arrows get 12 and 13;
    // with focus the area is 21 high from y = 2, so they get 10 and 11, the lower one starting at
    // 12.
    const int upper = area.height() / 2;
    FUp->setGeometry(area.x(), area.y(), area.width(), upper);
    FDown->setGeometry(area.x(), area.y() + upper, area.width(), area.height() - upper);
}

int TCSpinButton::FocusRim() const {
    return hasFocus() ? 2 : 0;
}

void TCSpinButton::keyPressEvent(QKeyEvent* event) {
    // Arrow keys of the numeric pad arrive with KeypadModifier; with Shift, Ctrl or Alt the key
    // goes to the base class.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Up) {
            // Shows the arrow pressed and emits its clicked signal, so a key takes the same way as
            // the mouse.
            FUp->animateClick();
            return;
        }
        if (event->key() == Qt::Key_Down) {
            FDown->animateClick();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void TCSpinButton::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(QPalette::Window);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

void TCSpinButton::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    Arrange();
    update();
}

void TCSpinButton::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    Arrange();
    update();
}
