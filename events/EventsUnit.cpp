#include "events/EventsUnit.h"

#include "events/core/EventStore.h"
#include "platform/Accessibility.h"
#include "platform/core/Platform.h"
#include "platform/core/RegionalFormat.h"
#include "ui/Artwork.h"
#include "ui/Vclutils.h"
#include "ui/core/AppFolder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <QtMath>
#include <algorithm>
#include <utility>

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

// The list is the reminders': an item's texts only follow it.
void TEventItem::setData(int column, int role, const QVariant& value) {
    if ((role == Qt::DisplayRole || role == Qt::EditRole) && column >= 0 && column < EventFieldCount)
        return;
    QTreeWidgetItem::setData(column, role, value);
}

void TEventItem::Show(const TEventEntry& entry) {
    bool changed = false;
    for (int f = 0; f < EventFieldCount; ++f) {
        if (FText[f] != entry.Field(TEventField(f))) {
            FText[f] = entry.Field(TEventField(f));
            changed = true;
        }
    }
    if (changed)
        emitDataChanged();
}

// ---- TfrmEvents

namespace {

// The details panel's width in the design; the list part takes the rest of the window's 592.
constexpr int DetailsWidth = 143;

// A picture button, reached by Tab but not focused by a click; a flat one shows its frame only under the pointer.
QToolButton* MakeSpeedButton(QWidget* parent, const QString& name, const QString& hint, const QString& glyph, int size,
                             int glyphSize, bool flat) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    SetClassNameForLook(button, "TSpeedButton");
    button->setAutoRaise(flat);
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    button->setFocusPolicy(Qt::TabFocus);
    if (!glyph.isEmpty()) {
        button->setIcon(QIcon(GlyphImage(glyph, glyphSize)));
        button->setIconSize(QSize(glyphSize, glyphSize));
    }
    button->setFixedSize(size, size);
    return button;
}

// The description box: Enter goes to the window, as in a one-line box, instead of starting a new line.
class TDescriptionMemo : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->ignore();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

// Grid lines for the report view: every cell gets a line along its right and bottom edges.
class TGridLinesDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QRect r = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(GridColor(option.palette));
        painter->drawLine(r.right(), r.top(), r.right(), r.bottom());
        painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 1);
    }

    static QColor GridColor(const QPalette& palette) {
        return palette.color(QPalette::Active, QPalette::Window).darker(112);
    }
};

// A window that counts as a form of the program: a dialog window of ours or the main window, not a message box,
// file dialog or menu.
QWidget* ProgramForm(QWindow* window) {
    if (!window)
        return nullptr;
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget* top : tops) {
        if (top->windowHandle() == window)
            return qobject_cast<TForm*>(top) || qobject_cast<QMainWindow*>(top) ? top : nullptr;
    }
    return nullptr;
}


// A click into a picker's field selects that field, so that digits typed next replace it, as the old platform's
// pickers did; Qt only places the cursor there, and typing into the middle of a full field is refused.
class TFieldClickSelector : public QObject {
public:
    explicit TFieldClickSelector(QDateTimeEdit* picker) : QObject(picker), FPicker(picker) {
        if (QLineEdit* edit = picker->findChild<QLineEdit*>())
            edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // After the editor has moved its cursor to the click.
            QTimer::singleShot(0, FPicker, [picker = FPicker] {
                if (picker->hasFocus() && picker->currentSection() != QDateTimeEdit::NoSection)
                    picker->setSelectedSection(picker->currentSection());
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QDateTimeEdit* FPicker;
};
}  // namespace

QStringList SoundFileNames(const QString& folder) {
    // The ending is matched without regard to case; without QDir::Hidden and QDir::System, dot files and special
    // files stay out. The listing order of the old platform's file system was by name; we sort so that it is
    // the same everywhere. A plain suffix test rather than a name filter: QDir's wildcards compile a regular
    // expression engine into the idle program for this one list.
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    QStringList names = dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    names.removeIf([](const QString& name) { return !name.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive); });
    return names;
}

QStringList SoundFileNames(const QStringList& folders) {
    QStringList names;
    for (const QString& folder : folders)
        names += SoundFileNames(folder);
    names.sort(Qt::CaseInsensitive);
    names.removeDuplicates();
    return names;
}

TfrmEvents::TfrmEvents(TReminders* reminders, QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("frmEvents"));
    frmEvents = this;
    if (!reminders) {
        FOwnReminders = std::make_unique<TReminders>();
        reminders = FOwnReminders.get();
    }
    FReminders = reminders;
    // No cancel button: the window is left by "Close window" or its close box, never by Esc.
    EscapeCloses = false;
    BuildLayout();
    FollowReminders();

