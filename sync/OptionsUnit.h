#pragma once

#include "platform/Forms.h"

#include <QComboBox>

class QGroupBox;
class QLabel;
class QPushButton;

// "Sync options": the interval of the periodic sync and the time zone. The item index of ComboBox1 is the live
// interval setting; the main window's minute timer reads it at every tick.
class TfrmOptions : public TForm {
    Q_OBJECT
public:
    explicit TfrmOptions(QWidget* parent = nullptr);
    ~TfrmOptions() override;

    QLabel* Label1;
    QLabel* lblZone;
    QLabel* Label3;
    QComboBox* ComboBox1;
    QGroupBox* GroupBox1;
    QPushButton* BitBtn1;

    void FormCreate(QObject* sender);
    // Runs only when the user picks an item, not when the program sets the index.
    void ComboBox1Change(QObject* sender);

private:
    void BuildLayout();
};

// Minutes of the periodic sync for an item index of the interval list; 0 for any other index.
int IntervalMinutes(int itemIndex);

// "GMT " and the whole hours east of UTC from the zone's standard bias alone ("GMT +2" for -120, "GMT -5" for 300).
QString ZoneText(int bias);

extern TfrmOptions* frmOptions;
