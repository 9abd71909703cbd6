/*
 * Gives the widgets of a form either a flat one-pixel look or the application's normal 3-D look.
 * ApplyFormLook is the main entry: it fixes the form's size, arranges for it to be centred when
 * first shown, and sets a look flag on direct children according to their class names. The flags
 * are dynamic properties, and a control without a value of its own takes its parent's, up to the
 * window. A changed flag runs through Refresh and Render, which put the single shared flat style
 * on a control or take it off again. That style is made at first need and belongs to the
 * application object.
 */
#include "ui/Vclutils.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <exception>

// Called for each direct child before its class name is looked up, so a name or flag the hook sets
// still counts. Empty means no hook.
std::function<void(QWidget* control)> FormLookControlHook;

namespace {

// Dynamic properties let any widget carry this state without a subclass, and it goes away with the
// widget. A flag that was never set reads as true, and a class name that was never set is derived
// from the widget's type.
const char* const ClassNameProperty = "VclClassName";
const char* const Ctl3DProperty = "Ctl3D";
const char* const ParentCtl3DProperty = "ParentCtl3D";

// Class names are looked for inside these texts, not the other way round: "TEdit" matches, "TComboBox" does not.
const QString FlatClasses = QStringLiteral("TPanel TListView TEdit TMemo TListBox TCheckBox TRadioButton TGroupBox");
// Tested after the flat list, so a name found in both would end up raised.
const QString RaisedClasses = QStringLiteral("TCSpinEdit");

// Draws every frame, box and indicator of a flat control with one plain pixel; all else as the base style does.
class TFlatLookStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the base style, so the caller must hand over one that nothing
    // else owns.
    explicit TFlatLookStyle(QStyle* base) : QProxyStyle(base) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
            // These widths match the single pixel that Border draws; with the base style's larger
            // value the contents would be laid out for a thicker frame.
            case PM_DefaultFrameWidth:
            case PM_SpinBoxFrameWidth:
            case PM_ComboBoxFrameWidth:
                return 1;
            default:
                return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        switch (element) {
            case PE_PanelLineEdit:
                // A line width of 0 marks an edit without a frame, such as the one inside a spin
                // box. It goes to the base style, so no second border appears within the outer
                // one.
                if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
                    frame && frame->lineWidth > 0) {
                    painter->fillRect(option->rect, option->palette.brush(QPalette::Base));
                    Border(painter, option->rect, option->palette);
                    return;
                }
                break;
            case PE_FrameLineEdit:
            case PE_Frame:
                Border(painter, option->rect, option->palette);
                return;
            case PE_FrameGroupBox:
                GroupBoxFrame(option, painter, widget);
                return;
            case PE_IndicatorCheckBox:
                CheckBoxIndicator(option, painter);
                return;
            case PE_IndicatorRadioButton:
                RadioIndicator(option, painter);
                return;
            default:
                break;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // Frames with a shape come through here. NoFrame draws nothing, the two line shapes become
        // one pixel through the middle of the rectangle, and every other shape gets the plain
        // border, whatever its shadow.
        if (element == CE_ShapedFrame) {
            if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
                switch (frame->frameShape) {
                    case QFrame::NoFrame:
                        return;
                    case QFrame::HLine: {
                        const int y = option->rect.center().y();
                        painter->fillRect(QRect(option->rect.left(), y, option->rect.width(), 1),
                                          BorderColor(option->palette));
                        return;
                    }
                    case QFrame::VLine: {
                        const int x = option->rect.center().x();
                        painter->fillRect(QRect(x, option->rect.top(), 1, option->rect.height()),
                                          BorderColor(option->palette));
                        return;
                    }
                    default:
                        Border(painter, option->rect, option->palette);
                        return;
                }
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        if (control == CC_ComboBox) {
            if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
                // Order matters: background, then arrow button, then border. The button's fill
                // reaches the control's edge and would paint over a border drawn earlier.
                painter->fillRect(option->rect, option->palette.brush(QPalette::Base));
                const QRect arrow = subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
                FlatButton(painter, arrow, option, PE_IndicatorArrowDown, widget);
                Border(painter, option->rect, option->palette);
                // An editable box shows focus through the cursor in its edit field, so only the
                // fixed list needs the rectangle.
                if (!combo->editable && (option->state & State_HasFocus)) {
                    QStyleOptionFocusRect focus;
                    // Copies just the part common to all options, such as state and palette; the
                    // rectangle is then narrowed to the text field.
                    focus.QStyleOption::operator=(*option);
                    focus.rect = subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget);
                    drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
                }
                return;
            }
        } else if (control == CC_SpinBox) {
            if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option)) {
                painter->fillRect(option->rect, option->palette.brush(QPalette::Base));
                // Without buttons the whole area stays plain background, and only the border is
                // added.
                if (spin->buttonSymbols != QAbstractSpinBox::NoButtons) {
                    FlatButton(painter, subControlRect(CC_SpinBox, spin, SC_SpinBoxUp, widget), option,
                               PE_IndicatorArrowUp, widget);
                    FlatButton(painter, subControlRect(CC_SpinBox, spin, SC_SpinBoxDown, widget), option,
                               PE_IndicatorArrowDown, widget);
                }
                Border(painter, option->rect, option->palette);
                return;
            }
        }
        // Other controls, and options that are not of the expected type, are left to the base
        // style.
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

