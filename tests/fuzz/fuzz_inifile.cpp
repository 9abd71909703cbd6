// The INI reader on any bytes: every read call, then a change written by the memory variant and read back.
#include "platform/core/IniFile.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {
// No value can hold a line break, so a read that gives this found nothing.
const QString Missing = QStringLiteral("\n<missing>\n");
}  // namespace

int FuzzIniFile(const uint8_t* data, size_t size) {
    const QByteArray input = FuzzInput(data, size);
    const QString path = FuzzFolder() + QStringLiteral("/fuzz.ini");
    WriteFuzzFile(path, input);

    QStringList keys = TextsBeforeEquals(input, 8);
    keys << QStringLiteral("Window State") << QStringLiteral("Web Page") << QString();
    QStringList sections;
    {
        TIniFile ini(path);
        sections = ini.ReadSections();
        QStringList asked = sections.mid(0, 8);
        asked << BracketedTexts(input, 4) << QStringLiteral("Layout") << QString();
        for (const QString& section : asked) {
            const bool listed = sections.contains(section);
            FUZZ_CHECK(!listed || ini.SectionExists(section));
            for (const QString& key : keys) {
                const QString value = ini.ReadString(section, key, Missing);
                FUZZ_CHECK(ini.ValueExists(section, key) == (value != Missing));
                const int number = ini.ReadInteger(section, key, 7);
                if (value == Missing)
                    FUZZ_CHECK(number == 7);
            }
        }
    }

    // What the memory variant writes keeps every other section, and a written value reads back as written.
    TMemIniFile memory(path);
    const QString target = sections.isEmpty() ? QStringLiteral("Fuzz") : sections.first();
    const QString erased = sections.size() > 1 ? sections.last() : QString();
    memory.WriteString(target, QStringLiteral("FuzzKey"), QStringLiteral("value one"));
    FUZZ_CHECK(memory.ReadString(target, QStringLiteral("FuzzKey"), Missing) == QStringLiteral("value one"));
    if (!erased.isEmpty() && erased.compare(target, Qt::CaseInsensitive) != 0) {
        memory.EraseSection(erased);
        FUZZ_CHECK(!memory.SectionExists(erased));
    }
    const QStringList expected = memory.ReadSections();
    memory.UpdateFile();
    TIniFile reread(path);
    FUZZ_CHECK(reread.ReadSections() == expected);
    FUZZ_CHECK(reread.ReadString(target, QStringLiteral("FuzzKey"), Missing) == QStringLiteral("value one"));
    // A write through the file keeps what the memory variant wrote.
    reread.WriteInteger(target, QStringLiteral("FuzzNumber"), -12);
    FUZZ_CHECK(reread.ReadInteger(target, QStringLiteral("FuzzNumber"), 0) == -12);
    FUZZ_CHECK(reread.ReadString(target, QStringLiteral("FuzzKey"), Missing) == QStringLiteral("value one"));
    return 0;
}

MYH_FUZZ_ENTRY(FuzzIniFile)
