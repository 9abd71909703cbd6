#include "sync/LogoUnit.h"

#include "app/MainUnit.h"
#include "platform/FloatingWindow.h"
#include "platform/Forms.h"
#include "platform/Image.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWindow>

TfrmLogo* frmLogo = nullptr;

TfrmLogo::TfrmLogo(QWidget* parent)
    : QWidget(parent, FloatingFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)) {
    setObjectName(QStringLiteral("frmLogo"));
    KeepFloating(this, false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setFixedSize(249, 118);

    Image1 = new TImage(this);
    Image1->setGeometry(0, 0, 249, 97);

    Label1 = new QLabel(QStringLiteral("Please wait ... MyHoravel is working"), this);
    Label1->setGeometry(8, 104, 221, 14);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    font.setBold(true);
    Label1->setFont(font);
    QPalette lp = Label1->palette();
    lp.setColor(QPalette::WindowText, QColor(0, 255, 0));
    Label1->setPalette(lp);

    GuardedCall([this] { FormCreate(this); });
}

void TfrmLogo::FormCreate(QObject*) {
    if (frmMain && frmMain->Image1)
        Image1->Assign(*frmMain->Image1);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        // The origin of the free area counts, since a panel at the left or top shifts it. A free
        // area of 1920x1040 at (0, 0) gives (835, 461).
        move(r.x() + (r.width() - width()) / 2, r.y() + (r.height() - height()) / 2);
    }
}

void TfrmLogo::ShowNow() {
    show();
    raise();
    // The run leaves the event loop free, so the window draws as soon as the window system has mapped it; one that is
    // mapped already shows its picture at once.
    RepaintNow(this);
}

void TfrmLogo::GiveWayToDialogs(bool giveWay) {
    if (!isVisible())
        return;
    setWindowFlag(Qt::WindowStaysOnTopHint, !giveWay);
    show();  // changing the flags hides the window
    if (giveWay)
        lower();
    else
        raise();
}
