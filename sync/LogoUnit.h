#pragma once

#include <QWidget>

class QLabel;

// The "please wait" window shown on top while a sync run holds the program.
class TfrmLogo : public QWidget {
    Q_OBJECT
public:
    explicit TfrmLogo(QWidget* parent = nullptr);
    QLabel* Image1;
    QLabel* Label1;
    void FormCreate(QObject* sender);
};

extern TfrmLogo* frmLogo;
