#pragma once

#include "platform/Forms.h"

// The About box.
class TfrmAbout : public TForm {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);
    void FormCreate(QObject* sender);
};

extern TfrmAbout* frmAbout;
