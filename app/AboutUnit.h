#pragma once

#include "platform/Forms.h"

class TImage;
class QPlainTextEdit;
class QPushButton;

// The About box.
class TfrmAbout : public TForm {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);
    TImage* Image1;
    QPlainTextEdit* Memo1;
    QPushButton* BitBtn1;
    void FormCreate(QObject* sender);
    void BitBtn1Click(QObject* sender);
};

// The About text: four fixed lines, then the notices.
QString AboutText();

extern TfrmAbout* frmAbout;
