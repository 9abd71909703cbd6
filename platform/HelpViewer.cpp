#include "platform/HelpViewer.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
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
}  // namespace

void ShowHelpWindow(const QString& helpFile, int context) {
    // While a modal window runs, the help window must belong to it, or it would take no input.
    QWidget* owner = QApplication::activeModalWidget();
    if (!HelpWindow || HelpWindow->parentWidget() != owner) {
        delete HelpWindow;
        HelpWindow = new QWidget(owner, Qt::Window);
        HelpWindow->setAttribute(Qt::WA_DeleteOnClose);
        HelpWindow->setWindowTitle(QStringLiteral("MyHoravel Help"));
        HelpWindow->resize(640, 520);
        HelpBrowser = new QTextBrowser(HelpWindow);
        HelpBrowser->setObjectName(QStringLiteral("HelpBrowser"));
        // Links to other sites stay out of the help window.
        HelpBrowser->setOpenExternalLinks(false);
        auto* layout = new QVBoxLayout(HelpWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(HelpBrowser);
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
