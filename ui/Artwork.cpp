/*
 * Draws the program's pictures at run time with QPainter, so their shapes live in code as
 * coordinates. The exception is the main picture, which comes from the compiled-in resources and
 * is drawn only when that cannot be loaded. Single pictures are painted on a transparent pixmap
 * and returned, while the two icons collect one pixmap for each size, drawn afresh and not scaled
 * from another. One clock routine serves the main picture, the toolbar, the tray and the snooze
 * button. Pixmaps need a running QGuiApplication, so call these functions only once it exists.
 */
#include "ui/Artwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {
const QColor Lime(0, 255, 0);

// A new QPixmap holds undefined pixels until it is filled. The transparent fill also gives it the
// alpha channel that the antialiased edges need.
QPixmap Canvas(int w, int h) {
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    return pm;
}

// Line widths and hand lengths follow the width of r, which is taken to be square. The painter's
// pen, brush and antialiasing stay changed afterwards, so a caller that goes on drawing must set
// its own.
void ClockFace(QPainter& p, const QRectF& r, const QColor& rim, const QColor& face, int hour, int minute) {
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline, so half the rim lies outside r and the caller must leave
    // room for it. The minimum of 1 keeps small faces visible.
    p.setPen(QPen(rim, qMax(1.0, r.width() / 14)));
    p.setBrush(face);
    p.drawEllipse(r);
    const QPointF c = r.center();
    const double rad = r.width() / 2;
    p.setPen(QPen(rim, qMax(1.0, r.width() / 12), Qt::SolidLine, Qt::RoundCap));
    // Zero degrees points to three o'clock and y grows downwards, so angles run clockwise and the
    // -90 moves zero to twelve. For 10:10 the hour hand stands at 305 - 90 = 215 degrees and the
    // minute hand at 60 - 90 = -30.
    const double ha = (hour % 12 + minute / 60.0) * 30 - 90;
    const double ma = minute * 6 - 90;
    p.drawLine(c, c + QPointF(qCos(qDegreesToRadians(ha)), qSin(qDegreesToRadians(ha))) * rad * 0.5);
    p.drawLine(c, c + QPointF(qCos(qDegreesToRadians(ma)), qSin(qDegreesToRadians(ma))) * rad * 0.75);
}
}  // namespace

// The resources live in a static library: register them before the first use.
static void InitResources() {
    // The static local runs the registration once, however often it is called. The function stands
    // outside the unnamed namespace because Q_INIT_RESOURCE cannot be used inside one.
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)done;
}

QPixmap MainPicture() {
    InitResources();
    QPixmap pm(QStringLiteral(":/images/horavel.jpg"));
    // A picture that is missing or cannot be decoded gives a null pixmap, not an exception. The
    // drawn substitute has the same 251 x 299 size, so the layout does not depend on which one is
    // used.
    if (!pm.isNull())
        return pm;
    pm = QPixmap(251, 299);
    pm.fill(Qt::black);
    QPainter p(&pm);
    ClockFace(p, QRectF(45, 70, 160, 160), Lime, QColor(0, 40, 0), 10, 10);
    return pm;
}