    Wire(SpeedButton3, &QToolButton::clicked, this, [this] { BitBtn1Click(SpeedButton3); });
    Wire(SpeedButton4, &QToolButton::clicked, this, [this] { BitBtn2Click(SpeedButton4); });
    Wire(SpeedButton5, &QToolButton::clicked, this, [this] { BitBtn3Click(SpeedButton5); });
    Wire(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(SpeedButton1); });
    Wire(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(SpeedButton2); });
    Wire(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(BitBtn4); });
    Wire(lvEvents, &QTreeWidget::itemSelectionChanged, this, [this] { lvEventsSelectItem(lvEvents); });
    Wire(tmHotTrack, &QTimer::timeout, this, [this] { tmHotTrackTimer(tmHotTrack); });
    connect(lvEvents, &QTreeWidget::itemEntered, this, [this](QTreeWidgetItem* item, int) {
        FHotItem = EventHandle(lvEvents->indexOfTopLevelItem(item));
        tmHotTrack->start();
    });
    connect(lvEvents, &QAbstractItemView::viewportEntered, this, [this] {
        FHotItem = QPersistentModelIndex();
        tmHotTrack->stop();
    });
    lvEvents->viewport()->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TfrmEvents::FocusWindowChanged);

    GuardedCall([this] { FormCreate(this); });
}

TfrmEvents::~TfrmEvents() {
    QObject::disconnect(FReminders, nullptr, this, nullptr);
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

    BuildButtons();
    left->addWidget(pnlButtons);

    lvEvents = new QTreeWidget(this);
    lvEvents->setObjectName(QStringLiteral("lvEvents"));
    SetClassNameForLook(lvEvents, "TListView");
    lvEvents->setColumnCount(EventFieldCount);
    lvEvents->setHeaderLabels({QStringLiteral("Description"), QStringLiteral("Time"), QStringLiteral("Type"),
                               QStringLiteral("Execute file"), QStringLiteral("TypeID")});
    // "Type" keeps the old platform's default column width, so the four columns fit the list without scrolling.
    lvEvents->header()->setStretchLastSection(false);
    lvEvents->setColumnWidth(0, 150);
    lvEvents->setColumnWidth(1, 145);
    lvEvents->setColumnWidth(2, 50);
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
    lvEvents->setItemDelegate(new TGridLinesDelegate(lvEvents));
    // The selection stays as visible as it is while the list has the focus.
    QPalette listPalette = lvEvents->palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        listPalette.setColor(QPalette::Inactive, role, listPalette.color(QPalette::Active, role));
    lvEvents->setPalette(listPalette);
    lvEvents->setMouseTracking(true);
    lvEvents->setAccessibleName(QStringLiteral("Events"));
    // The type code is the store's business, not the user's.
    ExposeVisibleColumnsOnly(lvEvents);
    left->addWidget(lvEvents, 1);
    auto* deleteKey = new QShortcut(QKeySequence(Qt::Key_Delete), lvEvents);
    deleteKey->setContext(Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, SpeedButton5, &QToolButton::animateClick);

    tmHotTrack = new QTimer(this);
    tmHotTrack->setObjectName(QStringLiteral("tmHotTrack"));
    tmHotTrack->setSingleShot(true);
    tmHotTrack->setInterval(lvEvents->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, lvEvents));

    BuildDetails();
    outer->addWidget(pnlDetails);

    OpenDialog1 = nullptr;  // made at the first Browse
}

