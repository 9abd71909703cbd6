// The reminders without any window: the list, the tick's decisions, firing and saving, and what they announce.
#include "events/core/EventStore.h"
#include "events/core/Reminders.h"
#include "tests/support/ScopedFileSizeLimit.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

using TEntries = QList<TEventEntry>;

namespace {

const TDateTime Now10 = EncodeDateTime(2026, 12, 15, 10, 0, 0) + 0.2 / 86400;

QString At(int dayOffset, int hour, int minute) {
    return DateTimeToStr(EncodeDateTime(2026, 12, 15, hour, minute, 0) + dayOffset);
}

TEventEntry E(const QString& description, const QString& time, int code) {
    return {description, time, EventTypeText(code), description.toLower() + ".wav", QString::number(code)};
}

TEntries ListOf(const TEventList& list) {
    TEntries entries;
    for (int i = 0; i < list.Count(); ++i)
        entries << list.Entry(i);
    return entries;
}

struct TWorld {
    ScopedPlatform Platform;
    TempAppFolder Folder{Platform};
    TReminders Reminders;

    explicit TWorld(const TEntries& stored = {}) {
        Platform.SetNow(Now10);
        if (!stored.isEmpty())
            SaveEventStore(Folder.FilePath("Horavel.ini"), TEventVector({stored.begin(), stored.end()}));
        Reminders.Load(Now10);
    }
    TEntries Stored() const {
        TEventVector stored;
        LoadEventStore(Folder.FilePath("Horavel.ini"), stored);
        return TEntries(stored.Entries.begin(), stored.Entries.end());
    }
};

TDateTime Local(const QString& iso) {
    const QDateTime fields = QDateTime::fromString(iso, Qt::ISODate);
    return EncodeDateTime(fields.date(), fields.time());
}

QString Iso(TDateTime value) {
    QDate date;
    QTime time;
    SplitDateTime(value, date, time);
    return QDateTime(date, QTime(time.hour(), time.minute(), time.second())).toString(Qt::ISODate);
}

// The computer's clock in a zone: the local wall-clock fields of an instant, as Now() gives them, whatever the zone's
// changes do to them.
class TZoneClock {
public:
    explicit TZoneClock(const QByteArray& zone) : FZone(zone) {}
    bool Valid() const { return FZone.isValid(); }
    // The instant, in ms since 1970 UTC, at which the zone's clock shows the fields (the earlier one when twice).
    qint64 InstantOf(const QString& iso) const {
        const QDateTime fields = QDateTime::fromString(iso, Qt::ISODate);
        return QDateTime(fields.date(), fields.time(), FZone).toMSecsSinceEpoch();
    }
    TDateTime LocalAt(qint64 ms) {
        if (ms < FValidFrom || ms >= FValidUntil) {
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
            FOffsetMs = qint64(FZone.offsetFromUtc(at)) * 1000;
            const QTimeZone::OffsetData next = FZone.nextTransition(at);
            FValidFrom = ms;
            FValidUntil = next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
        }
        return double(ms + FOffsetMs) / 86400000.0 + 25569.0;
    }

private:
    QTimeZone FZone;
    qint64 FOffsetMs = 0;
    qint64 FValidFrom = 0;
    qint64 FValidUntil = 0;
};

}  // namespace

class TestReminders : public QObject {
    Q_OBJECT
private slots:
    void loadCatchesUpAndIsNotModified();
    void firingPlaysThenAnnouncesAndSaves();
    void twoDueFireInListOrder();
    void notificationCommandsFollowTheEntry();
    void viewSignalsFollowEveryChange();
    void failedSavesToldOnceRetriedAtChanges();
    void storeReadUnderOtherFormats_data();
    void storeReadUnderOtherFormats();
    void unreadableEntriesKeptAndToldOnce();
    void repeatsKeepTheirTimeOfDay_data();
    void repeatsKeepTheirTimeOfDay();
};

