#include "clock/Clock.h"

#include "platform/Forms.h"

#include <QLabel>

TfrmClock* frmClock = nullptr;

TfrmClock::TfrmClock(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
    setObjectName(QStringLiteral("frmClock"));
    Label1 = new QLabel(this);
    Label3 = new QLabel(this);
    GuardedCall([this] { FormCreate(this); });
}

void TfrmClock::FormCreate(QObject*) {}
