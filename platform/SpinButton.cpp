/*
 * Builds two arrow buttons as children, passes their clicks on as the control's own signals and
 * shares out the height at each resize.
 */
#include "platform/SpinButton.h"

#include <QToolButton>

namespace {
QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType arrow, const QString& name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    // Clicking an arrow leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}
}  // namespace

TCSpinButton::TCSpinButton(QWidget* parent) : QWidget(parent) {
    FUp = MakeArrow(this, Qt::UpArrow, QStringLiteral("UpButton"));
    FDown = MakeArrow(this, Qt::DownArrow, QStringLiteral("DownButton"));
    connect(FUp, &QToolButton::clicked, this, &TCSpinButton::UpClick);
    connect(FDown, &QToolButton::clicked, this, &TCSpinButton::DownClick);
    resize(20, 25);
}

void TCSpinButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The lower button takes the odd pixel: a height of 25 gives 12 and 13.
    const int upper = height() / 2;
    FUp->setGeometry(0, 0, width(), upper);
    FDown->setGeometry(0, upper, width(), height() - upper);
}