void TfrmEvents::BuildButtons() {
    pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    SetClassNameForLook(pnlButtons, "TPanel");
    pnlButtons->setFixedHeight(44);
    auto* buttonRow = new QHBoxLayout(pnlButtons);
    buttonRow->setContentsMargins(2, 2, 2, 2);
    buttonRow->setSpacing(2);
    SpeedButton3 = MakeSpeedButton(pnlButtons, QStringLiteral("SpeedButton3"), QStringLiteral("Add event"),
                                   QStringLiteral("add"), 40, 32, true);
    SpeedButton4 = MakeSpeedButton(pnlButtons, QStringLiteral("SpeedButton4"), QStringLiteral("Change event"),
                                   QStringLiteral("change"), 40, 32, true);
    SpeedButton5 = MakeSpeedButton(pnlButtons, QStringLiteral("SpeedButton5"), QStringLiteral("Delete event"),
                                   QStringLiteral("delete"), 40, 32, true);
    buttonRow->addWidget(SpeedButton3);
    buttonRow->addWidget(SpeedButton4);
    buttonRow->addWidget(SpeedButton5);
    buttonRow->addStretch(1);
    // Keys of their own: Insert adds, Ctrl+Enter changes, Delete in the list deletes.
    SpeedButton3->setShortcut(QKeySequence(Qt::Key_Insert));
    SpeedButton4->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    auto* changeOnKeypad = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Enter), this);
    connect(changeOnKeypad, &QShortcut::activated, SpeedButton4, &QToolButton::animateClick);
}

