/*
 * Gives assistive tools a table view of a tree view that leaves out its hidden columns, and lets a
 * window be reported as an alert. Marking an object sets a dynamic property on it; from then on
 * Factory answers Qt's queries for that object with an interface of ours. The view's interface
 * makes cell objects on demand and keeps them by child number, checking each against the model
 * when it is asked for again. Events take a second path: UpdateHandler renumbers the cell events
 * of a marked view, then passes them on to whatever handled events before.
 */
#include "platform/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeView>
#include <QWidget>

namespace {
const char* const VisibleColumnsOnly = "AccessibleVisibleColumnsOnly";
const char* const AlertWindow = "AccessibleAlert";

// The columns shown, in the model's order.
QList<int> ShownColumns(const QTreeView* view) {
    // A position in this list is the column number assistive tools see, and the value there is the
    // model's column. With column 1 of four hidden the list is 0, 2, 3, so model column 3 is their
    // column 2. Without a model it is empty.
    QList<int> columns;
    const QAbstractItemModel* model = view->model();
    const int count = model ? model->columnCount(view->rootIndex()) : 0;
    for (int c = 0; c < count; ++c)
        if (!view->isColumnHidden(c))
            columns << c;
    return columns;
}

// The header takes up one row of child numbers, so this is added when going from a data row to a
// child number and subtracted on the way back. isHidden tells of explicit hiding only: a header
// whose window has not been shown yet still counts.
int HeaderRows(const QTreeView* view) {
    return view->header() && !view->header()->isHidden() ? 1 : 0;
}

class TViewAccessible;

// One cell of the view, or one header section (row -1).
class TCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    // The column is the model's, not the position among the shown ones. A header section gets no
    // index, since the model has none for it.
    TCellAccessible(QTreeView* view, int row, int column)
        : FView(view),
          FRow(row),
          FColumn(column),
          FIndex(row >= 0 ? view->model()->index(row, column, view->rootIndex()) : QModelIndex()) {}

    // The persistent index follows its item when rows come and go. A cell made for row 3 has an
    // index at row 4 after an insertion above it, so it no longer matches row 3 and child()
    // replaces it.
    bool Matches(int row, int column) const {
        return FRow == row && FColumn == column && (FRow < 0 || (FIndex.isValid() && FIndex.row() == row));
    }

