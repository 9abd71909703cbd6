// Sixty days of reminders under an injected clock, across the spring and autumn changes of daylight saving time in
// two zones. The clock runs on simulated real time (UTC milliseconds) and Now() shows its local wall-clock fields,
// so it jumps forward an hour in spring and runs an hour again in autumn, as a real machine's does.
//
// The update timer ticks every 250 ms; ticking that often through 60 days would take 20 million scans, so the
// simulation takes the timer's ticks only where something can happen: every second from three seconds before each
// due moment to five seconds after a fire, every second through each change of time and the hour after it, and
// every five minutes elsewhere. The first tick after a due moment always comes within the same second, as the
// timer's would.
//
// Each fire is checked against a model that knows nothing of the list's texts: a daily is due again at its own
// wall-clock time on the first following day whose time lies after the fire (the program keeps a repeat's time of
// day), a weekly on the first such day seven, fourteen, ... days on, a snooze N minutes after the moment it was asked
// for; an entry fires at the first tick after the clock has passed its due moment. MYH_LONGRUN_DAYS changes the length
// (60 by default).

#include "events/core/EventStore.h"
#include "events/core/EventTick.h"
#include "platform/core/Platform.h"
#include "platform/core/RegionalFormat.h"
#include "tests/support/ScopedEnvVariable.h"
#include "tests/support/TestSupport.h"

#include <time.h>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

namespace {

constexpr qint64 Second = 1000;
constexpr qint64 Minute = 60 * Second;
constexpr qint64 Hour = 60 * Minute;
constexpr qint64 Day = 24 * Hour;
constexpr qint64 TickPeriod = 250;  // the update timer's
constexpr qint64 TickPhase = 125;   // a free-running timer's ticks fall between whole seconds
constexpr qint64 CoarseStep = 5 * Minute;
constexpr qint64 UnixEpochJulianDay = 2440588;
constexpr qint64 Never = std::numeric_limits<qint64>::max();

qint64 FloorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Wall-clock milliseconds: the local calendar fields counted as if they were UTC, so that wall-clock arithmetic is
// plain addition.
TDateTime ToDateTime(qint64 wallMs) {
    const qint64 days = FloorDiv(wallMs, Day);
    return EncodeDateTime(QDate::fromJulianDay(UnixEpochJulianDay + days),
                          QTime::fromMSecsSinceStartOfDay(int(wallMs - days * Day)));
}

qint64 WallMsOf(const QDate& date, const QTime& time) {
    return (date.toJulianDay() - UnixEpochJulianDay) * Day + time.msecsSinceStartOfDay();
}

qint64 WallMsOf(TDateTime value) {
    QDate date;
    QTime time;
    SplitDateTime(value, date, time);
    return WallMsOf(date, time);
}

QString WallText(qint64 wallMs, const char* format = "yyyy-MM-dd HH:mm:ss") {
    return QDateTime::fromMSecsSinceEpoch(wallMs, Qt::UTC).toString(QString::fromLatin1(format));
}

struct TWall {
    qint64 Ms;
    bool Dst;
};

// A POSIX zone in force for the scope, and what the local clock shows at each instant.
class TZone {
public:
    explicit TZone(const QByteArray& tz) : FZone(tz) {
        const qint64 winter = Offset(QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC).toSecsSinceEpoch());
        const qint64 summer = Offset(QDateTime(QDate(2026, 7, 15), QTime(12, 0), Qt::UTC).toSecsSinceEpoch());
        FStandard = std::min(winter, summer);
        FDaylight = std::max(winter, summer);
    }
    TWall Wall(qint64 instant) const {
        const time_t seconds = time_t(FloorDiv(instant, Second));
        tm fields{};
        localtime_r(&seconds, &fields);
        return {instant + qint64(fields.tm_gmtoff) * Second, fields.tm_isdst > 0};
    }

