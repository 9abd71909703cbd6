/*
 * Checks the flat and 3-D look from three sides: which class names ApplyFormLook turns flat or
 * raised, how the flag passes from parent to child, and what is finally painted. Flags are read
 * through Ctl3D and ParentCtl3D, the style in use through DrawnFlat, and pixels by grabbing a
 * control before and after a change. Other tests cover the fixed size and the first placing of a
 * form. The global FormLookControlHook lets a test watch or disturb the walk over the children, so
 * it has to be cleared afterwards.
 */
#include "platform/Forms.h"
#include "platform/core/Exceptions.h"
#include "tests/support/TestSupport.h"
#include "ui/Vclutils.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

namespace {
// A bare QWidget that carries a class name, so the outcome depends on the name alone and not on
// the Qt class.
QWidget* Control(QWidget* parent, const char* className) {
    auto* w = new QWidget(parent);
    SetClassNameForLook(w, className);
    return w;
}

// FlatLookStyle is null until a control has been drawn flat for the first time; that counts as not
// flat.
bool DrawnFlat(const QWidget* w) {
    return FlatLookStyle() && w->style() == FlatLookStyle();
}

// Resets the test hook however the test ends.
struct THookGuard {
    // The hooks capture locals of the test by reference, so one left behind would reach into a
    // dead stack frame at the next ApplyFormLook.
    ~THookGuard() { FormLookControlHook = nullptr; }
};

// The parent owns the result. An unknown kind gives null, so a new row in a data table needs a
// branch here too.
QWidget* MakeKind(const QString& kind, QWidget* parent) {
    if (kind == "edit")
        return new QLineEdit("text", parent);
    if (kind == "memo")
        return new QPlainTextEdit("text", parent);
    if (kind == "list view") {
        auto* list = new QTreeWidget(parent);
        list->addTopLevelItem(new QTreeWidgetItem(QStringList{"item"}));
        return list;
    }
    if (kind == "check box") {
        auto* box = new QCheckBox("Disable event", parent);
        // Checked, so that the pictures compared later contain the mark as well as the box.
        box->setChecked(true);
        return box;
    }
    if (kind == "group box")
        return new QGroupBox("Group", parent);
    // Without a title the flat style sets the frame half a line down instead of below a title.
    if (kind == "separator group box")
        return new QGroupBox(parent);
    if (kind == "combo box") {
        auto* combo = new QComboBox(parent);
        combo->addItems({"1 minute", "5 minutes"});
        return combo;
    }
    if (kind == "spin edit")
        return new QSpinBox(parent);
    if (kind == "panel") {
        auto* panel = new QFrame(parent);
        // A raised frame has light and dark edges, which the flat style replaces by a single
        // colour.
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        return panel;
    }
    return nullptr;
}
}  // namespace

class TestVclutils : public QObject {
    Q_OBJECT
private slots:
    void classNames_data();
    void classNames();
    void classNameFromQtClass_data();
    void classNameFromQtClass();
    void flagFollowsParent();
    void editDirectAndInPanelFlatComboKeeps3D();
    void spinEditGets3DUnderFlatParent();
    void sizeIsFixed();
    void centredAtFirstShowingOnly();
    void errorOnOneControlDoesNotStopWalk();
    void onlyDirectChildrenVisited();
    void flatAnd3DLookDifferent_data();
    void flatAnd3DLookDifferent();
};