private:
    static QColor BorderColor(const QPalette& palette) { return palette.color(QPalette::Shadow); }

    // Draws just inside rect, with antialiasing off so that each edge covers exactly one pixel row
    // or column. The painter's state is restored for the caller.
    static void Border(QPainter* painter, const QRect& rect, const QPalette& palette) {
        if (rect.width() <= 0 || rect.height() <= 0)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(BorderColor(palette));
        painter->setBrush(Qt::NoBrush);
        // A one-pixel outline covers one pixel more than the width and height given. For a 10 x 5
        // area the rectangle passed is 9 x 4, which paints exactly 10 x 5.
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }

    // Draws only the fill, the dividing line on the left and the arrow. The outer edges come from
    // the Border call that the callers make afterwards.
    void FlatButton(QPainter* painter, const QRect& rect, const QStyleOption* option, PrimitiveElement arrow,
                    const QWidget* widget) const {
        if (!rect.isValid())
            return;
        painter->fillRect(rect, option->palette.brush(QPalette::Button));
        painter->fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), BorderColor(option->palette));
        QStyleOption arrowOption(*option);
        // The left margin is one pixel wider than the right to make up for the dividing line.
        arrowOption.rect = rect.adjusted(3, 1, -2, -1);
        arrowOption.palette = ArrowPalette(option->palette);
        drawPrimitive(arrow, &arrowOption, painter, widget);
    }

    // The arrow's palette, made once for each palette it comes from. The base style keeps its pictures of arrows in
    // the pixmap cache under the palette's cache key, and a palette changed afresh at each paint has a new key every
    // time: each opening of a window would leave another picture there, until the cache is full (10 MB).
    const QPalette& ArrowPalette(const QPalette& palette) const {
        // The colour group is part of the key because color() below reads the current group: a
        // disabled control shares the cache key with an enabled one but needs another arrow
        // colour.
        const QPair<qint64, int> key(palette.cacheKey(), int(palette.currentColorGroup()));
        auto found = FArrowPalettes.constFind(key);
        if (found == FArrowPalettes.cend()) {
            // The program's windows have a handful of palettes; should they ever change, the old ones go.
            if (FArrowPalettes.size() >= 64)
                FArrowPalettes.clear();
            // setColor without a group writes to all groups, so the arrow gets this colour
            // whichever group the base style reads.
            QPalette arrowPalette = palette;
            arrowPalette.setColor(QPalette::ButtonText, palette.color(QPalette::ButtonText));
            found = FArrowPalettes.insert(key, arrowPalette);
        }
        // The reference points into the hash and holds only until the hash next changes, so
        // callers must copy it at once, as FlatButton does.
        return *found;
    }
    // Mutable because the drawing methods that fill it are const.
    mutable QHash<QPair<qint64, int>, QPalette> FArrowPalettes;

    // A box without a title is a separating line when it is about a line high, as on the old platform: the frame's
    // top edge sits half a line down. A titled box keeps its frame clear of the title.
    static void GroupBoxFrame(const QStyleOption* option, QPainter* painter, const QWidget* widget) {
        QRect rect = option->rect;
        const auto* box = qobject_cast<const QGroupBox*>(widget);
        const int lineHeight = option->fontMetrics.height();
        // A checkable box counts as titled even with empty text, since its check box takes up the
        // title line. With a line height of 16 the frame starts 19 pixels down for a titled box
        // and 8 for an untitled one.
        const int offset = box && (!box->title().isEmpty() || box->isCheckable()) ? lineHeight + 3 : lineHeight / 2;
        // The limit keeps at least two pixel rows. A box 10 high from y = 0 with an offset of 12
        // starts its frame at 8, not below its own bottom edge at 9.
        rect.setTop(qMin(rect.top() + offset, rect.bottom() - 1));
        Border(painter, rect, option->palette);
    }

    // The largest centred square: a 20 x 13 area gives side 13, moved 3 to the right.
    static QRect IndicatorSquare(const QRect& rect) {
        const int side = qMin(rect.width(), rect.height());
        return QRect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
    }

    static void CheckBoxIndicator(const QStyleOption* option, QPainter* painter) {
        const QRect box = IndicatorSquare(option->rect);
        const bool enabled = option->state & State_Enabled;
        painter->save();
        painter->fillRect(box, option->palette.brush(enabled ? QPalette::Base : QPalette::Window));
        Border(painter, box, option->palette);
        const QColor mark = option->palette.color(enabled ? QPalette::Text : QPalette::Mid);
        // The partly checked state is tested first and gets a grey block in place of the tick.
        if (option->state & State_NoChange) {
            painter->fillRect(box.adjusted(3, 3, -3, -3), option->palette.brush(QPalette::Mid));
        } else if (option->state & State_On) {
            const qreal s = box.width();
            QPen pen(mark, qMax<qreal>(1.5, s / 7.0));
            painter->setPen(pen);
            painter->setRenderHint(QPainter::Antialiasing, true);
            const QPointF o = box.topLeft();
            // The tick's points are fractions of the side, so it scales with the box. For side 13
            // it runs roughly from (2.9, 6.5) through (5.5, 9.1) to (10.1, 3.6).
            const QPointF points[] = {o + QPointF(s * 0.22, s * 0.50), o + QPointF(s * 0.42, s * 0.70),
                                      o + QPointF(s * 0.78, s * 0.28)};
            painter->drawPolyline(points, 3);
        }
        painter->restore();
    }

    static void RadioIndicator(const QStyleOption* option, QPainter* painter) {
        const QRect box = IndicatorSquare(option->rect);
        const bool enabled = option->state & State_Enabled;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(BorderColor(option->palette));
        painter->setBrush(option->palette.brush(enabled ? QPalette::Base : QPalette::Window));
        // Moving the outline in by half a pixel keeps the one-pixel antialiased line within the
        // box.
        painter->drawEllipse(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
        if (option->state & State_On) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(option->palette.color(enabled ? QPalette::Text : QPalette::Mid));
            // Insetting by 30 percent on each side leaves a dot 40 percent as wide as the box: 5.2
            // for a box of 13.
            const qreal inset = box.width() * 0.3;
            painter->drawEllipse(QRectF(box).adjusted(inset, inset, -inset, -inset));
        }
        painter->restore();
    }
};

