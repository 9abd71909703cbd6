#pragma once

#include <QByteArray>
#include <optional>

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

// A POSIX time zone (TZ) in force for a scope; the C library is told at both ends.
class ScopedZone {
public:
    explicit ScopedZone(const QByteArray& zone);
    ~ScopedZone();
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::optional<ScopedEnvVariable> FZone;
};