// formFlat is the state before ApplyFormLook; ctl3D and follows are what Ctl3D and ParentCtl3D
// must report after it.
void TestVclutils::classNames_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<bool>("formFlat");
    QTest::addColumn<bool>("ctl3D");
    QTest::addColumn<bool>("follows");

    for (const char* name :
         {"TPanel", "TListView", "TEdit", "TMemo", "TListBox", "TCheckBox", "TRadioButton", "TGroupBox"})
        QTest::newRow(name) << name << false << false << false;
    // A contiguous part of the text matches too: the search is for the name inside the text.
    QTest::newRow("TList") << "TList" << false << false << false;
    // None of these is contained in the lists of names. "TEditX" begins like a listed name but is
    // longer, so the search for it fails.
    for (const char* name : {"TComboBox", "TBitBtn", "TCSpinButton", "TLabel", "TDateTimePicker", "TEditX"})
        QTest::newRow(name) << name << false << true << true;
    QTest::newRow("TComboBox under a flat form stays with it") << "TComboBox" << true << false << true;
    // The control is 3-D through its form already, so SetCtl3D returns early and leaves it
    // following its parent.
    QTest::newRow("TCSpinEdit under a 3-D form: nothing changes") << "TCSpinEdit" << false << true << true;
    // Here the value really changes from flat to 3-D, and that makes it the control's own.
    QTest::newRow("TCSpinEdit under a flat form") << "TCSpinEdit" << true << true << false;
    QTest::newRow("TEdit under a flat form: already flat") << "TEdit" << true << false << true;
}

void TestVclutils::classNames() {
    QFETCH(QString, className);
    QFETCH(bool, formFlat);
    QFETCH(bool, ctl3D);
    QFETCH(bool, follows);
    TForm form;
    form.resize(200, 100);
    // The temporary byte array lives until the end of this statement, long enough for the name to
    // be copied into a QString.
    QWidget* control = Control(&form, className.toLatin1().constData());
    // Must come before ApplyFormLook, which decides by the look each control has at that moment.
    if (formFlat)
        SetCtl3D(&form, false);
    ApplyFormLook(&form);
    QCOMPARE(Ctl3D(control), ctl3D);
    QCOMPARE(ParentCtl3D(control), follows);
}

void TestVclutils::classNameFromQtClass_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("className");
    QTest::newRow("edit") << "edit"
                          << "TEdit";
    QTest::newRow("memo") << "memo"
                          << "TMemo";
    QTest::newRow("list view") << "list view"
                               << "TListView";
    QTest::newRow("check box") << "check box"
                               << "TCheckBox";
    QTest::newRow("group box") << "group box"
                               << "TGroupBox";
    QTest::newRow("combo box") << "combo box"
                               << "TComboBox";
    QTest::newRow("spin edit") << "spin edit"
                               << "TCSpinEdit";
    QTest::newRow("panel") << "panel"
                           << "TPanel";
}

void TestVclutils::classNameFromQtClass() {
    QFETCH(QString, kind);
    QFETCH(QString, className);
    QWidget parent;
    // No class name is set yet, so ClassNameForLook has to derive it from the Qt class.
    QWidget* w = MakeKind(kind, &parent);
    QCOMPARE(ClassNameForLook(w), className);
    // The property wins over the Qt class.
    SetClassNameForLook(w, "TBitBtn");
    QCOMPARE(ClassNameForLook(w), QString("TBitBtn"));
}

// Walks one tree through its changes: the form holds a panel, the panel holds follower and own,
// and follower holds grandchild. Only own is cut loose from its parent, so it shows where
// inheritance stops.
void TestVclutils::flagFollowsParent() {
    QWidget form;
    auto* panel = new QFrame(&form);
    auto* follower = new QLineEdit(panel);
    auto* own = new QLineEdit(panel);
    auto* grandchild = new QLineEdit(follower);
    SetCtl3D(own, true);  // the value it has: nothing changes, it still follows
    QVERIFY(ParentCtl3D(own));
    SetParentCtl3D(own, false);  // keeps its look, as its own
    QVERIFY(Ctl3D(own));

    // One call on the panel must restyle two levels below it, since Qt does not hand a widget's
    // style down to its children.
    SetCtl3D(panel, false);
    QVERIFY(!ParentCtl3D(panel));
    QVERIFY(!Ctl3D(follower));
    QVERIFY(!Ctl3D(grandchild));
    QVERIFY(DrawnFlat(follower));
    QVERIFY(DrawnFlat(grandchild));
    QVERIFY(Ctl3D(own));
    QVERIFY(!DrawnFlat(own));

    SetCtl3D(follower, false);  // the value it has through its parent
    QVERIFY(ParentCtl3D(follower));

    // Following again overrides the value own had kept: it was 3-D, the panel is flat, so it turns
    // flat at once.
    SetParentCtl3D(own, true);
    QVERIFY(!Ctl3D(own));
    QVERIFY(DrawnFlat(own));

    SetCtl3D(panel, true);
    QVERIFY(Ctl3D(follower) && Ctl3D(grandchild) && Ctl3D(own));
    QVERIFY(!DrawnFlat(follower) && !DrawnFlat(grandchild) && !DrawnFlat(own));
    // Going back to 3-D drops the widget's own style altogether rather than putting another one in
    // its place.
    QCOMPARE(follower->style(), QApplication::style());
}