// Becomes null by itself when the application object deletes the style, so a later application in
// the same process gets a new one from FlatStyle().
QPointer<TFlatLookStyle> TheFlatStyle;

TFlatLookStyle* FlatStyle() {
    if (!TheFlatStyle) {
        // A separate instance of the application's style is made by name. Passing
        // QApplication::style() itself would hand the proxy ownership of a style the application
        // is still using.
        QStyle* base = QStyleFactory::create(QApplication::style()->name());
        TheFlatStyle = new TFlatLookStyle(base);
        // Lives as long as the application; widgets never outlive it.
        TheFlatStyle->setParent(QCoreApplication::instance());
    }
    return TheFlatStyle;
}

// Controls that have a flat and a 3-D look; labels, buttons and plain containers look the same either way.
bool HasLook(const QWidget* widget) {
    // QLabel derives from QFrame, so it must be ruled out before the QFrame test below would
    // accept it. That same test also covers text edits, lists and trees.
    if (qobject_cast<const QLabel*>(widget))
        return false;
    return qobject_cast<const QFrame*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget) ||
           qobject_cast<const QGroupBox*>(widget);
}

void Render(QWidget* widget) {
    if (!HasLook(widget))
        return;
    // setStyle is called only on a real change, as it makes the widget polish itself again. A null
    // style brings back the application's, and it is set only where the flat style is in place, so
    // a style set by others stays.
    if (!Ctl3D(widget)) {
        if (widget->style() != FlatStyle())
            widget->setStyle(FlatStyle());
    } else if (TheFlatStyle && widget->style() == TheFlatStyle) {
        widget->setStyle(nullptr);
    }
    widget->update();
}

