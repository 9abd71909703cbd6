/*
 * Records a variable's value and whether it was set, changes it, and undoes that on destruction,
 * so nested guards must end in reverse order.
 */
#include "tests/support/ScopedEnvVariable.h"

#include <QtGlobal>
#include <ctime>

ScopedEnvVariable::ScopedEnvVariable(const char* name, const QByteArray& value)
    : FName(name), FOld(qgetenv(name)), FHad(qEnvironmentVariableIsSet(name)) {
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

ScopedEnvVariable::~ScopedEnvVariable() {
    if (FHad)
        qputenv(FName, FOld);
    else
        qunsetenv(FName);
}

ScopedZone::ScopedZone(const QByteArray& zone) {
    FZone.emplace("TZ", zone);
    tzset();
}

ScopedZone::~ScopedZone() {
    // TZ must be back before tzset() reads it.
    FZone.reset();
    tzset();
}