    // The instant the local time is first past dueMs, at or after from: the due moment itself, or its first
    // occurrence when the autumn change shows it twice, or the spring change's jump over it; from itself when the
    // clock shows a later time already.
    qint64 Wake(qint64 dueMs, qint64 from) const {
        if (Wall(from).Ms > dueMs)
            return from;
        qint64 best = Never;
        for (qint64 offset : {FStandard, FDaylight}) {
            const qint64 instant = dueMs - offset * Second;
            if (instant >= from && Wall(instant).Ms == dueMs)
                best = std::min(best, instant);
        }
        if (best != Never)
            return best;
        qint64 before = dueMs - FDaylight * Second, after = dueMs - FStandard * Second;
        const bool dstBefore = Wall(before).Dst;
        if (Wall(after).Dst == dstBefore)
            return -1;
        while (after - before > 1) {
            const qint64 middle = before + (after - before) / 2;
            (Wall(middle).Dst == dstBefore ? before : after) = middle;
        }
        return Wall(after).Ms > dueMs ? std::max(after, from) : -1;
    }

    // The instants at which the offset changes, between two instants.
    std::vector<qint64> Changes(qint64 from, qint64 to) const {
        std::vector<qint64> changes;
        for (qint64 t = from; t < to; t += Hour) {
            if (Wall(t).Dst == Wall(t + Hour).Dst)
                continue;
            qint64 before = t, after = t + Hour;
            while (after - before > 1) {
                const qint64 middle = before + (after - before) / 2;
                (Wall(middle).Dst == Wall(t).Dst ? before : after) = middle;
            }
            changes.push_back(after);
        }
        return changes;
    }

    // The instant of local midnight starting a date.
    qint64 Midnight(const QDate& date) const {
        const qint64 wall = WallMsOf(date, QTime(0, 0));
        return Wake(wall, wall - FDaylight * Second - Hour);
    }

private:
    static qint64 Offset(qint64 seconds) {
        const time_t t = time_t(seconds);
        tm fields{};
        localtime_r(&t, &fields);
        return fields.tm_gmtoff;
    }

    ScopedZone FZone;
    qint64 FStandard = 0;
    qint64 FDaylight = 0;
};

// Who presses which snooze button, by reminder and by the how-many-th fire of it (from 0).
int SnoozeMinutes(const QString& description, bool postponed, int ordinal) {
    if (description == "Morning")
        return postponed ? (ordinal % 4 == 0 ? 10 : 0) : (ordinal % 3 == 0 ? 10 : 0);
    if (postponed)
        return 0;
    if (description == "Late" || description == "Late2")
        return 15;  // across the skipped and the repeated hour
    if (description == "Night")
        return ordinal % 2 == 0 ? 1 : 0;  // across midnight
    if (description == "Sunday")
        return ordinal % 2 == 1 ? 5 : 0;
    return 0;
}

struct TFire {
    QString Description;
    bool Postponed;
    qint64 Instant;
    TWall Wall;

    QString Text() const {
        return QString("%1 %2 %3%4")
            .arg(WallText(Wall.Ms), Wall.Dst ? "DST" : "STD", Description, Postponed ? " (snoozed)" : "");
    }
};

QStringList Texts(std::vector<TFire> fires) {
    std::stable_sort(fires.begin(), fires.end(), [](const TFire& a, const TFire& b) {
        return std::tie(a.Instant, a.Description, a.Postponed) < std::tie(b.Instant, b.Description, b.Postponed);
    });
    QStringList texts;
    for (const TFire& fire : fires)
        texts << fire.Text();
    return texts;
}

// One entry of the model.
struct TItem {
    QString Description;
    int Code;
    qint64 DueMs;  // wall clock
    qint64 Since;  // instant it was armed
};

bool Active(int code) {
    return code == EventCode::Once || code == EventCode::Daily || code == EventCode::Weekly ||
           code == EventCode::Postponed;
}