    // An assistive tool may still hold a cell after the view, its model or its row has gone; text,
    // rect and state ask here before they touch any of them.
    bool isValid() const override { return FView && FView->model() && (FRow < 0 || FIndex.isValid()); }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FView); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!isValid() || t != QAccessible::Name)
            return {};
        if (FRow < 0)
            return FView->model()->headerData(FColumn, Qt::Horizontal).toString();
        return FIndex.data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        if (FRow < 0) {
            QHeaderView* header = FView->header();
            // The section's position is relative to the header's viewport and already takes
            // scrolling into account, so the header's own viewport must do the mapping, not the
            // view's.
            const QRect r(header->sectionViewportPosition(FColumn), 0, header->sectionSize(FColumn), header->height());
            return QRect(header->viewport()->mapToGlobal(r.topLeft()), r.size());
        }
        const QRect r = FView->visualRect(FIndex);
        return QRect(FView->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return FRow < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State st;
        if (!isValid())
            return st;
        // Both rectangles are in screen coordinates here, as rect() gives them. A cell scrolled
        // out of the viewport stays a child of the table and is only marked invisible.
        const QRect shown(FView->viewport()->mapToGlobal(QPoint(0, 0)), FView->viewport()->size());
        if (FRow >= 0 && !shown.intersects(rect()))
            st.invisible = true;
        if (FRow >= 0 && FIndex.flags() & Qt::ItemIsSelectable) {
            st.selectable = true;
            st.focusable = true;
            st.selected = FView->selectionModel() && FView->selectionModel()->isSelected(FIndex);
            // The current index outlives the loss of keyboard focus, so both conditions are needed
            // for a cell to count as focused.
            st.focused = FView->hasFocus() && FView->currentIndex() == FIndex;
        }
        return st;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the table cell interface is the second base and lies at another
        // address than this, and the caller turns the void pointer straight back into that type.
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    // The position among the shown columns, the same numbering cellAt takes; -1 once the column
    // has been hidden.
    int columnIndex() const override { return ShownColumns(FView).indexOf(FColumn); }
    int rowIndex() const override { return FRow; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    // Becomes null when the view is destroyed, which makes the cell invalid instead of leaving it
    // a dangling pointer.
    QPointer<QTreeView> FView;
    int FRow;
    int FColumn;
    QPersistentModelIndex FIndex;
};

// A flat report view as a table of its shown columns: children are the header sections, then the cells row by row.
class TViewAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TViewAccessible(QTreeView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    // The cells belong to Qt's accessibility cache, not to this object, so they must be deleted
    // there by id or they would outlive their table.
    ~TViewAccessible() override {
        for (const QAccessible::Id id : std::as_const(FCells))
            QAccessible::deleteAccessibleInterface(id);
    }

    QTreeView* View() const { return static_cast<QTreeView*>(widget()); }

    // The child number Qt's own table would give a cell (all columns counted), as ours; -1 for a hidden column's.
    int FromFullNumbering(int child) const {
        const QAbstractItemModel* model = View()->model();
        const int all = model ? model->columnCount(View()->rootIndex()) : 0;
        if (child < 0 || all <= 0)
            return -1;
        const int visible = int(ShownColumns(View()).indexOf(child % all));
        return visible < 0 ? -1 : (child / all) * int(ShownColumns(View()).size()) + visible;
    }

    int childCount() const override {
        const QAbstractItemModel* model = View()->model();
        if (!model)
            return 0;
        // Ten rows and three shown columns under a visible header make (10 + 1) * 3 = 33 children.
        return (model->rowCount(View()->rootIndex()) + HeaderRows(View())) * int(ShownColumns(View()).size());
    }
    QAccessibleInterface* child(int index) const override {
        const QList<int> columns = ShownColumns(View());
        if (index < 0 || index >= childCount() || columns.isEmpty())
            return nullptr;
        // The inverse of cellAt. With columns 0, 2, 3 shown and a header, child 5 is row 5 / 3 - 1
        // = 0 and model column 3 (position 5 % 3 = 2); child 1 gives row -1, the header section of
        // model column 2.
        const int row = index / int(columns.size()) - HeaderRows(View());
        const int column = columns.at(index % columns.size());
        // The same number can mean another cell after rows have moved or a column was hidden or
        // shown, so a kept cell is used only if it still matches; otherwise it is deleted and made
        // anew.
        if (const auto found = FCells.constFind(index); found != FCells.constEnd()) {
            auto* cell = static_cast<TCellAccessible*>(QAccessible::accessibleInterface(found.value()));
            if (cell && cell->Matches(row, column))
                return cell;
            QAccessible::deleteAccessibleInterface(found.value());
            FCells.remove(index);
        }
        auto* cell = new TCellAccessible(View(), row, column);
        // Registering hands the cell over to Qt and gives its id. Keeping the id rather than the
        // pointer means each use looks the cell up again.
        FCells.insert(index, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    // Searches only the cells handed out so far, comparing addresses; any other interface gives
    // -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto it = FCells.constBegin(); it != FCells.constEnd(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(QPoint(x, y)));
        // indexAt gives the model's column, while cellAt wants the position among the shown ones.
        return index.isValid() ? cellAt(index.row(), int(ShownColumns(View()).indexOf(index.column()))) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = View()->currentIndex();
        if (!View()->hasFocus() || !current.isValid())
            return nullptr;
        // If the current index lies in a hidden column, indexOf gives -1 and the first shown
        // column stands in, so the focused row is still reported.
        return cellAt(current.row(), std::max(0, int(ShownColumns(View()).indexOf(current.column()))));
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // Takes a data row, without the header, and a position among the shown columns. Row 0, column
    // 2 of three under a header is child (0 + 1) * 3 + 2 = 5.
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || column < 0 || column >= columnCount() || row >= rowCount())
            return nullptr;
        return child((row + HeaderRows(View())) * columnCount() + column);
    }
    QAccessibleInterface* HeaderCell(int column) const {
        // The header sections are the first children, so the column's position is the child number
        // itself; without a visible header, that number would be a cell of the first row.
        return HeaderRows(View()) && column >= 0 && column < columnCount() ? child(column) : nullptr;
    }
    int selectedCellCount() const override { return int(selectedCells().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        // Selection is reported by whole rows: each selected row contributes its shown cells from
        // left to right.
        for (const int row : selectedRows())
            for (int c = 0; c < columnCount(); ++c)
                cells << cellAt(row, c);
        return cells;
    }
    QString columnDescription(int column) const override {
        const QList<int> columns = ShownColumns(View());
        return column >= 0 && column < columns.size()
                   ? View()->model()->headerData(columns.at(column), Qt::Horizontal).toString()
                   : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return int(ShownColumns(View()).size()); }
    int rowCount() const override { return View()->model() ? View()->model()->rowCount(View()->rootIndex()) : 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        if (QItemSelectionModel* selection = View()->selectionModel())
            for (const QModelIndex& index : selection->selectedRows())
                rows << index.row();
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return selectedRows().contains(row); }
    bool selectRow(int row) override {
        const QModelIndex index = View()->model() ? View()->model()->index(row, 0, View()->rootIndex()) : QModelIndex();
        if (!index.isValid())
            return false;
        // Works through the current index, so the keyboard position moves to the row too, and the
        // view's selection mode decides what becomes selected.
        View()->setCurrentIndex(index);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override {
        if (!isRowSelected(row))
            return false;
        View()->selectionModel()->clearSelection();
        return true;
    }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}  // cells are checked as they are asked for

private:
    // Child number to the id of the cell last made for it; mutable because the const child() fills
    // and corrects it.
    mutable QHash<int, QAccessible::Id> FCells;
};

// Defined down here because it needs the complete TViewAccessible. The cast gives null when the
// view has gone, and the list is then empty.
QList<QAccessibleInterface*> TCellAccessible::columnHeaderCells() const {
    auto* table = dynamic_cast<TViewAccessible*>(parent());
    QAccessibleInterface* header = table ? table->HeaderCell(columnIndex()) : nullptr;
    return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

// Qt calls this for any object it needs an interface for. Null means not ours, and Qt goes on to
// its other factories, so unmarked widgets keep their usual interfaces.
QAccessibleInterface* Factory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    if (object->property(VisibleColumnsOnly).toBool())
        if (auto* view = qobject_cast<QTreeView*>(object))
            return new TViewAccessible(view);
    if (object->property(AlertWindow).toBool())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
    return nullptr;
}

// Null if no handler was installed before; Qt then delivers events to the platform itself.
QAccessible::UpdateHandler PreviousHandler = nullptr;

// The view tells of its cells by Qt's numbering, which counts the hidden columns: the events go on in ours, and a
// hidden cell's not at all.
void UpdateHandler(QAccessibleEvent* event) {
    QObject* object = event->object();
    auto* view = qobject_cast<QTreeView*>(object);
    // A negative child means the event concerns the view as a whole, so there is nothing to
    // renumber.
    if (view && event->child() >= 0 && view->property(VisibleColumnsOnly).toBool()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
        if (iface && iface->tableInterface()) {
            const int child = ShownColumnsChild(view, event->child());
            if (child < 0)
                return;
            event->setChild(child);
        }
    }
    // The previous handler is put in place for the length of the call: with this one still
    // installed, updateAccessibility would call it again without end.
    const QAccessible::UpdateHandler self = QAccessible::installUpdateHandler(PreviousHandler);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(self);
}

// A second installation would get our own handler back as the previous one, and forwarding an
// event would then never end.
void InstallOnce() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(Factory);
    PreviousHandler = QAccessible::installUpdateHandler(UpdateHandler);
}

// An interface made before the object was marked is Qt's own: it goes, and the next query comes to ours.
void ForgetOtherInterface(QObject* object, QAccessible::Role ours) {
    // The object must be marked before this call, because the query itself may create the
    // interface. One that already has our role is kept, along with any cells it has handed out.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    if (iface && iface->role() != ours)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}
}  // namespace

int ShownColumnsChild(const QTreeView* view, int child) {
    const QAbstractItemModel* model = view->model();
    const int all = model ? model->columnCount(view->rootIndex()) : 0;
    if (child < 0 || all <= 0)
        return -1;
    const QList<int> shown = ShownColumns(view);
    // With column 1 of four hidden, child 7 is column 7 % 4 = 3, at position 2 of the shown ones,
    // and becomes 7 / 4 * 3 + 2 = 5, the number child() understands. Child 5 falls in column 1 and
    // gives -1.
    const int column = int(shown.indexOf(child % all));
    return column < 0 ? -1 : (child / all) * int(shown.size()) + column;
}

void ExposeVisibleColumnsOnly(QTreeView* view) {
    InstallOnce();
    view->setProperty(VisibleColumnsOnly, true);
    ForgetOtherInterface(view, QAccessible::Table);
}

void TreatAsAlert(QWidget* window) {
    InstallOnce();
    window->setProperty(AlertWindow, true);
    ForgetOtherInterface(window, QAccessible::AlertMessage);
}

void AnnounceAlert(QWidget* window, const QString& text) {
    // Set before the events go out, so that a screen reader asking for the description in answer
    // to them gets the new text.
    window->setAccessibleDescription(text);
    // Shown already (a further reminder replaces the one shown), it comes up again for the screen reader.
    if (window->isVisible()) {
        QAccessibleEvent shown(window, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
    QAccessibleEvent alert(window, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}
