// The reminders without any window: the list, the tick's decisions, firing and saving, and what they announce.
#include "events/core/EventStore.h"
#include "events/core/Reminders.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>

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

}  // namespace

class TestReminders : public QObject {
    Q_OBJECT
private slots:
    void loadCatchesUpAndIsNotModified();
    void firingPlaysThenAnnouncesAndSaves();
    void twoDueFireInListOrder();
    void notificationCommandsFollowTheEntry();
    void viewSignalsFollowEveryChange();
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

QTEST_GUILESS_MAIN(TestReminders)
#include "tst_reminders.moc"
