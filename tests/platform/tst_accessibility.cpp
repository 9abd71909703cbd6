/*
 * Checks what the accessibility helpers tell a screen reader, asking through the QAccessible
 * interfaces such a reader uses. The table tests build a small tree view, hide some columns, hand
 * it to ExposeVisibleColumnsOnly and compare names, counts and positions with the cell texts. The
 * alert test marks a dialog and follows its role and description. A data function runs before the
 * test it is named after and supplies its rows.
 */
#include "platform/Accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTreeWidget>

namespace {
// A report view of five columns, two rows; cell texts "r<row>c<column>".
struct TView {
    QTreeWidget View;
    explicit TView(const QList<int>& hidden) {
        View.setColumnCount(5);
        View.setHeaderLabels({"A", "B", "C", "D", "E"});
        for (int r = 0; r < 2; ++r) {
            auto* item = new QTreeWidgetItem(&View);
            // The text carries the full column number, so a cell found by its shown position tells
            // where it came from: with column 1 hidden, shown column 1 of row 0 must read "r0c2".
            for (int c = 0; c < 5; ++c)
                item->setText(c, QStringLiteral("r%1c%2").arg(r).arg(c));
        }
        for (const int c : hidden)
            View.hideColumn(c);
        View.resize(400, 200);
    }
};
}  // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void shownColumnsOnly_data();
    void shownColumnsOnly();
    void viewEventsFollowTheShownColumns_data();
    void viewEventsFollowTheShownColumns();
    void alert();
};

void TestAccessibility::shownColumnsOnly_data() {
    QTest::addColumn<QList<int>>("hidden");
    QTest::addColumn<QStringList>("headers");
    QTest::newRow("last hidden") << QList<int>{4} << QStringList{"A", "B", "C", "D"};
    QTest::newRow("middle hidden") << QList<int>{1, 3} << QStringList{"A", "C", "E"};
    QTest::newRow("none hidden") << QList<int>{} << QStringList{"A", "B", "C", "D", "E"};
}

// A screen reader reads the table the user sees: the shown columns' headers, then each row's shown cells, and nothing
// of a hidden column anywhere.
void TestAccessibility::shownColumnsOnly() {
    QFETCH(QList<int>, hidden);
    QFETCH(QStringList, headers);
    TView view(hidden);
    view.View.setAccessibleName("Events");
    ExposeVisibleColumnsOnly(&view.View);
    view.View.show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view.View);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), QString("Events"));
    QAccessibleTableInterface* table = iface->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->columnCount(), headers.size());
    QCOMPARE(table->rowCount(), 2);
    // Row by row over the shown columns: with 1 and 3 hidden this gives r0c0, r0c2, r0c4, r1c0,
    // r1c2, r1c4.
    QStringList shownCells;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 5; ++c)
            if (!hidden.contains(c))
                shownCells << QStringLiteral("r%1c%2").arg(r).arg(c);
    QStringList children;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        QVERIFY(child);
        // The way back must agree with the way in, or a reader could not tell where a child
        // stands.
        QCOMPARE(child->parent(), iface);
        QCOMPARE(iface->indexOfChild(child), i);
        children << child->text(QAccessible::Name);
    }
    // Headers come first, then the cells: with 1 and 3 hidden, 3 + 6 = 9 children.
    QCOMPARE(children, headers + shownCells);
    for (int c = 0; c < headers.size(); ++c)
        QCOMPARE(table->columnDescription(c), headers[c]);
    QAccessibleInterface* cell = table->cellAt(1, headers.size() - 1);
    QVERIFY(cell);
    QCOMPARE(cell->text(QAccessible::Name), shownCells.last());
    QCOMPARE(cell->tableCellInterface()->columnIndex(), headers.size() - 1);
    QCOMPARE(cell->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Name), headers.last());
    // One past the last shown column is out of range, even where the view still has a column: with
    // only E hidden this asks for column 4.
    QVERIFY(!table->cellAt(0, headers.size()));
    // The selection, as the view has it.
    view.View.setCurrentItem(view.View.topLevelItem(1));
    // The table interface was fetched before this selection was made, so its answer must follow
    // the view.
    QCOMPARE(table->selectedRows(), QList<int>{1});
    QVERIFY(table->cellAt(1, 0)->state().selected);
    QVERIFY(!table->cellAt(0, 0)->state().selected);
}

void TestAccessibility::viewEventsFollowTheShownColumns_data() {
    QTest::addColumn<int>("row");  // -1: the header
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("cell");  // empty: no cell
    QTest::newRow("header A") << -1 << 0 << "A";
    QTest::newRow("header B, hidden") << -1 << 1 << "";
    QTest::newRow("row 0, first") << 0 << 0 << "r0c0";
    QTest::newRow("row 0, hidden") << 0 << 1 << "";
    QTest::newRow("row 0, after the hidden") << 0 << 2 << "r0c2";
    QTest::newRow("row 1, last") << 1 << 4 << "r1c4";
}

// The view tells of its cells counting every column: the events name the same cell counting the shown ones, and a
// hidden cell's name none.
void TestAccessibility::viewEventsFollowTheShownColumns() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, cell);
    TView view({1});
    ExposeVisibleColumnsOnly(&view.View);
    // The view counts the header as row 0 and five columns to a row, so row 0, column 2 is (0 + 1)
    // * 5 + 2 = 7. With column 1 hidden a row has four, and the same cell is child 1 * 4 + 1 = 5.
    const int child = ShownColumnsChild(&view.View, (row + 1) * 5 + column);
    if (cell.isEmpty()) {
        QCOMPARE(child, -1);
        return;
    }
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view.View);
    QVERIFY(child >= 0 && child < iface->childCount());
    QCOMPARE(iface->child(child)->text(QAccessible::Name), cell);
}

void TestAccessibility::alert() {
    QDialog window;
    window.setWindowTitle("Event notification");
    // An interface made before the window is marked gives way to the alert's.
    QCOMPARE(QAccessible::queryAccessibleInterface(&window)->role(), QAccessible::Dialog);
    TreatAsAlert(&window);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&window);
    QCOMPARE(iface->role(), QAccessible::AlertMessage);
    QCOMPARE(iface->text(QAccessible::Name), QString("Event notification"));
    // The interface is not fetched again after an announcement: the new text must reach one that a
    // reader already holds, before the window is shown and after.
    AnnounceAlert(&window, "Water the plants");
    QCOMPARE(iface->text(QAccessible::Description), QString("Water the plants"));
    window.show();
    AnnounceAlert(&window, "Stand up");
    QCOMPARE(iface->text(QAccessible::Description), QString("Stand up"));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