// Redraws a widget whose flag may have changed, and the descendants that follow it.
void Refresh(QWidget* widget) {
    // A style set on a widget does not pass to its children, so each one is visited.
    Render(widget);
    const QObjectList children = widget->children();
    for (QObject* child : children) {
        auto* control = qobject_cast<QWidget*>(child);
        // Child windows and controls with a value of their own are skipped with everything below
        // them, because the look of that subtree does not depend on this widget.
        if (control && !control->isWindow() && ParentCtl3D(control))
            Refresh(control);
    }
}

// Reads the widget's stored value alone, without asking its parent; Ctl3D() is the one that
// follows parents.
bool OwnCtl3D(const QWidget* widget) {
    const QVariant value = widget->property(Ctl3DProperty);
    return value.isValid() ? value.toBool() : true;
}

// Places a window at the centre of the screen the first time it is shown; later showings keep where it was left.
class TFirstShowCentring : public QObject {
public:
    explicit TFirstShowCentring(QWidget* form) : QObject(form) {
        // The form owns the filter, so both go together. The object name is how ApplyFormLook
        // recognises a form that already has one.
        setObjectName(QStringLiteral("FirstShowCentring"));
        form->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !FDone) {
            // A form shown embedded in another widget does not use up the one centring; it still
            // happens if the form is later shown as a window. The event is always passed on.
            if (auto* form = qobject_cast<QWidget*>(watched); form && form->isWindow()) {
                FDone = true;
                Centre(form);
            }
        }
        return false;
    }

private:
    static void Centre(QWidget* form) {
        // With several monitors, the one of the program's active window.
        QScreen* screen = nullptr;
        if (QWidget* active = QApplication::activeWindow(); active && active != form)
            screen = active->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        // With no screen at all, the form stays where it is.
        if (!screen)
            return;
        const QRect area = screen->geometry();
        const QSize outer = form->frameGeometry().size().expandedTo(form->size());
        // A form larger than the screen starts at the screen's top left corner, not beyond it. A
        // 400 x 300 form on a 1920 x 1080 screen gets offsets 760 and 390, to which the screen's
        // own origin is added.
        const int left = qMax(0, (area.width() - outer.width()) / 2);
        const int top = qMax(0, (area.height() - outer.height()) / 2);
        // move() also marks the position as chosen, so the dialog does not re-centre itself on later showings.
        form->move(area.x() + left, area.y() + top);
    }

    bool FDone = false;
};

}  // namespace

// Only stores the name and redraws nothing, so it has to be called before ApplyFormLook to have an
// effect there. An empty name brings back the name derived from the type.
void SetClassNameForLook(QWidget* widget, const char* className) {
    widget->setProperty(ClassNameProperty, QString::fromLatin1(className));
}

QString ClassNameForLook(const QWidget* widget) {
    const QString own = widget->property(ClassNameProperty).toString();
    if (!own.isEmpty())
        return own;
    // inherits() also accepts subclasses, so a QTreeWidget or QListWidget is named like its view.
    if (widget->inherits("QPlainTextEdit") || widget->inherits("QTextEdit"))
        return QStringLiteral("TMemo");
    if (widget->inherits("QTreeView"))
        return QStringLiteral("TListView");
    if (widget->inherits("QListView"))
        return QStringLiteral("TListBox");
    if (widget->inherits("QDateTimeEdit"))
        return QStringLiteral("TDateTimePicker");
    if (widget->inherits("QSpinBox"))
        return QStringLiteral("TCSpinEdit");
    if (widget->inherits("QLineEdit"))
        return QStringLiteral("TEdit");
    if (widget->inherits("QComboBox"))
        return QStringLiteral("TComboBox");
    if (widget->inherits("QCheckBox"))
        return QStringLiteral("TCheckBox");
    if (widget->inherits("QRadioButton"))
        return QStringLiteral("TRadioButton");
    if (widget->inherits("QGroupBox"))
        return QStringLiteral("TGroupBox");
    if (widget->inherits("QPushButton"))
        return QStringLiteral("TButton");
    if (widget->inherits("QToolButton"))
        return QStringLiteral("TSpeedButton");
    // The answer for a label depends on its content at this moment: it changes once a pixmap is
    // set.
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->pixmap().isNull() ? QStringLiteral("TLabel") : QStringLiteral("TImage");
    // An exact comparison, since many widgets derive from QFrame and must not be taken for panels.
    // All others fall through to their own C++ class name.
    if (widget->metaObject() == &QFrame::staticMetaObject)
        return QStringLiteral("TPanel");
    return QString::fromLatin1(widget->metaObject()->className());
}