void TfrmEvents::BuildDetails() {
    pnlDetails = new QFrame(this);
    pnlDetails->setObjectName(QStringLiteral("pnlDetails"));
    pnlDetails->setFrameShape(QFrame::StyledPanel);
    pnlDetails->setFixedWidth(DetailsWidth);
    pnlDetails->setMinimumHeight(180);

    auto* column = new QVBoxLayout(pnlDetails);
    column->setContentsMargins(3, 2, 3, 3);
    column->setSpacing(0);
    const int gap = 4;

    lblEventInfo = new QLabel(QStringLiteral("Event info"), pnlDetails);
    lblEventInfo->setObjectName(QStringLiteral("lblEventInfo"));
    lblEventInfo->setAlignment(Qt::AlignCenter);
    QFont bold = lblEventInfo->font();
    bold.setBold(true);
    lblEventInfo->setFont(bold);
    column->addWidget(lblEventInfo);
    column->addSpacing(2);
    // The boxes' titles: grey bands one line high.
    const auto band = [this, column](const QString& name, const QString& text) {
        QLabel* label = MakeBand(pnlDetails, name, text);
        label->setFixedHeight(QFontMetrics(label->font()).height() + 2);
        column->addWidget(label);
        return label;
    };

    Label1 = band(QStringLiteral("Label1"), QStringLiteral("Event Description:"));
    memoDetails = new TDescriptionMemo(pnlDetails);
    memoDetails->setObjectName(QStringLiteral("memoDetails"));
    memoDetails->setTabChangesFocus(true);
    Label1->setBuddy(memoDetails);
    // Room for two lines of the description, without a scroll bar, in whatever font the desktop gives it. The box
    // lays its lines out at fractional heights and wants a few pixels below the last one.
    const int twoLines = qCeil(2 * QFontMetricsF(memoDetails->font()).lineSpacing());
    memoDetails->setMinimumHeight(twoLines + 2 * qCeil(memoDetails->document()->documentMargin()) +
                                  2 * memoDetails->frameWidth() + 3);
    column->addWidget(memoDetails, 1);
    column->addSpacing(gap);

    Label2 = band(QStringLiteral("Label2"), QStringLiteral("Time of alarm:"));
    DateTimePicker2 = new QTimeEdit(pnlDetails);
    DateTimePicker2->setObjectName(QStringLiteral("DateTimePicker2"));
    Label2->setBuddy(DateTimePicker2);
    DateTimePicker2->setAccessibleName(QStringLiteral("Time of alarm"));
    column->addWidget(DateTimePicker2);
    DateTimePicker1 = new QDateEdit(pnlDetails);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setAccessibleName(QStringLiteral("Date of alarm"));
    // The old platform's pickers span these years; every date the store can hold fits.
    DateTimePicker1->setDateRange(QDate(1601, 1, 1), QDate(9999, 12, 31));
    column->addWidget(DateTimePicker1);
    column->addSpacing(gap);
    new TFieldClickSelector(DateTimePicker2);
    new TFieldClickSelector(DateTimePicker1);

    Label3 = band(QStringLiteral("Label3"), QStringLiteral("Type:"));
    cmbType = new QComboBox(pnlDetails);
    cmbType->setObjectName(QStringLiteral("cmbType"));
    Label3->setBuddy(cmbType);
    cmbType->setAccessibleName(QStringLiteral("Type"));
    cmbType->view()->setAccessibleName(QStringLiteral("Type"));
    for (int code = EventCode::Once; code <= EventCode::Disabled; ++code)
        cmbType->addItem(EventTypeText(code));
    column->addWidget(cmbType);
    column->addSpacing(gap);

    Label4 = band(QStringLiteral("Label4"), QStringLiteral("Execute file"));
    auto* fileRow = new QHBoxLayout;
    fileRow->setContentsMargins(0, 0, 0, 0);
    fileRow->setSpacing(2);
    Edit1 = new QComboBox(pnlDetails);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEditable(true);
    // The box is a text box with suggestions: Enter neither adds the text to the list nor swaps it for a listed
    // name that differs only in case.
    Edit1->setInsertPolicy(QComboBox::NoInsert);
    Edit1->completer()->setCaseSensitivity(Qt::CaseSensitive);
    Edit1->setMinimumContentsLength(4);
    Edit1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Label4->setBuddy(Edit1);
    Edit1->setAccessibleName(QStringLiteral("Execute file"));
    Edit1->lineEdit()->setAccessibleName(QStringLiteral("Execute file"));
    Edit1->view()->setAccessibleName(QStringLiteral("Sound files"));
    fileRow->addWidget(Edit1, 1);
    const int rowHeight = Edit1->sizeHint().height();
    SpeedButton2 = MakeSpeedButton(pnlDetails, QStringLiteral("SpeedButton2"), QStringLiteral("Play file"),
                                   QStringLiteral("play"), rowHeight, 16, false);
    fileRow->addWidget(SpeedButton2);
    column->addLayout(fileRow);
    auto* browseRow = new QHBoxLayout;
    browseRow->setContentsMargins(0, 2, 0, 0);
    browseRow->addStretch(1);
    SpeedButton1 = MakeSpeedButton(pnlDetails, QStringLiteral("SpeedButton1"), QStringLiteral("Browse"), QString(),
                                   rowHeight, 16, false);
    SpeedButton1->setText(QStringLiteral("..."));
    SpeedButton1->setFixedWidth(2 * rowHeight);
    browseRow->addWidget(SpeedButton1);
    column->addLayout(browseRow);

    Bevel1 = new QFrame(pnlDetails);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    SetClassNameForLook(Bevel1, "TBevel");
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setFixedHeight(8);
    column->addWidget(Bevel1);

    auto* closeRow = new QHBoxLayout;
    closeRow->setContentsMargins(0, 0, 0, 0);
    closeRow->addStretch(1);
    BitBtn4 = new QPushButton(pnlDetails);
    BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
    SetClassNameForLook(BitBtn4, "TBitBtn");
    BitBtn4->setToolTip(QStringLiteral("Close window"));
    BitBtn4->setAccessibleName(QStringLiteral("Close window"));
    BitBtn4->setIcon(QIcon(GlyphImage(QStringLiteral("close"))));
    BitBtn4->setFixedSize(40, 30);
    // Not a default button: Enter in the boxes must not save and close.
    BitBtn4->setAutoDefault(false);
    BitBtn4->setDefault(false);
    closeRow->addWidget(BitBtn4);
    column->addLayout(closeRow);

    SetPickerFormats();
}