QPixmap ToolbarImage(int index) {
    QPixmap pm = Canvas(32, 32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(20, 20, 20);
    switch (index) {
        case 0: {  // events: a calendar page with a bell mark
            p.setPen(QPen(ink, 1.5));
            p.setBrush(QColor(250, 250, 240));
            p.drawRoundedRect(QRectF(4, 6, 24, 22), 3, 3);
            p.setBrush(QColor(200, 40, 40));
            p.drawRect(QRectF(4, 6, 24, 6));
            p.setBrush(Qt::NoBrush);
            // Twelve day dots, at x 9, 14, 19, 24 and y 16, 20, 24, which keeps them below the red
            // header and inside the page.
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 4; ++col)
                    p.drawPoint(QPointF(9 + col * 5, 16 + row * 4));
            p.drawLine(QPointF(10, 3), QPointF(10, 9));
            p.drawLine(QPointF(22, 3), QPointF(22, 9));
            break;
        }
        case 1: {  // options: a gear
            p.setPen(QPen(ink, 1.5));
            p.setBrush(QColor(170, 170, 180));
            QPainterPath gear;
            // Each tooth is a square above the origin, turned by a multiple of 45 degrees and then
            // moved to the centre; the transform applies the rotation first although it is written
            // last.
            for (int i = 0; i < 8; ++i) {
                const double a = i * 45.0;
                QTransform t;
                t.translate(16, 16);
                t.rotate(a);
                gear.addPolygon(t.map(QPolygonF(QRectF(-3, -14, 6, 6))));
            }
            gear.addEllipse(QPointF(16, 16), 10, 10);
            // The teeth begin 8 units from the centre, inside the disc of radius 10, so they
            // overlap it. simplified() joins the shapes into one outline; without it the inner
            // edges would be drawn too.
            p.drawPath(gear.simplified());
            p.setBrush(QColor(250, 250, 250));
            p.drawEllipse(QPointF(16, 16), 4, 4);
            break;
        }
        case 2: {  // website: a globe
            p.setPen(QPen(QColor(20, 60, 140), 1.5));
            p.setBrush(QColor(120, 180, 240));
            p.drawEllipse(QRectF(4, 4, 24, 24));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(10, 4, 12, 24));
            p.drawLine(QPointF(4, 16), QPointF(28, 16));
            p.drawLine(QPointF(6, 10), QPointF(26, 10));
            p.drawLine(QPointF(6, 22), QPointF(26, 22));
            break;
        }
        case 3: {  // background: a window going down into the tray
            p.setPen(QPen(ink, 1.5));
            p.setBrush(QColor(230, 230, 230));
            p.drawRect(QRectF(6, 4, 20, 14));
            p.setBrush(QColor(40, 80, 160));
            p.drawRect(QRectF(6, 4, 20, 4));
            p.setBrush(QColor(40, 160, 40));
            p.drawPolygon(QPolygonF({QPointF(12, 19), QPointF(20, 19), QPointF(16, 25)}));
            p.setBrush(QColor(90, 90, 90));
            p.drawRect(QRectF(3, 26, 26, 4));
            break;
        }
        case 4: {  // resync: a clock with a circular arrow
            ClockFace(p, QRectF(7, 7, 18, 18), ink, QColor(250, 250, 240), 3, 0);
            p.setPen(QPen(QColor(30, 140, 30), 2.5, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. The arc
            // runs from 30 to 310 degrees, and the arrowhead below covers its start near (28, 9).
            p.drawArc(QRectF(2, 2, 28, 28), 30 * 16, 280 * 16);
            p.setBrush(QColor(30, 140, 30));
            p.setPen(Qt::NoPen);
            p.drawPolygon(QPolygonF({QPointF(25, 1), QPointF(31, 10), QPointF(22, 10)}));
            break;
        }
        case 5: {  // close: a red cross
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(200, 30, 30));
            p.drawEllipse(QRectF(3, 3, 26, 26));
            p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(11, 11), QPointF(21, 21));
            p.drawLine(QPointF(21, 11), QPointF(11, 21));
            break;
        }
        // An unknown index yields the blank transparent picture, not a null one.
        default:
            break;
    }
    return pm;
}

QIcon TrayImage() {
    // The 16-pixel face, and the same face drawn afresh at the sizes of larger and HiDPI panels.
    QIcon icon;
    // The face keeps a margin of one sixteenth on each side for the rim: at 16 it is 14 wide from
    // (1, 1), at 64 it is 56 wide from (4, 4).
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pm = Canvas(size, size);
        QPainter p(&pm);
        const double unit = size / 16.0;
        ClockFace(p, QRectF(unit, unit, 14 * unit, 14 * unit), Lime, Qt::black, 10, 10);
        // Painting ends before the icon takes the pixmap, so that it receives a finished picture
        // no painter still holds.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QPixmap ClockButtonImage(int index) {
    QPixmap pm = Canvas(10, 10);
    QPainter p(&pm);
    p.setPen(QPen(Lime, 1));
    // Antialiasing stays off here, so whole coordinates give crisp pixels. The second line at y =
    // 3 thickens the frame's top edge into a title bar. Any index other than 0 gives the cross.
    if (index == 0) {
        p.drawRect(1, 2, 7, 6);
        p.drawLine(1, 3, 8, 3);
    } else {
        p.drawLine(2, 2, 7, 7);
        p.drawLine(7, 2, 2, 7);
    }
    return pm;
}

