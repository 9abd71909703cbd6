#pragma once

#include <QWidget>

class QLabel;
class TImage;

// The "please wait" window shown on top while a sync run holds the program.
class TfrmLogo : public QWidget {
    Q_OBJECT
public:
    explicit TfrmLogo(QWidget* parent = nullptr);
    TImage* Image1;
    QLabel* Label1;
    void FormCreate(QObject* sender);
};

extern TfrmLogo* frmLogo;