void TestVclutils::editDirectAndInPanelFlatComboKeeps3D() {
    TForm form;
    form.resize(300, 200);
    auto* edit = new QLineEdit(&form);
    auto* panel = new QFrame(&form);
    SetClassNameForLook(panel, "TPanel");
    // Not a direct child of the form, so the walk never reaches it; its look can come only from
    // the panel.
    auto* inner = new QLineEdit(panel);
    auto* combo = new QComboBox(&form);
    ApplyFormLook(&form);

    QVERIFY(!Ctl3D(edit));
    QVERIFY(DrawnFlat(edit));
    QVERIFY(!Ctl3D(inner));
    QVERIFY(ParentCtl3D(inner));  // flat through its panel
    QVERIFY(DrawnFlat(inner));
    QVERIFY(Ctl3D(combo));
    QVERIFY(!DrawnFlat(combo));
    // The walk changes the children and leaves the flag of the form itself alone.
    QVERIFY(Ctl3D(&form));
}

void TestVclutils::spinEditGets3DUnderFlatParent() {
    TForm form;
    form.resize(300, 200);
    auto* spin = new QSpinBox(&form);
    SetClassNameForLook(spin, "TCSpinEdit");
    auto* edit = new QLineEdit(&form);
    // Turns both children flat by inheritance first. The spin box must then be lifted out of that,
    // while the edit stays as it is.
    SetCtl3D(&form, false);
    QVERIFY(DrawnFlat(spin));
    ApplyFormLook(&form);
    QVERIFY(Ctl3D(spin));
    QVERIFY(!ParentCtl3D(spin));
    QVERIFY(!DrawnFlat(spin));
    QVERIFY(!Ctl3D(edit));
}

void TestVclutils::sizeIsFixed() {
    TForm form;
    form.resize(329, 162);
    ApplyFormLook(&form);
    // Equal minimum and maximum are what holds the size: Qt clamps the later calls of resize,
    // larger or smaller, to 329 x 162.
    QCOMPARE(form.minimumSize(), QSize(329, 162));
    QCOMPARE(form.maximumSize(), QSize(329, 162));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(500, 400);
    QCOMPARE(form.size(), QSize(329, 162));
    form.resize(100, 50);
    QCOMPARE(form.size(), QSize(329, 162));
}

void TestVclutils::centredAtFirstShowingOnly() {
    TForm form;
    form.resize(329, 162);
    ApplyFormLook(&form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The whole screen, task bars included, as the centring code measures it too.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QSize outer = form.frameGeometry().size();
    QCOMPARE(form.frameGeometry().topLeft(),
             screen.topLeft() + QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2));

    // Moved by the user through the window system, not by the program.
    form.windowHandle()->setPosition(QPoint(17, 23));
    // The window system may report the new position later, so the test waits for it instead of
    // comparing once.
    QTRY_COMPARE(form.geometry().topLeft(), QPoint(17, 23));
    form.hide();
    QCoreApplication::processEvents();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.geometry().topLeft(), QPoint(17, 23));

    // Shown modally later it stays where it was as well.
    QTimer::singleShot(0, &form, [&form] { form.Close(); });
    form.hide();
    form.ShowModal();
    QCOMPARE(form.geometry().topLeft(), QPoint(17, 23));
}

