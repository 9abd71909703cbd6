#include "events/EventsUnit.h"

#include "events/core/EventStore.h"
#include "platform/core/Platform.h"
#include "platform/core/RegionalFormat.h"
#include "ui/Vclutils.h"
#include "ui/core/AppFolder.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

TfrmEvents* frmEvents = nullptr;

// ---- TEventItem

TEventItem::TEventItem(const TEventEntry& entry) : QTreeWidgetItem(ItemType) {
    for (int f = 0; f < EventFieldCount; ++f)
        FText[f] = entry.Field(TEventField(f));
}

QVariant TEventItem::data(int column, int role) const {
    if ((role == Qt::DisplayRole || role == Qt::EditRole) && column >= 0 && column < EventFieldCount)
        return FText[column];
    return QTreeWidgetItem::data(column, role);
}

void TEventItem::setData(int column, int role, const QVariant& value) {
    if ((role == Qt::DisplayRole || role == Qt::EditRole) && column >= 0 && column < EventFieldCount) {
        SetField(TEventField(column), value.toString());
        return;
    }
    QTreeWidgetItem::setData(column, role, value);
}

void TEventItem::SetField(TEventField field, const QString& value) {
    QString& text = FText[int(field)];
    if (text == value)
        return;
    text = value;
    if (field == TEventField::Time)
        FParsedStamp = 0;
    emitDataChanged();
}

bool TEventItem::DueTime(quint64 formatStamp, TDateTime& due) const {
    if (FParsedStamp != formatStamp) {
        FParsedOk = TryStrToDateTime(FText[int(TEventField::Time)], FParsedDue);
        FParsedStamp = formatStamp;
    }
    if (FParsedOk)
        due = FParsedDue;
    return FParsedOk;
}

// ---- TListViewEvents

namespace {
TEventItem* AsEventItem(QTreeWidgetItem* item) {
    return item && item->type() == TEventItem::ItemType ? static_cast<TEventItem*>(item) : nullptr;
}
}  // namespace

TListViewEvents::TListViewEvents(QTreeWidget* listView) : FListView(listView) {
    QAbstractItemModel* model = listView->model();
    const auto drop = [this] { FItemsValid = false; };
    FConnections.push_back(QObject::connect(model, &QAbstractItemModel::rowsInserted, drop));
    FConnections.push_back(QObject::connect(model, &QAbstractItemModel::rowsRemoved, drop));
    FConnections.push_back(QObject::connect(model, &QAbstractItemModel::rowsMoved, drop));
    FConnections.push_back(QObject::connect(model, &QAbstractItemModel::modelReset, drop));
    FConnections.push_back(QObject::connect(model, &QAbstractItemModel::layoutChanged, drop));
}

TListViewEvents::~TListViewEvents() {
    for (const QMetaObject::Connection& connection : FConnections)
        QObject::disconnect(connection);
}

const std::vector<QTreeWidgetItem*>& TListViewEvents::Items() const {
    if (!FItemsValid) {
        const int count = FListView->topLevelItemCount();
        FItems.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            FItems[size_t(i)] = FListView->topLevelItem(i);
        FItemsValid = true;
    }
    return FItems;
}

QTreeWidgetItem* TListViewEvents::Item(int index) const {
    return Items()[size_t(index)];
}

int TListViewEvents::Count() const {
    return int(Items().size());
}

const QString& TListViewEvents::Field(int index, TEventField field) const {
    QTreeWidgetItem* item = Item(index);
    if (const TEventItem* eventItem = AsEventItem(item))
        return eventItem->Field(field);
    FScratch = item->text(int(field));
    return FScratch;
}

void TListViewEvents::SetField(int index, TEventField field, const QString& value) {
    QTreeWidgetItem* item = Item(index);
    if (TEventItem* eventItem = AsEventItem(item))
        eventItem->SetField(field, value);
    else
        item->setText(int(field), value);
}

void TListViewEvents::Append(const TEventEntry& entry) {
    FListView->addTopLevelItem(new TEventItem(entry));
}

void TListViewEvents::Delete(int index) {
    delete FListView->takeTopLevelItem(index);
}

void TListViewEvents::Clear() {
    FListView->clear();
}

void TListViewEvents::BeginScan() {
    FFormatStamp = FormatStamp();
}

bool TListViewEvents::DueTime(int index, TDateTime& due) const {
    if (const TEventItem* eventItem = AsEventItem(Item(index)))
        return eventItem->DueTime(FFormatStamp ? FFormatStamp : FormatStamp(), due);
    return TEventList::DueTime(index, due);
}

// ---- TfrmEvents