void TestReminders::loadCatchesUpAndIsNotModified() {
    const TEventEntry daily = E("Daily", At(0, 8, 0), EventCode::Daily);
    const TEventEntry once = E("Once", At(0, 8, 0), EventCode::Once);
    TWorld w({daily, once});
    QCOMPARE(ListOf(w.Reminders), (TEntries{E("Daily", At(1, 8, 0), EventCode::Daily), once}));
    QVERIFY(!w.Reminders.Modified());
    QVERIFY(w.Platform.SoundsPlayed.isEmpty());
}

void TestReminders::firingPlaysThenAnnouncesAndSaves() {
    TWorld w({E("Later", At(0, 11, 0), EventCode::Once), E("Tea", At(0, 9, 0), EventCode::Once)});
    QSignalSpy saved(&w.Reminders, &TReminders::SavedByTick);
    QStringList playedWhenFired;
    TFiredEvent fired;
    connect(&w.Reminders, &TReminders::Fired, this, [&](const TFiredEvent& f) {
        fired = f;
        playedWhenFired = w.Platform.SoundsPlayed;
    });
    w.Reminders.Tick(Now10);
    // The sound has played when the firing is announced, and the store holds the change by then.
    QCOMPARE(playedWhenFired, QStringList{"tea.wav"});
    QCOMPARE(saved.count(), 1);
    QCOMPARE(fired.Index, 1);
    QCOMPARE(fired.Entry, E("Tea", At(0, 9, 0), EventCode::Triggered));
    QVERIFY(!fired.Postponed);
    QCOMPARE(w.Reminders.IndexOf(fired.Id), 1);
    QCOMPARE(w.Stored(), ListOf(w.Reminders));
    QVERIFY(!w.Reminders.Modified());
}

void TestReminders::twoDueFireInListOrder() {
    TWorld w;
    w.Reminders.Append(E("Snoozed", At(0, 9, 0), EventCode::Postponed));
    w.Reminders.Append(E("Tea", At(0, 9, 30), EventCode::Daily));
    QList<TFiredEvent> fired;
    connect(&w.Reminders, &TReminders::Fired, this, [&](const TFiredEvent& f) { fired << f; });
    w.Reminders.Tick(Now10);
    QCOMPARE(fired.size(), 2);
    QCOMPARE(fired[0].Entry.Description, QString("Snoozed"));
    QVERIFY(fired[0].Postponed);
    // The copy is gone after its firing; the daily one moved up into its place.
    QCOMPARE(w.Reminders.IndexOf(fired[0].Id), -1);
    QCOMPARE(fired[1].Index, 0);
    QCOMPARE(w.Reminders.IndexOf(fired[1].Id), 0);
}

// Disable and remove name the entry itself: after entries in front of it come and go they still reach it, and once
// it is gone they reach nothing.
void TestReminders::notificationCommandsFollowTheEntry() {
    const TEventEntry first = E("First", At(0, 11, 0), EventCode::Once);
    const TEventEntry second = E("Second", At(0, 12, 0), EventCode::Daily);
    TWorld w({first, second});
    const quint64 id = w.Reminders.IdAt(1);
    w.Reminders.Delete(0);
    w.Reminders.Disable(id);
    QCOMPARE(ListOf(w.Reminders), (TEntries{E("Second", At(0, 12, 0), EventCode::Disabled)}));
    w.Reminders.Remove(id);
    QCOMPARE(w.Reminders.Count(), 0);
    w.Reminders.Append(first);
    w.Reminders.Disable(id);
    w.Reminders.Remove(id);
    QCOMPARE(ListOf(w.Reminders), TEntries{first});
    QVERIFY(w.Reminders.Modified());
}

