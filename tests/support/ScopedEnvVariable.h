#pragma once

#include <QByteArray>

// Sets or removes an environment variable for a scope.
class ScopedEnvVariable {
public:
    ScopedEnvVariable(const char* name, const QByteArray& value);  // a null value removes the variable
    ~ScopedEnvVariable();
    ScopedEnvVariable(const ScopedEnvVariable&) = delete;
    ScopedEnvVariable& operator=(const ScopedEnvVariable&) = delete;

private:
    const char* FName;
    QByteArray FOld;
    bool FHad;
};
