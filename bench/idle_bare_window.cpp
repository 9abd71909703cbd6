// The yardstick for the idle cost: a bare Qt window whose label a 250 ms timer refreshes.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label;
    label.setWindowTitle(QStringLiteral("bare"));
    label.resize(200, 50);
    label.show();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &label, [&label] {
        label.setText(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")));
    });
    timer.start(250);
    return app.exec();
}
