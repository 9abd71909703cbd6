#include "sync/OptionsUnit.h"

#include <QComboBox>
#include <QLabel>

TfrmOptions* frmOptions = nullptr;

int IntervalMinutes(int itemIndex) {
    static const int minutes[] = {1, 5, 30, 60, 120, 1440};
    return itemIndex >= 0 && itemIndex < 6 ? minutes[itemIndex] : 0;
}

TfrmOptions::TfrmOptions(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Sync options"));
    lblZone = new QLabel(this);
    ComboBox1 = new QComboBox(this);
    ComboBox1->addItems({"1 minute", "5 minutes", "30 minutes", "1 hour", "2 hours", "1 day"});
    ComboBox1->setCurrentIndex(4);
    GuardedCall([this] { FormCreate(this); });
}

void TfrmOptions::FormCreate(QObject*) {}
