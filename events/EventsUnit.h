#pragma once

#include "platform/Forms.h"

class QTreeWidget;

// The events window: the event list (the one copy of it) and the reminder editor.
class TfrmEvents : public TForm {
    Q_OBJECT
public:
    explicit TfrmEvents(QWidget* parent = nullptr);

    bool FNeedLoad = true;
    QTreeWidget* lvEvents;

    void FormCreate(QObject* sender);
    void SaveEvents();
};

extern TfrmEvents* frmEvents;
