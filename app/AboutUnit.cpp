/*
 * Builds the About box in code: a picture at the left, a read-only text beside it and a Close
 * button below. The constructor creates the child widgets first and only then runs FormCreate,
 * which fills Image1 from the main window's picture, so Image1 must exist by then.
 * TfrmMain::About1Click shows the box modally and holds back periodic sync runs until it closes.
 */
#include "app/AboutUnit.h"

#include "app/MainUnit.h"
#include "platform/Image.h"
#include "ui/Artwork.h"
#include "ui/Vclutils.h"

#include <QPlainTextEdit>
#include <QPushButton>

// The constructor does not set this pointer, so the creator of the box must; while it is null,
// About1Click shows nothing.
TfrmAbout* frmAbout = nullptr;

QString AboutText() {
    return QStringLiteral(
        "MyHoravel\n"
        "\n"
        "Version 1.0\n"
        "Last Build 01.12.2002\n"
        "\n"
        "Keeps the computer's clock right from Time-protocol servers (RFC 868) and reminds you of timed events.\n"
        "\n"
        "Made with the Qt toolkit (LGPL 3), libsndfile and libpulse (LGPL 2.1).\n"
        "\n"
        "This program comes with no warranty. Setting the clock needs the right to do so.");
}

TfrmAbout::TfrmAbout(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About..."));
    HelpContext = 4;
    // Designed outer size 508 x 375; the client area is what remains inside the frame.
    resize(500, 348);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    Image1 = new TImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 249, 280);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // Starts at x = 96 while the picture reaches to 249, so the two overlap; created after Image1,
    // the text lies on top.
    Memo1->setGeometry(96, 0, 393, 281);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    // Neither Tab nor a click moves the focus here, so it stays on the Close button.
    Memo1->setFocusPolicy(Qt::NoFocus);
    QFont font(QStringLiteral("Arial"));
    // Pixels rather than points keep the text in step with the fixed geometry at any font DPI.
    font.setPixelSize(11);
    font.setBold(true);
    Memo1->setFont(font);
    QPalette memo = Memo1->palette();
    memo.setColor(QPalette::Base, Qt::black);
    memo.setColor(QPalette::Text, QColor(0, 255, 0));
    Memo1->setPalette(memo);
    Memo1->setPlainText(AboutText());
    Memo1->setAccessibleName(QStringLiteral("About MyHoravel"));
    SetClassNameForLook(Memo1, "TMemo");

    BitBtn1 = new QPushButton(QIcon(GlyphImage(QStringLiteral("ok"))), QStringLiteral("Close"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(383, 296, 98, 41);
    BitBtn1->setDefault(true);
    BitBtn1->setAutoDefault(true);
    BitBtn1->setProperty("HelpContext", 4);
    SetClassNameForLook(BitBtn1, "TBitBtn");
    Wire(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });

    GuardedCall([this] { FormCreate(this); });
    BitBtn1->setFocus();
}

void TfrmAbout::FormCreate(QObject*) {
    if (frmMain && frmMain->Image1)
        Image1->Assign(*frmMain->Image1);
    ApplyFormLook(this);
}

// Esc goes through QDialog's reject, Enter through the default button; both end the modal wait.
void TfrmAbout::BitBtn1Click(QObject*) {
    Close();
}