void TestReminders::viewSignalsFollowEveryChange() {
    TWorld w({E("A", At(0, 11, 0), EventCode::Once)});
    QSignalSpy inserted(&w.Reminders, &TReminders::EntryInserted);
    QSignalSpy removed(&w.Reminders, &TReminders::EntryRemoved);
    QSignalSpy changed(&w.Reminders, &TReminders::EntryChanged);
    QSignalSpy reset(&w.Reminders, &TReminders::ListReset);
    QSignalSpy any(&w.Reminders, &TReminders::Changed);
    w.Reminders.Append(E("B", At(0, 9, 0), EventCode::Once));
    QCOMPARE(inserted.takeFirst().at(0).toInt(), 1);
    w.Reminders.Tick(Now10);  // B fires: its type changes
    QVERIFY(!changed.isEmpty());
    QVERIFY(std::all_of(changed.cbegin(), changed.cend(), [](const QList<QVariant>& a) { return a.at(0) == 1; }));
    w.Reminders.Delete(0);
    QCOMPARE(removed.takeFirst().at(0).toInt(), 0);
    w.Reminders.Load(Now10);
    QCOMPARE(reset.count(), 1);
    QVERIFY(any.count() >= 4);
    // A value written again unchanged is no change.
    const int before = any.count();
    w.Reminders.SetField(0, TEventField::Description, w.Reminders.Field(0, TEventField::Description));
    QCOMPARE(any.count(), before);
}

// A store that cannot be written (a full disk, a quota) stops no reminder: each fires, the failure is told once for
// the whole run of failures, every change tries again, and the first write that works ends the run.
void TestReminders::failedSavesToldOnceRetriedAtChanges() {
    TWorld w({E("Later", At(0, 11, 0), EventCode::Once)});
    w.Reminders.Write();
    const QByteArray old = w.Folder.ReadFile("Horavel.ini");
    QSignalSpy failed(&w.Reminders, &TReminders::SaveFailed);
    int fired = 0;
    connect(&w.Reminders, &TReminders::Fired, this, [&] { ++fired; });
    {
        ScopedFileSizeLimit limit(rlim_t(old.size()));
        w.Reminders.Append(E("Tea", At(0, 9, 0), EventCode::Once));
        w.Reminders.Append(E("Stretch", At(0, 9, 30), EventCode::Daily));
        w.Reminders.Tick(Now10);
        QCOMPARE(fired, 2);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(w.Platform.Notices.size(), 1);
        QVERIFY(w.Platform.Notices.first().startsWith(
            QString("Unable to write to %1: File too large.").arg(w.Folder.FilePath("Horavel.ini"))));
        QVERIFY(w.Reminders.SaveFailing());
        // A change tries again, once it is complete; still failing, it says nothing more.
        w.Reminders.Append(E("Call Ann", At(0, 12, 0), EventCode::Once));
        QCoreApplication::processEvents();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(w.Folder.ReadFile("Horavel.ini"), old);
        w.Reminders.Append(E("Post", At(0, 9, 45), EventCode::Once));
        w.Platform.AdvanceSeconds(1);
        w.Reminders.Tick(Now10 + 1.0 / 86400);
        QCOMPARE(fired, 3);
        QCOMPARE(failed.count(), 1);
    }
    QVERIFY(w.Reminders.Modified());
    // Room again: the next change writes everything.
    w.Reminders.SetField(2, TEventField::Description, "Call Ann at six");
    QCoreApplication::processEvents();
    QVERIFY(!w.Reminders.SaveFailing());
    QVERIFY(!w.Reminders.Modified());
    QCOMPARE(w.Stored(), ListOf(w.Reminders));
    // A new run of failures is told again.
    {
        ScopedFileSizeLimit limit(rlim_t(old.size()));
        QVERIFY(!w.Reminders.Save());
    }
    QCOMPARE(failed.count(), 2);
}

