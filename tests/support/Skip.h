#pragma once

#include <QByteArray>
#include <QString>
#include <QTest>
#include <QtGlobal>

// Skips a test that cannot run here (a tool, a service or a right it needs is missing), naming what is missing. Under
// CI (CI=true) the suite must run whole: there the test fails instead, with the same reason.
#define MYH_SKIP(reason)                                                                   \
    do {                                                                                   \
        const QByteArray myhSkipReason = QString(reason).toUtf8();                         \
        if (qEnvironmentVariable("CI") == QLatin1String("true"))                           \
            QFAIL(("CI=true, nothing may be skipped: " + myhSkipReason).constData());      \
        QSKIP(myhSkipReason.constData());                                                  \
    } while (false)