QPixmap GlyphImage(const QString& name, int size) {
    QPixmap pm = Canvas(size, size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // All shapes below are given on a 16-unit grid. Pen widths scale as well: at size 32 the plus
    // sign's width of 3 becomes 6 pixels. Names are compared exactly, and an unknown one leaves
    // the picture transparent.
    p.scale(size / 16.0, size / 16.0);
    if (name == QLatin1String("add")) {
        p.setPen(QPen(QColor(20, 130, 20), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
    } else if (name == QLatin1String("change")) {
        p.setPen(QPen(QColor(40, 70, 160), 1.2));
        p.setBrush(QColor(240, 200, 60));
        p.drawPolygon(QPolygonF({QPointF(3, 13), QPointF(4, 10), QPointF(11, 3), QPointF(13, 5), QPointF(6, 12)}));
    } else if (name == QLatin1String("delete")) {
        p.setPen(QPen(QColor(190, 30, 30), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    } else if (name == QLatin1String("play")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 130, 20));
        p.drawPolygon(QPolygonF({QPointF(4, 3), QPointF(13, 8), QPointF(4, 13)}));
    } else if (name == QLatin1String("close")) {
        p.setPen(QPen(QColor(40, 40, 40), 1.2));
        p.setBrush(QColor(230, 230, 230));
        p.drawRect(QRectF(2, 2, 9, 12));
        p.setPen(QPen(QColor(190, 30, 30), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, 8), QPointF(14, 8));
        p.drawLine(QPointF(12, 6), QPointF(14, 8));
        p.drawLine(QPointF(12, 10), QPointF(14, 8));
    } else if (name == QLatin1String("snooze")) {
        ClockFace(p, QRectF(2, 2, 12, 12), QColor(30, 30, 30), QColor(255, 250, 220), 2, 30);
    } else if (name == QLatin1String("ok")) {
        p.setPen(QPen(QColor(20, 130, 20), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 8), QPointF(7, 12));
        p.drawLine(QPointF(7, 12), QPointF(13, 4));
    }
    return pm;
}

QIcon ProgramIcon() {
    // The menu entry's picture (packaging/myhoravel.svg), drawn on a 48-unit grid at the sizes taskbars and task
    // switchers ask for.
    const QColor green(0x32, 0xcd, 0x32);
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pm = Canvas(size, size);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The 3-unit ring comes out 1 pixel wide at size 16 and 8 pixels wide at 128.
        p.scale(size / 48.0, size / 48.0);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(1, 1, 46, 46), 8, 8);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(green, 3));
        p.drawEllipse(QPointF(24, 24), 18, 18);
        p.setPen(QPen(green, 2, Qt::SolidLine, Qt::RoundCap));
        // The ring's inner edge lies 16.5 units from the centre. The four marks start at 15.5, and
        // their round caps of radius 1 close the gap.
        p.drawLine(QPointF(24, 8.5), QPointF(24, 11.5));
        p.drawLine(QPointF(39.5, 24), QPointF(36.5, 24));
        p.drawLine(QPointF(24, 39.5), QPointF(24, 36.5));
        p.drawLine(QPointF(8.5, 24), QPointF(11.5, 24));
        p.setPen(QPen(green, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(24, 24), QPointF(24, 13));
        p.setPen(QPen(green, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(24, 24), QPointF(32, 28));
        p.setPen(Qt::NoPen);
        // The hub comes last so that it covers the point where the two hands meet.
        p.setBrush(green);
        p.drawEllipse(QPointF(24, 24), 2, 2);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}
