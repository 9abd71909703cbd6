#pragma once

#include <QWidget>

class QLabel;

// The small floating clock, always on top.
class TfrmClock : public QWidget {
    Q_OBJECT
public:
    explicit TfrmClock(QWidget* parent = nullptr);
    QLabel* Label1;  // time
    QLabel* Label3;  // date
    void FormCreate(QObject* sender);
};

extern TfrmClock* frmClock;