qint64 GridAfter(qint64 origin, qint64 instant) {
    return origin + TickPhase + TickPeriod * (FloorDiv(instant - origin - TickPhase, TickPeriod) + 1);
}

// The model's fires from the first tick to end, and its items at the end.
std::vector<TFire> Predict(const TZone& zone, std::vector<TItem>& items, qint64 origin, qint64 end) {
    std::vector<TFire> fires;
    std::map<std::pair<QString, bool>, int> ordinals;
    const auto tickOf = [&](const TItem& item) { return GridAfter(origin, zone.Wake(item.DueMs, item.Since)); };
    for (;;) {
        qint64 tick = Never;
        for (const TItem& item : items) {
            if (Active(item.Code))
                tick = std::min(tick, tickOf(item));
        }
        if (tick > end)
            return fires;
        const TWall wall = zone.Wall(tick);
        const qint64 firedSecond = FloorDiv(wall.Ms, Second) * Second;
        std::vector<TItem> snoozes;
        for (size_t i = 0; i < items.size();) {
            TItem& item = items[i];
            if (!Active(item.Code) || tickOf(item) != tick) {
                ++i;
                continue;
            }
            const bool postponed = item.Code == EventCode::Postponed;
            fires.push_back({item.Description, postponed, tick, wall});
            if (const int minutes =
                    SnoozeMinutes(item.Description, postponed, ordinals[{item.Description, postponed}]++))
                snoozes.push_back({item.Description, EventCode::Postponed, firedSecond + minutes * Minute, tick});
            switch (item.Code) {
                case EventCode::Once:
                    item.Code = EventCode::Triggered;
                    break;
                case EventCode::Daily:
                case EventCode::Weekly: {
                    const qint64 period = (item.Code == EventCode::Daily ? 1 : 7) * Day;
                    do
                        item.DueMs += period;
                    while (item.DueMs <= wall.Ms);
                    item.Since = tick;
                    break;
                }
                default:
                    items.erase(items.begin() + qsizetype(i));
                    continue;
            }
            ++i;
        }
        items.insert(items.end(), snoozes.begin(), snoozes.end());
    }
}

// A fact about one reminder on one day: the wall-clock times ("HH:mm:ss DST") it fired at, and for a snooze, the
// real minutes since the fire of the reminder it was asked from (-1: not checked).
struct TFact {
    QString Description;
    bool Postponed;
    QDate Date;
    QStringList Times;
    int MinutesAfterParent = -1;
    bool operator==(const TFact&) const = default;
};

TFact Fires(const QString& description, const QDate& date, const QStringList& times) {
    return {description, false, date, times};
}
TFact Snoozed(const QString& description, const QDate& date, const QStringList& times, int minutesAfter) {
    return {description, true, date, times, minutesAfter};
}

}  // namespace

Q_DECLARE_METATYPE(TFact)

class TestLongRun : public QObject {
    Q_OBJECT

private slots:
    void longRun_data();
    void longRun();
    void lateFireKeepsTheTimeOfDay_data();
    void lateFireKeepsTheTimeOfDay();
};

