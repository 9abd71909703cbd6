/*
 * Checks which entry of an event list is chosen as the next pending one, the caption made from it,
 * and which type codes count as pending. Each row of the caption table goes through
 * NextPendingEvent and NextEventCaption alike, so the index and the text must agree on the same
 * entry. A second table drives IsPendingType alone. The expected times are formatted by the same
 * helper that fills the entries, so both follow the regional format the fixture holds.
 */
#include "events/core/NextPending.h"
#include "platform/core/RegionalFormat.h"
#include "tests/support/TestSupport.h"

#include <QTest>

// Needed so that addColumn and QFETCH can carry the list through QVariant.
Q_DECLARE_METATYPE(TEventVector)

namespace {
// A time in December 2026, as text in the regional format in force at the call; call it only while
// the fixture's FFormat exists.
QString T(int day, int hour, int minute = 0) {
    return DateTimeToStr(EncodeDateTime(2026, 12, day, hour, minute));
}

// The type is passed as text, not as a number, so that rows can also hold types that do not parse,
// such as "abc" or "". The two fields between time and type stay empty.
TEventEntry E(const QString& description, const QString& time, const QString& typeId) {
    return {description, time, QString(), QString(), typeId};
}

TEventVector L(std::vector<TEventEntry> entries) {
    return TEventVector(std::move(entries));
}
}  // namespace

class TestNextPending : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<TEventVector>(); }
    void caption_data();
    void caption();
    void pendingCodes_data();
    void pendingCodes();
    void timeShownAsStored();

private:
    ScopedPlatform FPlatform;
    // Declared after FPlatform, so it is set up second and undone first.
    ScopedFormat FFormat{QLocale(QLocale::English, QLocale::UnitedKingdom)};
};

