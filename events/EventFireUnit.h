#pragma once

#include "platform/Forms.h"

// The notification shown when an event falls due.
class TfrmEventFire : public TForm {
    Q_OBJECT
public:
    explicit TfrmEventFire(QWidget* parent = nullptr);
    void FormCreate(QObject* sender);
};

extern TfrmEventFire* frmEventFire;