void TestLongRun::longRun_data() {
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("change");
    QTest::addColumn<QList<TFact>>("facts");

    const QByteArray cet = "CET-1CEST,M3.5.0,M10.5.0/3";
    const QByteArray est = "EST5EDT,M3.2.0,M11.1.0";
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale american(QLocale::English, QLocale::UnitedStates);

    // Spring: 02:00 standard time is followed by 03:00 daylight time. A daily at 02:30 is passed over at the jump
    // and fires on the first tick after it, at 03:00:00; it keeps its time, and fires at 02:30 again the next day. A
    // snooze into the skipped hour fires at the jump too, ten real minutes after a 01:50 fire.
    {
        const QDate day(2026, 3, 29);
        QTest::newRow("CET spring") << cet << german << QDate(2026, 3, 1) << day
                                    << QList<TFact>{
                                           Fires("Morning", day, {"08:00:00 DST"}),
                                           Fires("Gap", day.addDays(-1), {"02:30:00 STD"}),
                                           Fires("Gap", day, {"03:00:00 DST"}),
                                           Fires("Gap", day.addDays(1), {"02:30:00 DST"}),
                                           Fires("Fold", day, {"01:30:00 STD"}),
                                           Fires("Late", day, {"01:50:00 STD"}),
                                           Snoozed("Late", day, {"03:00:00 DST"}, 10),
                                           Fires("Late2", day, {"03:00:00 DST"}),
                                           Snoozed("Late2", day, {"03:15:00 DST"}, 15),
                                           Fires("Gap once", day, {"03:00:00 DST"}),
                                           Fires("Fold once", day, {"01:45:00 STD"}),
                                           Fires("Sunday", day, {"03:00:00 DST"}),
                                           Fires("Sunday", day.addDays(7), {"02:45:00 DST"}),
                                       };
    }
    {
        const QDate day(2026, 3, 8);
        QTest::newRow("EST spring") << est << american << QDate(2026, 3, 1) << day
                                    << QList<TFact>{
                                           Fires("Morning", day, {"08:00:00 DST"}),
                                           Fires("Gap", day.addDays(-1), {"02:30:00 STD"}),
                                           Fires("Gap", day, {"03:00:00 DST"}),
                                           Fires("Gap", day.addDays(1), {"02:30:00 DST"}),
                                           Snoozed("Late", day, {"03:00:00 DST"}, 10),
                                           Fires("Gap once", day, {"03:00:00 DST"}),
                                           Fires("Sunday", day, {"03:00:00 DST"}),
                                       };
    }
    // Autumn: the hour before the change is shown twice (02:00-02:59 in CET, 01:00-01:59 in EST). A reminder due
    // in it fires once, in the first pass, and its re-armed due moment lies on the next day. A snooze asked for
    // near the end of the first pass falls due only in the second: 75 real minutes after a 15-minute snooze.
    {
        const QDate day(2026, 10, 25);
        QTest::newRow("CET autumn") << cet << german << QDate(2026, 10, 1) << day
                                    << QList<TFact>{
                                           Fires("Morning", day, {"08:00:00 STD"}),
                                           Fires("Gap", day, {"02:30:00 DST"}),
                                           Fires("Gap", day.addDays(1), {"02:30:00 STD"}),
                                           Fires("Late2", day, {"02:50:00 DST"}),
                                           Snoozed("Late2", day, {"03:05:00 STD"}, 75),
                                           Fires("Gap once", day, {"02:15:00 DST"}),
                                           Fires("Sunday", day, {"02:45:00 DST"}),
                                       };
    }
    {
        const QDate day(2026, 11, 1);
        QTest::newRow("EST autumn") << est << american << QDate(2026, 10, 1) << day
                                    << QList<TFact>{
                                           Fires("Morning", day, {"08:00:00 STD"}),
                                           Fires("Fold", day, {"01:30:00 DST"}),
                                           Fires("Fold", day.addDays(1), {"01:30:00 STD"}),
                                           Fires("Late", day, {"01:50:00 DST"}),
                                           Snoozed("Late", day, {"02:05:00 STD"}, 75),
                                           Fires("Fold once", day, {"01:45:00 DST"}),
                                           Fires("Gap", day, {"02:30:00 STD"}),
                                       };
    }
}

