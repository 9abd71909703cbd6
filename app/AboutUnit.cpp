#include "app/AboutUnit.h"

TfrmAbout* frmAbout = nullptr;

TfrmAbout::TfrmAbout(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About..."));
    GuardedCall([this] { FormCreate(this); });
}

void TfrmAbout::FormCreate(QObject*) {}
