#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken promise of the code under test. Under libFuzzer it aborts, so that the input is kept as a finding; the
// replay test installs a handler that raises instead.
using TFuzzCheckFailed = void (*)(const char* condition, const char* file, int line);
extern TFuzzCheckFailed FuzzCheckFailed;

#define FUZZ_CHECK(condition)                                \
    do {                                                     \
        if (!(condition))                                    \
            FuzzCheckFailed(#condition, __FILE__, __LINE__); \
    } while (0)

// The targets, callable without libFuzzer: the replay test runs the seeds and the findings through them.
int FuzzIniFile(const uint8_t* data, size_t size);
int FuzzRegistry(const uint8_t* data, size_t size);
int FuzzServerList(const uint8_t* data, size_t size);
int FuzzDateTime(const uint8_t* data, size_t size);

// Each target's file defines libFuzzer's entry, unless MYH_FUZZ_NO_ENTRY is set.
#ifdef MYH_FUZZ_NO_ENTRY
#define MYH_FUZZ_ENTRY(function)
#else
#define MYH_FUZZ_ENTRY(function)                                              \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
        return function(data, size);                                          \
    }
#endif

// A folder of this process's own for the files the readers are given (in memory where possible); removed at exit.
const QString& FuzzFolder();

// Replaces the file with exactly these bytes (creating its folder).
void WriteFuzzFile(const QString& path, const QByteArray& bytes);

QByteArray FuzzInput(const uint8_t* data, size_t size);

// Texts between double quotes, with \\ and \" undone, as the registry store writes names: names worth asking for.
QStringList QuotedTexts(const QByteArray& input, int limit);
// For each line with '=' the trimmed text before it: keys worth asking for.
QStringList TextsBeforeEquals(const QByteArray& input, int limit);
// For each line starting with '[' the text up to its last ']': sections and key paths worth asking for.
QStringList BracketedTexts(const QByteArray& input, int limit);