void TestReminders::storeReadUnderOtherFormats_data() {
    QTest::addColumn<QLocale>("written");
    QTest::addColumn<QLocale>("read");
    const QLocale c(QLocale::C);
    QTest::newRow("C, then tr_TR") << c << QLocale("tr_TR");
    QTest::newRow("C, then ja_JP") << c << QLocale("ja_JP");
    QTest::newRow("C, then ar_EG") << c << QLocale("ar_EG");
    QTest::newRow("tr_TR, then C") << QLocale("tr_TR") << c;
    QTest::newRow("en_US, then en_GB (day and month swap)") << QLocale("en_US") << QLocale("en_GB");
    QTest::newRow("de_DE, then sr_Latn_RS") << QLocale("de_DE") << QLocale("sr_Latn_RS");
}

// A store written under one regional format and read under another: every entry keeps its moment and fires then.
void TestReminders::storeReadUnderOtherFormats() {
    QFETCH(QLocale, written);
    QFETCH(QLocale, read);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    const TDateTime now = EncodeDateTime(2027, 1, 5, 10, 0, 0) + 0.2 / 86400;
    platform.SetNow(now);
    const TDateTime daily = EncodeDateTime(2027, 1, 3, 9, 0);
    const TDateTime once = EncodeDateTime(2027, 2, 1, 7, 30);
    {
        ScopedFormat format{written};
        SaveEventStore(folder.FilePath("Horavel.ini"),
                       TEventVector({{"Daily", DateTimeToStr(daily), "Daily", "n/a", "1"},
                                     {"Once", DateTimeToStr(once), "Once", "n/a", "0"}}));
    }
    ScopedFormat format{read};
    TReminders reminders;
    reminders.Load(now);
    QVERIFY(platform.Notices.isEmpty());
    // Shown in the formats in force, the daily one moved on once by the catch-up, still due.
    QCOMPARE(reminders.Field(0, TEventField::Time), DateTimeToStr(daily + 1));
    QCOMPARE(reminders.Field(1, TEventField::Time), DateTimeToStr(once));
    QVERIFY(!reminders.Modified());
    int fired = 0;
    connect(&reminders, &TReminders::Fired, this, [&] { ++fired; });
    reminders.Tick(now);
    QCOMPARE(fired, 1);
    QCOMPARE(reminders.Field(0, TEventField::Time), DateTimeToStr(EncodeDateTime(2027, 1, 6, 9, 0)));
    // The store now records the formats in force with the texts.
    TReminders again;
    again.Load(now);
    QCOMPARE(again.Field(1, TEventField::Time), DateTimeToStr(once));
    QVERIFY(again.UnreadableEntries().isEmpty());
}

// A Time no format reads (a store of an older program, written in other formats than those in force) stays as it
// is, in the list and in the store; the user is told once which entries these are.
void TestReminders::unreadableEntriesKeptAndToldOnce() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    platform.SetNow(Now10);
    folder.WriteFile("Horavel.ini",
                     "[General]\nEventCount=3\n"
                     "[Event0]\nDescription=Dentist\nTime=1.01.2027 09:00:00\nType=Daily\nTypeID=1\n"
                     "[Event1]\nDescription=Tea\nTime=" +
                         At(0, 9, 0).toUtf8() +
                         "\nType=Once\nTypeID=0\n"
                         "[Event2]\nDescription=Gone\nTime=n/a\nTypeID=0\n");
    TReminders reminders;
    reminders.Load(Now10);
    QCOMPARE(platform.Notices.size(), 1);
    QVERIFY(platform.Notices.first().contains("Dentist (1.01.2027 09:00:00)"));
    QVERIFY(!platform.Notices.first().contains("Tea"));
    QVERIFY(!platform.Notices.first().contains("Gone"));
    reminders.Tick(Now10);  // the placeholder goes
    reminders.Tick(Now10);  // Tea fires and is saved
    QCOMPARE(platform.Notices.size(), 1);
    QCOMPARE(reminders.Field(0, TEventField::Time), QString("1.01.2027 09:00:00"));
    QVERIFY(folder.ReadFile("Horavel.ini").contains("Time=1.01.2027 09:00:00\n"));
    QVERIFY(
        folder.ReadFile("Horavel.ini").contains("Description=Tea\nTime=" + At(0, 9, 0).toUtf8() + "\nType=Triggered"));
}