void TestVclutils::errorOnOneControlDoesNotStopWalk() {
    THookGuard guard;
    TForm form;
    form.resize(300, 200);
    auto* first = new QLineEdit(&form);
    auto* broken = new QLineEdit(&form);
    auto* last = new QPlainTextEdit(&form);
    QStringList visited;
    // Records the control before throwing, so the broken one appears in the list although its look
    // is never applied.
    FormLookControlHook = [&](QWidget* control) {
        visited << ClassNameForLook(control);
        if (control == broken)
            throw Exception("cannot treat this one");
    };
    ApplyFormLook(&form);
    // Children are visited in the order they were created, and the third is reached despite the
    // exception at the second.
    QCOMPARE(visited, (QStringList{"TEdit", "TEdit", "TMemo"}));
    QVERIFY(!Ctl3D(first));
    QVERIFY(Ctl3D(broken));
    QVERIFY(!Ctl3D(last));
}

void TestVclutils::onlyDirectChildrenVisited() {
    THookGuard guard;
    TForm form;
    auto* panel = Control(&form, "TComboBox");  // not listed: stays 3-D
    auto* nested = new QLineEdit(panel);        // listed, but not a direct child
    auto* label = new QLabel("Zone settings:", &form);
    QList<QWidget*> visited;
    FormLookControlHook = [&](QWidget* control) { visited << control; };
    ApplyFormLook(&form);
    // The label is visited although its class is not listed: the hook runs before the name is
    // looked at.
    QCOMPARE(visited, (QList<QWidget*>{panel, label}));
    QVERIFY(Ctl3D(nested));
}

void TestVclutils::flatAnd3DLookDifferent_data() {
    QTest::addColumn<QString>("kind");
    // True where the flat border runs along the rim of the widget. Check boxes and group boxes
    // draw theirs further inside, so their corner pixels prove nothing.
    QTest::addColumn<bool>("borderAtCorner");
    QTest::newRow("edit") << "edit" << true;
    QTest::newRow("memo") << "memo" << true;
    QTest::newRow("list view") << "list view" << true;
    QTest::newRow("panel") << "panel" << true;
    QTest::newRow("combo box") << "combo box" << true;
    QTest::newRow("spin edit") << "spin edit" << true;
    QTest::newRow("check box") << "check box" << false;
    QTest::newRow("group box") << "group box" << false;
    QTest::newRow("separator group box") << "separator group box" << false;
}

void TestVclutils::flatAnd3DLookDifferent() {
    QFETCH(QString, kind);
    QFETCH(bool, borderAtCorner);
    QWidget window;
    window.resize(200, 120);
    QWidget* control = MakeKind(kind, &window);
    // Eight pixels is about the height of a separating line, where the frame has to be squeezed in
    // near the bottom edge.
    control->setGeometry(10, 10, 150, kind == "separator group box" ? 8 : 60);
    // The control starts out 3-D. Grabbing paints it into a pixmap without the window being shown.
    const QImage raised = control->grab().toImage();
    SetCtl3D(control, false);
    const QImage flat = control->grab().toImage();
    QCOMPARE(flat.size(), raised.size());
    QVERIFY(flat != raised);
    if (borderAtCorner) {
        // The flat style takes its border colour from the same palette role.
        const QColor border = control->palette().color(QPalette::Shadow);
        QCOMPARE(flat.pixelColor(0, 0).rgb(), border.rgb());
        // The last pixel on both axes: a border drawn one pixel too large would be clipped and
        // miss it.
        QCOMPARE(flat.pixelColor(flat.width() - 1, flat.height() - 1).rgb(), border.rgb());
    }
    SetCtl3D(control, true);
    // Switching back must restore the first picture exactly, with no trace of the flat style left.
    QCOMPARE(control->grab().toImage(), raised);
}

QTEST_MAIN(TestVclutils)
#include "tst_vclutils.moc"