void TestLongRun::longRun() {
    QFETCH(QByteArray, tz);
    QFETCH(QLocale, locale);
    QFETCH(QDate, start);
    QFETCH(QDate, change);
    QFETCH(QList<TFact>, facts);

    bool ok = false;
    int days = qEnvironmentVariableIntValue("MYH_LONGRUN_DAYS", &ok);
    if (!ok)
        days = 60;
    QVERIFY2(days >= 45 && days <= 150, "the facts need the change and a week after it, and one change only");
    QElapsedTimer timer;
    timer.start();

    const TZone zone(tz);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    const ScopedFormat format(locale);
    const qint64 origin = zone.Midnight(start);
    const qint64 end = zone.Midnight(start.addDays(days));
    QCOMPARE(zone.Wall(origin).Ms, WallMsOf(start, QTime(0, 0)));

    // The time changes once in each window, on the day the row names.
    const std::vector<qint64> changes = zone.Changes(origin, end);
    QCOMPARE(changes.size(), size_t(1));
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(zone.Wall(changes[0]).Ms, Qt::UTC).date(), change);

    // The reminders, as the list holds them and as the model sees them.
    TEventVector list;
    std::vector<TItem> model;
    const auto add = [&](const QString& description, int code, const QDate& date, const QTime& time) {
        const qint64 wallMs = WallMsOf(date, time);
        list.Append({description, DateTimeToStr(ToDateTime(wallMs)), EventTypeText(code),
                     "/sounds/" + description.toLower() + ".wav", QString::number(code)});
        model.push_back({description, code, wallMs, origin});
    };
    const auto next = [&](int dayOfWeek) { return start.addDays((dayOfWeek - start.dayOfWeek() + 7) % 7); };
    add("Morning", EventCode::Daily, start, QTime(8, 0));
    add("Gap", EventCode::Daily, start, QTime(2, 30));
    add("Fold", EventCode::Daily, start, QTime(1, 30));
    add("Late", EventCode::Daily, start, QTime(1, 50));
    add("Late2", EventCode::Daily, start, QTime(2, 50));
    add("Night", EventCode::Daily, start, QTime(23, 59, 59));
    add("Sunday", EventCode::Weekly, next(Qt::Sunday), QTime(2, 45));
    add("Wednesday", EventCode::Weekly, next(Qt::Wednesday), QTime(18, 0));
    add("Off", EventCode::Disabled, start, QTime(8, 0));
    add("Gap once", EventCode::Once, change, QTime(2, 15));
    add("Fold once", EventCode::Once, change, QTime(1, 45));
    add("Overdue", EventCode::Once, start.addDays(-1), QTime(12, 0));
    add("Later", EventCode::Once, start.addDays(40), QTime(12, 0));
    add("Done", EventCode::Triggered, start.addDays(2), QTime(9, 0));

    const std::vector<TFire> expected = Predict(zone, model, origin, end);

    const QString store = folder.FilePath("Horavel.ini");
    SaveEventStore(store, list);

    std::vector<TFire> fires;
    std::map<std::pair<QString, bool>, int> ordinals;
    QStringList problems;
    int unsaved = 0;  // snoozes appended since the last save, at the end of the list
    qint64 ticks = 0, saves = 0, reloads = 0;
    qint64 nextReload = origin + Day / 2;
    qint64 denseUntil = 0;
    const qint64 firstTick = origin + TickPhase;
    const auto loaded = [&] {
        TEventVector copy;
        LoadEventStore(store, copy);
        ++reloads;
        return copy.Entries;
    };
    for (qint64 t = firstTick; t <= end && problems.isEmpty();) {
        ++ticks;
        const TWall wall = zone.Wall(t);
        platform.SetNow(ToDateTime(wall.Ms));
        const std::vector<TEventEntry> before = list.Entries;
        bool saved = false;
        std::vector<std::pair<TEventEntry, int>> snoozes;
        TTickActions actions;
        actions.Save = [&] {
            SaveEventStore(store, list);
            saved = true;
            unsaved = 0;
            ++saves;
        };
        actions.Fire = [&](int index, bool postponed) {
            const TEventEntry entry = list.Entry(index);
            fires.push_back({entry.Description, postponed, t, wall});
            // The due moment it fired for: a snooze still holds it; the others are re-armed or marked already.
            QString dueText = entry.Time;
            if (!postponed) {
                const auto it = std::find_if(before.begin(), before.end(), [&](const TEventEntry& e) {
                    return e.Description == entry.Description && e.TypeID != QString::number(EventCode::Postponed);
                });
                dueText = it == before.end() ? QString() : it->Time;
            }
            TDateTime due = 0;
            if (!TryStrToDateTime(dueText, due))
                problems << "unreadable due moment " + fires.back().Text();
            // On time: the clock passed the due moment within the last real second (the start-up tick catches up).
            const qint64 dueMs = WallMsOf(due);
            if (!(wall.Ms > dueMs && (t == firstTick || zone.Wall(t - Second).Ms <= dueMs)))
                problems << QString("%1 fired for %2").arg(fires.back().Text(), dueText);
            if (const int minutes =
                    SnoozeMinutes(entry.Description, postponed, ordinals[{entry.Description, postponed}]++))
                snoozes.emplace_back(entry, minutes);
        };
        ScanEvents(list, Now(), actions);

        if (saved && loaded() != list.Entries)
            problems << "the store differs from the list after the save at " + WallText(wall.Ms);
        // Nothing that can fire is left overdue: none is lost.
        for (int i = 0; i < list.Count(); ++i) {
            int code = 0;
            TDateTime due = 0;
            if (TryStrToInt(list.Field(i, TEventField::TypeID), code) && Active(code) &&
                (!list.DueTime(i, due) || due < Now()))
                problems << QString("%1 left at %2 after the tick at %3")
                                .arg(list.Field(i, TEventField::Description), list.Field(i, TEventField::Time),
                                     WallText(wall.Ms));
        }
        // The snooze buttons, as the notification's: a postponed copy of the fired entry, kept with the list and
        // saved with it at the next save.
        for (const auto& [entry, minutes] : snoozes) {
            list.Append({entry.Description, DateTimeToStr(Now() + minutes / 1440.0),
                         EventTypeText(EventCode::Postponed), entry.FileName, QString::number(EventCode::Postponed)});
            ++unsaved;
        }
        if (t >= nextReload) {
            const std::vector<TEventEntry> stored = loaded();
            if (!std::equal(stored.begin(), stored.end(), list.Entries.begin(), list.Entries.end() - unsaved))
                problems << "the store differs from the list at " + WallText(wall.Ms);
            nextReload += Day;
        }

        // The next tick.
        if (!snoozes.empty() || (!fires.empty() && fires.back().Instant == t))
            denseUntil = t + 5 * Second;
        const bool nearChange = std::any_of(changes.begin(), changes.end(), [t](qint64 c) {
            return t >= c - 2 * Minute && t <= c + Hour + 2 * Minute;
        });
        qint64 step = t < denseUntil || nearChange ? Second : CoarseStep;
        qint64 nextTick = t + step;
        for (int i = 0; i < list.Count(); ++i) {
            int code = 0;
            TDateTime due = 0;
            if (!TryStrToInt(list.Field(i, TEventField::TypeID), code) || !Active(code) || !list.DueTime(i, due))
                continue;
            const qint64 wake = zone.Wake(WallMsOf(due), t);
            if (wake < 0) {
                problems << "no wake-up for " + list.Field(i, TEventField::Time);
                break;
            }
            nextTick = std::min(nextTick, wake - 3 * Second > t ? GridAfter(origin, wake - 3 * Second)
                                                                : std::min(t + Second, GridAfter(origin, wake)));
        }
        t = nextTick;
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));

    // Every fire the model gives, and no other.
    QCOMPARE(Texts(fires), Texts(expected));

    // The list ends as the model does, and the store holds it once the snoozes are saved.
    QStringList finalList, finalModel;
    for (const TEventEntry& entry : list.Entries)
        finalList << entry.Description + " | " + entry.Time + " | " + entry.TypeID;
    for (const TItem& item : model)
        finalModel << item.Description + " | " + DateTimeToStr(ToDateTime(item.DueMs)) + " | " +
                          QString::number(item.Code);
    finalList.sort();
    finalModel.sort();
    QCOMPARE(finalList, finalModel);
    SaveEventStore(store, list);
    QVERIFY(loaded() == list.Entries);

    // 08:00 stays 08:00 and 01:30 stays 01:30, once a day, through the change.
    for (const char* name : {"Morning", "Fold"}) {
        QStringList times;
        for (const TFire& fire : fires) {
            if (fire.Description == name && !fire.Postponed)
                times << WallText(fire.Wall.Ms, "HH:mm:ss");
        }
        QCOMPARE(times.size(), days);
        QCOMPARE(times.removeDuplicates(), qsizetype(days - 1));
    }
    for (const char* silent : {"Off", "Done"}) {
        QVERIFY(std::none_of(fires.begin(), fires.end(), [&](const TFire& f) { return f.Description == silent; }));
    }

    // What happens on the days around the change, written out.
    for (const TFact& fact : facts) {
        QStringList times;
        qint64 parentFire = -1, snoozeFire = -1;
        for (const TFire& fire : fires) {
            if (fire.Description != fact.Description)
                continue;
            const bool onDay = QDateTime::fromMSecsSinceEpoch(fire.Wall.Ms, Qt::UTC).date() == fact.Date;
            if (!fire.Postponed && onDay)
                parentFire = fire.Instant;
            if (fire.Postponed == fact.Postponed && onDay) {
                times << WallText(fire.Wall.Ms, "HH:mm:ss") + (fire.Wall.Dst ? " DST" : " STD");
                snoozeFire = fire.Instant;
            }
        }
        const QString what = fact.Description + (fact.Postponed ? " snoozed on " : " on ") + fact.Date.toString();
        QVERIFY2(times == fact.Times, qPrintable(what + ": " + times.join(", ")));
        if (fact.MinutesAfterParent >= 0) {
            QVERIFY2(parentFire >= 0 && snoozeFire > parentFire, qPrintable(what));
            QCOMPARE((snoozeFire - parentFire) / Minute, qint64(fact.MinutesAfterParent));
        }
    }

    qInfo("%d days: %lld ticks, %zu fires, %lld saves, %lld reloads, %.1f s", days, ticks, fires.size(), saves, reloads,
          timer.elapsed() / 1000.0);
}