void TestReminders::repeatsKeepTheirTimeOfDay_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("due");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("from");  // the computer runs from here to the end, a tick 0.2 s past every second
    QTest::addColumn<QString>("until");
    QTest::addColumn<QString>("sleepFrom");  // and sleeps from here to the wake (local times; none when empty)
    QTest::addColumn<QString>("wake");
    QTest::addColumn<QStringList>("fires");  // local clock time of every firing
    QTest::addColumn<QString>("next");       // the due moment afterwards

    const int daily = EventCode::Daily;
    const int weekly = EventCode::Weekly;
    // 02:00 becomes 03:00 on 28 March; 03:00 becomes 02:00 on 31 October.
    QTest::newRow("Berlin, spring, daily 02:30")
        << QByteArray("Europe/Berlin") << "2027-03-27T02:30:00" << daily << "2027-03-27T00:00:00"
        << "2027-03-30T00:00:00"
        << ""
        << "" << QStringList{"2027-03-27T02:30:00", "2027-03-28T03:00:00", "2027-03-29T02:30:00"}
        << "2027-03-30T02:30:00";
    QTest::newRow("Berlin, spring, weekly Sunday 02:45")
        << QByteArray("Europe/Berlin") << "2027-03-28T02:45:00" << weekly << "2027-03-27T00:00:00"
        << "2027-03-30T00:00:00"
        << ""
        << "" << QStringList{"2027-03-28T03:00:00"} << "2027-04-04T02:45:00";
    QTest::newRow("Berlin, autumn, daily 02:30")
        << QByteArray("Europe/Berlin") << "2027-10-30T02:30:00" << daily << "2027-10-30T00:00:00"
        << "2027-11-02T00:00:00"
        << ""
        << "" << QStringList{"2027-10-30T02:30:00", "2027-10-31T02:30:00", "2027-11-01T02:30:00"}
        << "2027-11-02T02:30:00";
    QTest::newRow("Berlin, autumn, weekly Sunday 02:45")
        << QByteArray("Europe/Berlin") << "2027-10-31T02:45:00" << weekly << "2027-10-30T00:00:00"
        << "2027-11-02T00:00:00"
        << ""
        << "" << QStringList{"2027-10-31T02:45:00"} << "2027-11-07T02:45:00";
    // 02:00 becomes 03:00 on 14 March; 02:00 becomes 01:00 on 7 November.
    QTest::newRow("New York, spring, daily 02:15")
        << QByteArray("America/New_York") << "2027-03-13T02:15:00" << daily << "2027-03-13T00:00:00"
        << "2027-03-16T00:00:00"
        << ""
        << "" << QStringList{"2027-03-13T02:15:00", "2027-03-14T03:00:00", "2027-03-15T02:15:00"}
        << "2027-03-16T02:15:00";
    QTest::newRow("New York, autumn, daily 01:30")
        << QByteArray("America/New_York") << "2027-11-06T01:30:00" << daily << "2027-11-06T00:00:00"
        << "2027-11-09T00:00:00"
        << ""
        << "" << QStringList{"2027-11-06T01:30:00", "2027-11-07T01:30:00", "2027-11-08T01:30:00"}
        << "2027-11-09T01:30:00";
    // Half an hour: 02:00 becomes 02:30 on 3 October; 02:00 becomes 01:30 on 4 April.
    QTest::newRow("Lord Howe, spring, daily 02:10")
        << QByteArray("Australia/Lord_Howe") << "2027-10-02T02:10:00" << daily << "2027-10-02T00:00:00"
        << "2027-10-05T00:00:00"
        << ""
        << "" << QStringList{"2027-10-02T02:10:00", "2027-10-03T02:30:00", "2027-10-04T02:10:00"}
        << "2027-10-05T02:10:00";
    QTest::newRow("Lord Howe, autumn, daily 01:45")
        << QByteArray("Australia/Lord_Howe") << "2027-04-03T01:45:00" << daily << "2027-04-03T00:00:00"
        << "2027-04-06T00:00:00"
        << ""
        << "" << QStringList{"2027-04-03T01:45:00", "2027-04-04T01:45:00", "2027-04-05T01:45:00"}
        << "2027-04-06T01:45:00";
    // The laptop's nights: the lid closed over the due moment.
    QTest::newRow("lid closed over a daily 09:00, opened at 22:59")
        << QByteArray("Europe/Berlin") << "2027-01-11T09:00:00" << daily << "2027-01-11T08:00:00"
        << "2027-01-12T10:00:00"
        << "2027-01-11T08:30:00"
        << "2027-01-11T22:59:00" << QStringList{"2027-01-11T22:59:00", "2027-01-12T09:00:00"} << "2027-01-13T09:00:00";
    QTest::newRow("asleep through a daily 02:30, woken at 07:00:06")
        << QByteArray("Europe/Berlin") << "2027-01-11T02:30:00" << daily << "2027-01-10T23:00:00"
        << "2027-01-12T03:00:00"
        << "2027-01-10T23:30:00"
        << "2027-01-11T07:00:06" << QStringList{"2027-01-11T07:00:06", "2027-01-12T02:30:00"} << "2027-01-13T02:30:00";
    QTest::newRow("weekly Monday 09:00, away for two weeks and more")
        << QByteArray("Europe/Berlin") << "2027-01-04T09:00:00" << weekly << "2027-01-04T08:00:00"
        << "2027-01-20T13:00:00"
        << "2027-01-04T08:30:00"
        << "2027-01-20T12:00:00" << QStringList{"2027-01-20T12:00:00"} << "2027-01-25T09:00:00";
    QTest::newRow("on time, as ever") << QByteArray("America/New_York") << "2027-06-01T08:00:00" << daily
                                      << "2027-06-01T07:59:00"
                                      << "2027-06-01T08:01:00"
                                      << ""
                                      << "" << QStringList{"2027-06-01T08:00:00"} << "2027-06-02T08:00:00";
}

