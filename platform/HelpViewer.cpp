#include "platform/HelpViewer.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace {
QPointer<QWidget> HelpWindow;
QPointer<QTextBrowser> HelpBrowser;

QString MissingFileHtml(const QString& helpFile) {
    return QStringLiteral("<h2>Help is not available</h2><p>The help file <code>%1</code> was not found.</p>")
        .arg(helpFile.toHtmlEscaped());
}
// The designed size where the screen has room for it, smaller where not, and the whole window (frame too) on the
// screen of the program's active window.
void FitOnScreen(QWidget* window) {
    const QWidget* active = QApplication::activeWindow();
    const QScreen* screen = active && active->screen() ? active->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Room for a window manager's frame, which is not known before the window is shown.
    const QSize frame(16, 48);
    const QSize size = QSize(640, 520).boundedTo(area.size() - frame);
    window->resize(size);
    window->move(area.x() + (area.width() - size.width() - frame.width()) / 2,
                 area.y() + (area.height() - size.height() - frame.height()) / 2);
}
}  // namespace

void ShowHelpWindow(const QString& helpFile, int context) {
    // While a modal window runs, the help window must belong to it, or it would take no input.
    QWidget* owner = QApplication::activeModalWidget();
    if (!HelpWindow || HelpWindow->parentWidget() != owner) {
        delete HelpWindow;
        HelpWindow = new QWidget(owner, Qt::Window);
        HelpWindow->setAttribute(Qt::WA_DeleteOnClose);
        HelpWindow->setWindowTitle(QStringLiteral("MyHoravel Help"));
        HelpBrowser = new QTextBrowser(HelpWindow);
        HelpBrowser->setObjectName(QStringLiteral("HelpBrowser"));
        HelpBrowser->setAccessibleName(QStringLiteral("Help"));
        // Links to other sites stay out of the help window.
        HelpBrowser->setOpenExternalLinks(false);
        auto* layout = new QVBoxLayout(HelpWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(HelpBrowser);
        // Esc closes the help as it closes the program's other windows.
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), HelpWindow);
        escape->setContext(Qt::WindowShortcut);
        QObject::connect(escape, &QShortcut::activated, HelpWindow, &QWidget::close);
        FitOnScreen(HelpWindow);
    }
    if (QFileInfo(helpFile).isFile()) {
        // The file is HTML whatever its extension.
        QFile file(helpFile);
        if (file.open(QIODevice::ReadOnly)) {
            HelpBrowser->document()->setBaseUrl(QUrl::fromLocalFile(helpFile));
            HelpBrowser->setHtml(QString::fromUtf8(file.readAll()));
        } else {
            HelpBrowser->setHtml(MissingFileHtml(helpFile));
        }
        // The anchor can only be found once the page is laid out.
        const QString anchor = QStringLiteral("context-%1").arg(context);
        QTimer::singleShot(0, HelpBrowser, [anchor] {
            if (HelpBrowser)
                HelpBrowser->scrollToAnchor(anchor);
        });
        HelpBrowser->setProperty("Anchor", anchor);
    } else {
        HelpBrowser->setHtml(MissingFileHtml(helpFile));
    }
    HelpWindow->show();
    HelpWindow->raise();
    HelpWindow->activateWindow();
}

QWidget* HelpWindowShown() { return HelpWindow; }