void TestNextPending::caption_data() {
    QTest::addColumn<TEventVector>("entries");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("caption");

    // Index -1 means that nothing is pending; the caption is then this fixed text.
    QTest::newRow("empty list") << L({}) << -1 << "No pending event";
    QTest::newRow("only triggered, postponed and disabled")
        << L({E("a", T(1, 8), "-1"), E("b", T(2, 8), "-2"), E("c", T(3, 8), "3")}) << -1 << "No pending event";
    QTest::newRow("unknown codes are not pending")
        << L({E("a", T(1, 8), "4"), E("b", T(2, 8), "-3")}) << -1 << "No pending event";
    QTest::newRow("earlier triggered entry ignored")
        << L({E("old", T(1, 8), "-1"), E("off", T(2, 8), "3"), E("next", T(5, 9), "0"), E("later", T(6, 9), "1")}) << 2
        << "(" + T(5, 9) + ") next";
    // The list need not be sorted: day 4 at index 1 wins over day 9 before it and day 6 after it.
    QTest::newRow("earliest wins wherever it stands")
        << L({E("late", T(9, 9), "2"), E("early", T(4, 7), "1"), E("mid", T(6, 9), "0")}) << 1
        << "(" + T(4, 7) + ") early";
    // On a tie the later index replaces the earlier one, so a strict "less than" in the search
    // would give 0 here and fail.
    QTest::newRow("equal times pick the later entry")
        << L({E("first", T(5, 9), "0"), E("second", T(5, 9), "1"), E("after", T(7, 9), "0")}) << 1
        << "(" + T(5, 9) + ") second";
    // The tie rule holds among pending entries only: code 3 at the same time does not displace
    // index 0.
    QTest::newRow("equal time after a non-pending entry")
        << L({E("first", T(5, 9), "0"), E("off", T(5, 9), "3")}) << 0 << "(" + T(5, 9) + ") first";
    // The choice does not depend on the current time: 1999 is simply earlier than 2026.
    QTest::newRow("past pending still shown")
        << L({E("long ago", DateTimeToStr(EncodeDateTime(1999, 1, 1, 12)), "0"), E("soon", T(16, 9), "0")}) << 0
        << "(" + DateTimeToStr(EncodeDateTime(1999, 1, 1, 12)) + ") long ago";
    QTest::newRow("29 characters whole") << L({E(QString(29, 'a'), T(5, 9), "0")}) << 0
                                         << "(" + T(5, 9) + ") " + QString(29, 'a');
    // The ellipsis starts at 30 characters, not at 31, so here it follows a text from which
    // nothing was cut.
    QTest::newRow("30 characters whole plus ellipsis")
        << L({E(QString(30, 'b'), T(5, 9), "0")}) << 0 << "(" + T(5, 9) + ") " + QString(30, 'b') + "...";
    QTest::newRow("31 characters cut to 30")
        << L({E(QString(30, 'c') + "d", T(5, 9), "0")}) << 0 << "(" + T(5, 9) + ") " + QString(30, 'c') + "...";
    // 14 + 2 + 14 = 30: the line break is kept as it is and brings the text to the length that
    // gets the ellipsis.
    QTest::newRow("line breaks count as characters")
        << L({E(QString(14, 'x') + "\r\n" + QString(14, 'y'), T(5, 9), "0")}) << 0
        << "(" + T(5, 9) + ") " + QString(14, 'x') + "\r\n" + QString(14, 'y') + "...";
    // 28 + 1 + 1 = 30 characters, but 31 UTF-16 units, as the bell takes two. Cutting by QString
    // units would lose the "f".
    QTest::newRow("a character outside the basic plane counts once")
        << L({E(QString(28, 'e') + QString::fromUtf8("\xF0\x9F\x94\x94") + "f", T(5, 9), "0")}) << 0
        << "(" + T(5, 9) + ") " + QString(28, 'e') + QString::fromUtf8("\xF0\x9F\x94\x94") + "f...";
    QTest::newRow("empty description") << L({E("", T(5, 9), "0")}) << 0 << "(" + T(5, 9) + ") ";
    QTest::newRow("unparseable time skipped")
        << L({E("broken", "n/a", "0"), E("good", T(8, 9), "0")}) << 1 << "(" + T(8, 9) + ") good";
    QTest::newRow("unparseable type skipped")
        << L({E("broken", T(1, 9), "abc"), E("good", T(8, 9), "0")}) << 1 << "(" + T(8, 9) + ") good";
    QTest::newRow("only unparseable entries")
        << L({E("a", "n/a", "0"), E("b", T(1, 9), "")}) << -1 << "No pending event";
    // Day 7 is earlier than day 8, yet its type "x1" does not parse, so index 0 stays chosen.
    QTest::newRow("a later entry with a bad type does not hide the choice")
        << L({E("good", T(8, 9), "0"), E("bad", T(7, 9), "x1")}) << 0 << "(" + T(8, 9) + ") good";
}

void TestNextPending::caption() {
    QFETCH(TEventVector, entries);
    QFETCH(int, index);
    QFETCH(QString, caption);
    QCOMPARE(NextPendingEvent(entries), index);
    QCOMPARE(NextEventCaption(entries), caption);
}

void TestNextPending::pendingCodes_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("pending");
    QTest::newRow("once") << 0 << true;
    QTest::newRow("daily") << 1 << true;
    QTest::newRow("weekly") << 2 << true;
    QTest::newRow("disabled") << 3 << false;
    QTest::newRow("triggered") << -1 << false;
    QTest::newRow("postponed") << -2 << false;
    // A code outside the known ones counts as not pending.
    QTest::newRow("other") << 42 << false;
}

void TestNextPending::pendingCodes() {
    QFETCH(int, code);
    QFETCH(bool, pending);
    QCOMPARE(IsPendingType(code), pending);
}

void TestNextPending::timeShownAsStored() {
    // A date alone (as the re-arm writes midnight) parses, and the caption repeats that text rather than a new
    // rendering with the time.
    const QString dateOnly = DateToStr(EncodeDateTime(2026, 12, 20));
    TEventVector entries = L({E("midnight", dateOnly, "1")});
    QCOMPARE(NextEventCaption(entries), "(" + dateOnly + ") midnight");
}

QTEST_GUILESS_MAIN(TestNextPending)
#include "tst_nextpending.moc"