TfrmEvents::TfrmEvents(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("frmEvents"));
    frmEvents = this;
    BuildLayout();
    FEvents = std::make_unique<TListViewEvents>(lvEvents);
    GuardedCall([this] { FormCreate(this); });
}

TfrmEvents::~TfrmEvents() {
    if (frmEvents == this)
        frmEvents = nullptr;
}

void TfrmEvents::BuildLayout() {
    setWindowTitle(QStringLiteral("Events"));
    // Outer 600 x 329 with the usual frame: the list part is 449 wide, the details part 143.
    resize(592, 302);
    setToolTipDuration(-1);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    outer->addLayout(left, 1);

    pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    pnlButtons->setFixedHeight(44);
    auto* buttonRow = new QHBoxLayout(pnlButtons);
    buttonRow->setContentsMargins(2, 2, 2, 2);
    buttonRow->setSpacing(2);
    buttonRow->addStretch(1);
    left->addWidget(pnlButtons);

    lvEvents = new QTreeWidget(this);
    lvEvents->setObjectName(QStringLiteral("lvEvents"));
    SetClassNameForLook(lvEvents, "TListView");
    lvEvents->setColumnCount(EventFieldCount);
    lvEvents->setHeaderLabels({QStringLiteral("Description"), QStringLiteral("Time"), QStringLiteral("Type"),
                               QStringLiteral("Execute file"), QStringLiteral("TypeID")});
    lvEvents->setColumnWidth(0, 150);
    lvEvents->setColumnWidth(1, 145);
    lvEvents->setColumnWidth(3, 100);
    lvEvents->hideColumn(int(TEventField::TypeID));
    lvEvents->setRootIsDecorated(false);
    lvEvents->setItemsExpandable(false);
    lvEvents->setUniformRowHeights(true);
    lvEvents->setAllColumnsShowFocus(true);
    lvEvents->setSelectionMode(QAbstractItemView::SingleSelection);
    lvEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvEvents->header()->setSectionsMovable(false);
    left->addWidget(lvEvents, 1);

    pnlDetails = new QFrame(this);
    pnlDetails->setObjectName(QStringLiteral("pnlDetails"));
    pnlDetails->setFixedWidth(143);
    pnlDetails->setMinimumHeight(180);
    outer->addWidget(pnlDetails);
}

void TfrmEvents::FormCreate(QObject*) {
    ApplyFormLook(this);
    if (!FNeedLoad)
        return;
    FNeedLoad = false;
    LoadEvents();
}

// ---- The list and its store

QString TfrmEvents::StorePath() const {
    return AppFolder() + QStringLiteral("Horavel.ini");
}

void TfrmEvents::LoadEvents() {
    // Build the items off the view and hand them over at once: one insertion instead of one per entry.
    TEventVector loaded;
    LoadEventStore(StorePath(), loaded);
    lvEvents->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(loaded.Entries.size()));
    for (const TEventEntry& entry : loaded.Entries)
        items.append(new TEventItem(entry));
    lvEvents->addTopLevelItems(items);
    CatchUpRepeats(*FEvents, Now());
}

void TfrmEvents::SaveEvents() {
    SaveEventStore(StorePath(), *FEvents);
    Close();
}

int TfrmEvents::EventCount() const {
    return lvEvents->topLevelItemCount();
}

TEventEntry TfrmEvents::Event(int index) const {
    return FEvents->Entry(index);
}

const QString& TfrmEvents::EventField(int index, TEventField field) const {
    return FEvents->Field(index, field);
}

void TfrmEvents::SetEventField(int index, TEventField field, const QString& value) {
    FEvents->SetField(index, field, value);
}

void TfrmEvents::SetEvent(int index, const TEventEntry& entry) {
    FEvents->SetEntry(index, entry);
}

void TfrmEvents::AppendEvent(const TEventEntry& entry) {
    FEvents->Append(entry);
}

void TfrmEvents::DeleteEvent(int index) {
    FEvents->Delete(index);
}

int TfrmEvents::SelectedEvent() const {
    const QList<QTreeWidgetItem*> selected = lvEvents->selectedItems();
    return selected.isEmpty() ? -1 : lvEvents->indexOfTopLevelItem(selected.first());
}

QPersistentModelIndex TfrmEvents::EventHandle(int index) const {
    if (index < 0 || index >= EventCount())
        return {};
    return QPersistentModelIndex(lvEvents->model()->index(index, 0));
}

int TfrmEvents::EventIndexOf(const QPersistentModelIndex& handle) const {
    if (!handle.isValid() || handle.model() != lvEvents->model() || handle.parent().isValid())
        return -1;
    return handle.row();
}
