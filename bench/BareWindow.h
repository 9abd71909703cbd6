#pragma once

#include <QDateTime>
#include <QLabel>
#include <QTimer>

// The yardstick of the idle measurements: a label window whose text a 250 ms timer refreshes.
inline void ShowBareWindow(QLabel& label, QTimer& timer) {
    label.setWindowTitle(QStringLiteral("bare"));
    label.resize(200, 50);
    label.show();
    QObject::connect(&timer, &QTimer::timeout, &label,
                     [&label] { label.setText(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"))); });
    timer.start(250);
}