void TestReminders::repeatsKeepTheirTimeOfDay() {
    QFETCH(QByteArray, zone);
    QFETCH(QString, due);
    QFETCH(int, code);
    QFETCH(QString, from);
    QFETCH(QString, until);
    QFETCH(QString, sleepFrom);
    QFETCH(QString, wake);
    QFETCH(QStringList, fires);
    QFETCH(QString, next);
    TZoneClock clock(zone);
    QVERIFY2(clock.Valid(), "the zone's rules are missing (tzdata)");
    TWorld w;
    w.Reminders.Append(E("Repeat", DateTimeToStr(Local(due)), code));
    QStringList fired;
    TDateTime now = 0;
    connect(&w.Reminders, &TReminders::Fired, this, [&](const TFiredEvent&) { fired << Iso(now); });
    const qint64 asleep = sleepFrom.isEmpty() ? 0 : clock.InstantOf(sleepFrom);
    const qint64 awake = wake.isEmpty() ? 0 : clock.InstantOf(wake);
    const qint64 end = clock.InstantOf(until);
    for (qint64 ms = clock.InstantOf(from) + 200; ms < end; ms += 1000) {
        if (asleep && ms >= asleep && ms < awake)
            ms = awake + 200;
        now = clock.LocalAt(ms);
        w.Platform.SetNow(now);
        w.Reminders.Tick(now);
    }
    QCOMPARE(fired, fires);
    QCOMPARE(w.Reminders.Field(0, TEventField::Time), DateTimeToStr(Local(next)));
}

QTEST_GUILESS_MAIN(TestReminders)
#include "tst_reminders.moc"
