#include "events/EventsUnit.h"

#include <QTreeWidget>
#include <QVBoxLayout>

TfrmEvents* frmEvents = nullptr;

TfrmEvents::TfrmEvents(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("frmEvents"));
    setWindowTitle(QStringLiteral("Events"));
    lvEvents = new QTreeWidget(this);
    lvEvents->setObjectName(QStringLiteral("lvEvents"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lvEvents);
    GuardedCall([this] { FormCreate(this); });
}

void TfrmEvents::FormCreate(QObject*) { FNeedLoad = false; }

void TfrmEvents::SaveEvents() { Close(); }
