#include "events/EventFireUnit.h"

TfrmEventFire* frmEventFire = nullptr;

TfrmEventFire::TfrmEventFire(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("frmEventFire"));
    setWindowTitle(QStringLiteral("Event notification"));
    GuardedCall([this] { FormCreate(this); });
}

void TfrmEventFire::FormCreate(QObject*) {}