// Climbs as long as the widget follows its parent, and reads the value where the climb stops: at a
// window, at a control with its own value or at the top. An edit that follows a group box set to
// false is flat. Null gives true.
bool Ctl3D(const QWidget* widget) {
    while (widget && !widget->isWindow() && ParentCtl3D(widget) && widget->parentWidget())
        widget = widget->parentWidget();
    return widget ? OwnCtl3D(widget) : true;
}

void SetCtl3D(QWidget* widget, bool value) {
    // Compares the effective value, so a control that already inherits the wanted look goes on
    // following its parent and is not tied to a value of its own.
    if (Ctl3D(widget) == value)
        return;
    // Both properties must be set before Refresh, because Render works out the look again through
    // Ctl3D().
    widget->setProperty(Ctl3DProperty, value);
    widget->setProperty(ParentCtl3DProperty, false);
    Refresh(widget);
}

bool ParentCtl3D(const QWidget* widget) {
    const QVariant value = widget->property(ParentCtl3DProperty);
    return value.isValid() ? value.toBool() : true;
}

void SetParentCtl3D(QWidget* widget, bool value) {
    if (ParentCtl3D(widget) == value)
        return;
    if (value) {
        // The control's own value remains stored but is ignored while it follows the parent. The
        // inherited look may differ, hence the redraw.
        widget->setProperty(ParentCtl3DProperty, true);
        Refresh(widget);
    } else {
        // Keeps the look it has now, as its own.
        widget->setProperty(Ctl3DProperty, Ctl3D(widget));
        // Must come after the line above: once this flag is false, Ctl3D() would return the old
        // stored value and not the inherited one. The look stays the same, so nothing is redrawn.
        widget->setProperty(ParentCtl3DProperty, false);
    }
}

// Does not create the style, so the result is null until some control has first turned flat.
QStyle* FlatLookStyle() {
    return TheFlatStyle;
}

// Call it when the form has its final size and its children exist, since later children are not
// visited. Calling it again is harmless to the centring, which is installed once.
void ApplyFormLook(QWidget* form) {
    if (!form)
        return;

    // The size is read once, before any limit is set, and then used as both minimum and maximum,
    // so the user cannot resize the form.
    const QSize size = form->size();
    form->setMaximumHeight(size.height());
    form->setMinimumHeight(size.height());
    form->setMinimumWidth(size.width());
    form->setMaximumWidth(size.width());

    // Looked up by name: the class has no meta-object of its own, so findChild<TFirstShowCentring*> would mis-cast.
    if (!form->findChild<QObject*>(QStringLiteral("FirstShowCentring"), Qt::FindDirectChildrenOnly))
        new TFirstShowCentring(form);

    // Only direct children get a flag here. Deeper controls follow their parent through Refresh
    // unless they have a value of their own.
    const QObjectList children = form->children();
    for (QObject* child : children) {
        auto* control = qobject_cast<QWidget*>(child);
        if (!control || control->isWindow())
            continue;
        try {
            if (FormLookControlHook)
                FormLookControlHook(control);
            const QString name = ClassNameForLook(control);
            // Every string contains the empty string, so without the first test a control with no
            // name would count as flat. Controls in neither list, such as a TComboBox, keep the
            // look they inherit.
            if (!name.isEmpty() && FlatClasses.contains(name))
                SetCtl3D(control, false);
            if (!name.isEmpty() && RaisedClasses.contains(name))
                SetCtl3D(control, true);
        } catch (const std::exception&) {
            // A control that cannot take the look keeps its own; the others still get theirs.
        }
    }
}

QLabel* MakeBand(QWidget* parent, const QString& name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    // A label does not paint its Window colour by default; without this the grey set below would
    // not show.
    label->setAutoFillBackground(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* MakeLimeLabel(QWidget* parent, const QString& name, const QString& text, const QRect& geometry, int pixelSize) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    QFont font(QStringLiteral("Arial"));
    // A size in pixels, not points, keeps the text in proportion to the fixed geometry whatever
    // the screen's resolution.
    font.setPixelSize(pixelSize);
    font.setBold(true);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 255, 0));
    label->setPalette(pal);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}
