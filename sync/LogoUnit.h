#pragma once

#include <QWidget>

class QLabel;
class TImage;

// The "please wait" window shown on top for the whole of a sync run.
class TfrmLogo : public QWidget {
    Q_OBJECT
public:
    explicit TfrmLogo(QWidget* parent = nullptr);
    TImage* Image1;
    QLabel* Label1;
    void FormCreate(QObject* sender);
    // Shows the window on top and draws it.
    void ShowNow();
    // While the system may show its password dialog the window stops staying on top and goes behind it.
    void GiveWayToDialogs(bool giveWay);
};

extern TfrmLogo* frmLogo;
