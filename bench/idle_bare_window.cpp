// The yardstick for the idle cost: a bare Qt window whose label a 250 ms timer refreshes.
#include "bench/BareWindow.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label;
    QTimer timer;
    ShowBareWindow(label, timer);
    return app.exec();
}