// A tick that comes a second or more late (the thread was busy with a sync run, the machine was asleep) does not
// move a daily reminder: it keeps its time of day.
void TestLongRun::lateFireKeepsTheTimeOfDay_data() {
    QTest::addColumn<double>("lateSeconds");
    QTest::addColumn<QTime>("nextTime");
    QTest::newRow("first tick after the due second") << 0.125 << QTime(8, 0, 0);
    QTest::newRow("late by less than a second") << 0.999 << QTime(8, 0, 0);
    QTest::newRow("late by a blocking sync run") << 21.5 << QTime(8, 0, 0);
    QTest::newRow("woken 73 minutes late") << 4380.25 << QTime(8, 0, 0);
}

void TestLongRun::lateFireKeepsTheTimeOfDay() {
    QFETCH(double, lateSeconds);
    QFETCH(QTime, nextTime);
    ScopedPlatform platform;
    const QDate day(2026, 3, 2);
    TEventVector list({{"Morning", DateTimeToStr(EncodeDateTime(day, QTime(8, 0))), EventTypeText(EventCode::Daily),
                        "m.wav", QString::number(EventCode::Daily)}});
    int fired = 0;
    ScanEvents(list, EncodeDateTime(day, QTime(8, 0)) + lateSeconds / 86400, {[] {}, [&](int, bool) { ++fired; }});
    QCOMPARE(fired, 1);
    QCOMPARE(list.Field(0, TEventField::Time), DateTimeToStr(EncodeDateTime(day.addDays(1), nextTime)));
}

QTEST_GUILESS_MAIN(TestLongRun)
#include "tst_longrun.moc"
