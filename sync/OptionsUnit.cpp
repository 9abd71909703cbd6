/*
 * Builds the options dialog and ties its interval list to a registry value held by the main
 * window. The constructor creates the controls, connects them and then fills them: the list from
 * the stored item index, the zone label from the system's bias. Picking an item writes its index
 * straight back, so closing the form has nothing left to save.
 */
#include "sync/OptionsUnit.h"

#include "app/MainUnit.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Platform.h"
#include "platform/core/Registry.h"
#include "ui/Artwork.h"
#include "ui/Vclutils.h"

#include <QAbstractItemView>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

TfrmOptions* frmOptions = nullptr;

namespace {
const QString UpdateDelay = QStringLiteral("Update Delay");
const int DefaultItem = 4;  // "2 hours"
const QColor Silver(192, 192, 192);

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(x, y);
    label->adjustSize();
    return label;
}
}  // namespace

int IntervalMinutes(int itemIndex) {
    // Runs parallel to the items BuildLayout puts in ComboBox1: index 4, "2 hours", gives 120. A
    // new item needs an entry here at the same position and a higher bound in the next line.
    static const int minutes[] = {1, 5, 30, 60, 120, 1440};
    return itemIndex >= 0 && itemIndex < 6 ? minutes[itemIndex] : 0;
}

// Only the plus is added by hand; a minus comes from the number itself. A bias of 0 gives "GMT 0",
// without a sign.
QString ZoneText(int bias) {
    // Integer division truncates toward zero, so half-hour zones lose their half: -45 gives "+0", 210 gives "-3".
    return QStringLiteral("GMT ") + (bias < 0 ? QStringLiteral("+") : QString()) + QString::number(-bias / 60);
}

TfrmOptions::TfrmOptions(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("frmOptions"));
    frmOptions = this;
    // Must come before the connections and FormCreate, which use the controls it creates.
    BuildLayout();
    // With activated, the index set by FormCreate is not written back, so merely opening the form
    // leaves the stored value alone.
    Wire(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(ComboBox1); });
    Wire(BitBtn1, &QPushButton::clicked, this, [this] { Close(); });
    GuardedCall([this] { FormCreate(this); });
}

TfrmOptions::~TfrmOptions() {
    // If a later form has taken over the global pointer, destroying this one leaves it in place.
    if (frmOptions == this)
        frmOptions = nullptr;
}

void TfrmOptions::BuildLayout() {
    setWindowTitle(QStringLiteral("Sync options"));
    resize(329, 162);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, Silver);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    setFont(font);

    Label1 = MakeLabel(this, QStringLiteral("Label1"), QStringLiteral("Zone settings:"), 8, 24);
    lblZone = new QLabel(this);
    lblZone->setObjectName(QStringLiteral("lblZone"));
    lblZone->setGeometry(136, 24, 169, 13);
    Label3 = MakeLabel(this, QStringLiteral("Label3"), QStringLiteral("Time between updates:"), 8, 56);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    SetClassNameForLook(ComboBox1, "TComboBox");
    ComboBox1->setGeometry(136, 52, 169, 21);
    ComboBox1->setEditable(false);
    ComboBox1->setProperty("HelpContext", 2);
    QPalette white = ComboBox1->palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Button, Qt::white);
    white.setColor(QPalette::Text, Qt::black);
    white.setColor(QPalette::ButtonText, Qt::black);
    ComboBox1->setPalette(white);
    ComboBox1->addItems({QStringLiteral("1 minute"), QStringLiteral("5 minutes"), QStringLiteral("30 minutes"),
                         QStringLiteral("1 hour"), QStringLiteral("2 hours"), QStringLiteral("1 day")});
    // Adding items to an empty combo box selects the first; this undoes that, so no interval
    // counts as chosen until FormCreate sets one.
    ComboBox1->setCurrentIndex(-1);
    Label3->setBuddy(ComboBox1);
    ComboBox1->setAccessibleName(QStringLiteral("Time between updates"));
    ComboBox1->view()->setAccessibleName(QStringLiteral("Time between updates"));
    Label1->setBuddy(lblZone);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    SetClassNameForLook(GroupBox1, "TGroupBox");
    GroupBox1->setGeometry(8, 88, 305, 8);

    BitBtn1 = new QPushButton(QStringLiteral("&Close"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    SetClassNameForLook(BitBtn1, "TBitBtn");
    // Our own picture: the style's standard one would load the whole icon theme at start-up for one small glyph.
    BitBtn1->setIcon(QIcon(GlyphImage(QStringLiteral("close"))));
    BitBtn1->setGeometry(136, 104, 75, 25);
    // Enter in the list must not close the window.
    BitBtn1->setAutoDefault(false);
}

void TfrmOptions::FormCreate(QObject*) {
    ApplyFormLook(this);

    int item = DefaultItem;
    try {
        if (frmMain && frmMain->FRegistry)
            item = frmMain->FRegistry->ReadInteger(UpdateDelay);
    } catch (const Exception&) {
        // Missing, of another type, or the key is not open.
        item = DefaultItem;
    }
    // A stored number outside the list selects nothing rather than the default: 6 becomes -1, for
    // which IntervalMinutes returns 0.
    ComboBox1->setCurrentIndex(item >= 0 && item < ComboBox1->count() ? item : -1);

    TTimeZoneInformation zone{};
    GetTimeZoneInformation(zone);
    lblZone->setText(ZoneText(zone.Bias));
}

// The list already shows the new item when this runs, so after an exception the selection stays
// changed although it was not stored.
void TfrmOptions::ComboBox1Change(QObject*) {
    if (!frmMain || !frmMain->FRegistry)
        throw Exception(QStringLiteral("Failed to set data for '%1'").arg(UpdateDelay));
    // The position is stored, not the minutes: "1 hour" is saved as 3. Reordering the list would
    // change the meaning of values already saved.
    frmMain->FRegistry->WriteInteger(UpdateDelay, ComboBox1->currentIndex());
}