// The design's sizes fit the old platform's small dialog font. A desktop font that is taller or wider (Noto Sans, a
// larger point size) gets the room the controls need, measured in the look just applied, rather than squeezing them
// over one another: the details panel grows, the list part keeps its width, and the window stays fixed at the size
// that makes.
void TfrmEvents::FitToFont() {
    const int panelWidth = std::max(DetailsWidth, pnlDetails->minimumSizeHint().width());
    pnlDetails->setFixedWidth(panelWidth);
    pnlDetails->setMinimumHeight(std::max(180, pnlDetails->minimumSizeHint().height()));
    const QSize needed = QSize(width() + panelWidth - DetailsWidth, height()).expandedTo(minimumSizeHint());
    if (needed != size())
        setFixedSize(needed);
}

void TfrmEvents::SetPickerFormats() {
    // Setting a format rewrites the field's text: a time half typed would be lost.
    const TFormatSettings& settings = FormatSettings();
    if (DateTimePicker2->displayFormat() != settings.LongTimeFormat)
        DateTimePicker2->setDisplayFormat(settings.LongTimeFormat);
    if (DateTimePicker1->displayFormat() != settings.ShortDateFormat)
        DateTimePicker1->setDisplayFormat(settings.ShortDateFormat);
}

void TfrmEvents::FormCreate(QObject*) {
    ApplyFormLook(this);
    FitToFont();
    if (!FNeedLoad)
        return;
    FNeedLoad = false;
    LoadEvents();
    FillSoundNames();
}

// ---- The editor

QString TfrmEvents::SoundsFolder() const {
    return SoundFolders().constFirst();
}

QString TfrmEvents::SoundPath(const QString& name) const {
    const QStringList folders = SoundFolders();
    for (const QString& folder : folders) {
        if (QFileInfo(folder + name).isFile())
            return folder + name;
    }
    return folders.constFirst() + name;
}

void TfrmEvents::FillSoundNames() {
    const QString text = Edit1->currentText();
    Edit1->clear();
    Edit1->addItems(SoundFileNames(SoundFolders()));
    // Filling the list must not put its first name into the box.
    Edit1->setCurrentIndex(-1);
    Edit1->setEditText(text);
}

void TfrmEvents::SetPickers(TDateTime value) {
    QDate date;
    QTime time;
    SplitDateTime(value, date, time);
    DateTimePicker1->setDate(date);
    DateTimePicker2->setTime(time);
}

// Like the old platform's form activation: it counts at an opening and when the focus comes from another of the
// program's windows, not on a return from another program or from a message or file dialog.
void TfrmEvents::FocusWindowChanged(QWindow* window) {
    QWidget* form = ProgramForm(window);
    if (form && form != this)
        FFocusedForm = form;
}

void TfrmEvents::changeEvent(QEvent* event) {
    TForm::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (FFocusedForm != this) {
            FFocusedForm = this;
            GuardedCall([this] { FormActivate(this); });
        }
        FResumeEditing = false;
    }
}

void TfrmEvents::closeEvent(QCloseEvent* event) {
    TForm::closeEvent(event);
    // The user closed it (close box): the next opening starts afresh.
    if (event->isAccepted())
        FResumeEditing = false;
}

// An opening activates the window, whatever had the focus before.
void TfrmEvents::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    if (!event->spontaneous()) {
        FFocusedForm = this;
        GuardedCall([this] { FormActivate(this); });
    }
}

