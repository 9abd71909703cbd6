#pragma once

#include "platform/Forms.h"

class QComboBox;
class QLabel;

// "Sync options": the interval of the periodic sync and the time zone.
class TfrmOptions : public TForm {
    Q_OBJECT
public:
    explicit TfrmOptions(QWidget* parent = nullptr);
    QLabel* lblZone;
    QComboBox* ComboBox1;
    void FormCreate(QObject* sender);
};

// Minutes of the periodic sync for an item index of the interval list; 0 for any other index.
int IntervalMinutes(int itemIndex);

extern TfrmOptions* frmOptions;