// An entry the pointer rested on as the window closed must not be selected, and fill the panel, behind the user's back.
// A hide the user did not ask for (a reminder's save, the tray) leaves the panel to the next opening as it is.
void TfrmEvents::hideEvent(QHideEvent* event) {
    TForm::hideEvent(event);
    FHotItem = QPersistentModelIndex();
    tmHotTrack->stop();
    FResumeEditing = true;
}

bool TfrmEvents::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lvEvents->viewport() && event->type() == QEvent::Leave) {
        FHotItem = QPersistentModelIndex();
        tmHotTrack->stop();
    }
    return TForm::eventFilter(watched, event);
}

void TfrmEvents::FormActivate(QObject*) {
    SetPickerFormats();
    // Closed under the user (a reminder's save, the program going to the tray), the window carries on with what they
    // had typed and picked until it is active again. Pickers still at the last opening's moment were not picked, and
    // show the current one.
    // The panel starts afresh: no entry stays selected whose fields it does not show.
    if (!FResumeEditing)
        lvEvents->selectionModel()->clear();
    if (!FResumeEditing || EncodeDateTime(DateTimePicker1->date(), DateTimePicker2->time()) == FOpeningMoment) {
        SetPickers(Now());
        FOpeningMoment = EncodeDateTime(DateTimePicker1->date(), DateTimePicker2->time());
    }
    if (!FResumeEditing)
        cmbType->setCurrentIndex(EventCode::Once);
}

void TfrmEvents::tmHotTrackTimer(QObject*) {
    const int index = EventIndexOf(FHotItem);
    if (index < 0 || !lvEvents->isEnabled())
        return;
    QTreeWidgetItem* item = lvEvents->topLevelItem(index);
    if (!item->isSelected())
        lvEvents->setCurrentItem(item);
}

void TfrmEvents::lvEventsSelectItem(QObject*) {
    const int index = SelectedEvent();
    if (index < 0)
        return;
    const TEventEntry entry = Event(index);
    memoDetails->setPlainText(entry.Description);
    Edit1->setEditText(entry.FileName);
    // Raises for a Time that does not parse; the boxes above are filled already.
    const TDateTime due = StrToDateTime(entry.Time);
    SetPickers(due);
    const int type = cmbType->findText(entry.Type, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (type >= 0)
        cmbType->setCurrentIndex(type);
}

TEventEntry TfrmEvents::EntryFromPanel() const {
    const TDateTime due = EncodeDateTime(DateTimePicker1->date(), DateTimePicker2->time());
    TEventEntry entry;
    entry.Description = memoDetails->toPlainText();
    // Both parts always, midnight included.
    entry.Time = DateToStr(due) + QLatin1Char(' ') + TimeToStr(due);
    entry.Type = cmbType->currentText();
    entry.TypeID = QString::number(cmbType->currentIndex());
    entry.FileName = Edit1->currentText();
    return entry;
}

void TfrmEvents::ResolveSoundFile() {
    for (int i = 0; i < Edit1->count(); ++i) {
        if (Edit1->itemText(i) == Edit1->currentText())
            Edit1->setEditText(SoundPath(Edit1->currentText()));
    }
}

void TfrmEvents::BitBtn1Click(QObject*) {
    ResolveSoundFile();
    AppendEvent(EntryFromPanel());
}

void TfrmEvents::BitBtn2Click(QObject*) {
    ResolveSoundFile();
    const int index = SelectedEvent();
    if (index < 0)
        return;
    SetEvent(index, EntryFromPanel());
}

void TfrmEvents::BitBtn3Click(QObject*) {
    const int index = SelectedEvent();
    if (index >= 0)
        DeleteEvent(index);
}

void TfrmEvents::BitBtn4Click(QObject*) {
    SaveEvents();
    // The user closed it: the next opening starts afresh.
    FResumeEditing = false;
}

void TfrmEvents::SpeedButton1Click(QObject*) {
    if (!OpenDialog1) {
        // Made on first use: the dialog's folder model is not needed before.
        OpenDialog1 = new QFileDialog(this, QStringLiteral("Open"));
        OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
        OpenDialog1->setFileMode(QFileDialog::ExistingFile);
        OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    }
    FBrowsing = true;
    const auto closeLater = qScopeGuard([this] {
        FBrowsing = false;
        if (std::exchange(FCloseAfterBrowse, false))
            Close();
    });
    if (OpenDialog1->exec() != QDialog::Accepted)
        return;
    const QStringList files = OpenDialog1->selectedFiles();
    if (!files.isEmpty())
        Edit1->setEditText(files.first());
}

void TfrmEvents::SpeedButton2Click(QObject*) {
    // A text that names a file already (a browsed file, an entry's stored path) plays as it is; a bare name is
    // looked for in the Sounds folder.
    const QString text = Edit1->currentText();
    const QFileInfo named(text);
    const QString path = !text.isEmpty() && named.exists() && !named.isDir() ? text : SoundPath(text);
    if (!PlaySoundFile(path))
        ShellOpen(path);
}

// ---- The list and its store

QString TfrmEvents::StorePath() const {
    return FReminders->StorePath();
}

void TfrmEvents::LoadEvents() {
    FReminders->Load(Now());
}

// The list view shows the reminders' list, position for position, whoever changes it: the editor, the notification
// or the tick.
void TfrmEvents::FollowReminders() {
    connect(FReminders, &TReminders::EntryInserted, this,
            [this](int index) { lvEvents->insertTopLevelItem(index, new TEventItem(FReminders->Entry(index))); });
    connect(FReminders, &TReminders::EntryRemoved, this, &TfrmEvents::EntryRemoved);
    connect(FReminders, &TReminders::EntryChanged, this, [this](int index) {
        if (auto* item = static_cast<TEventItem*>(lvEvents->topLevelItem(index)))
            item->Show(FReminders->Entry(index));
    });
    connect(FReminders, &TReminders::ListReset, this, &TfrmEvents::ShowAllEntries);
    // A firing's save closes the window, as the close button's does; while the user picks a file, once the pick is in
    // the file box (closing the window would close the file dialog and lose it).
    connect(FReminders, &TReminders::SavedByTick, this, [this] {
        if (FBrowsing)
            FCloseAfterBrowse = true;
        else
            Close();
    });
    ShowAllEntries();
}

void TfrmEvents::ShowAllEntries() {
    // One insertion instead of one per entry.
    lvEvents->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(FReminders->Count());
    for (int i = 0; i < FReminders->Count(); ++i)
        items.append(new TEventItem(FReminders->Entry(i)));
    lvEvents->addTopLevelItems(items);
}

void TfrmEvents::EntryRemoved(int index) {
    // A list view of the old platform selects nothing in place of a removed selected entry; the view would select
    // its neighbour, and the editor would load it.
    if (lvEvents->currentIndex().row() == index && !lvEvents->currentIndex().parent().isValid())
        lvEvents->selectionModel()->clearCurrentIndex();
    delete lvEvents->takeTopLevelItem(index);
}

void TfrmEvents::WriteEvents() {
    FReminders->Write();
}

void TfrmEvents::SaveEvents() {
    WriteEvents();
    Close();
}

int TfrmEvents::EventCount() const {
    return FReminders->Count();
}

TEventEntry TfrmEvents::Event(int index) const {
    return FReminders->Entry(index);
}

const QString& TfrmEvents::EventField(int index, TEventField field) const {
    return FReminders->Field(index, field);
}

void TfrmEvents::SetEventField(int index, TEventField field, const QString& value) {
    FReminders->SetField(index, field, value);
}

void TfrmEvents::SetEvent(int index, const TEventEntry& entry) {
    FReminders->SetEntry(index, entry);
}

void TfrmEvents::AppendEvent(const TEventEntry& entry) {
    FReminders->Append(entry);
}

void TfrmEvents::DeleteEvent(int index) {
    FReminders->Delete(index);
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
