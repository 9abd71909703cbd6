/*
 * Plants files in a fresh application folder, sweeps it once with RemoveProgramSaveLeftovers and
 * checks on disk what is gone and what is left. Age matters as much as the name, so WriteOld dates
 * files back by an hour, while a file written the ordinary way stands for a save still running.
 * The sweep takes no path here; the tests rely on ScopedPlatform and TempAppFolder being set up
 * before it is called.
 */
#include "platform/core/IniFile.h"
#include "platform/core/Registry.h"
#include "tests/support/TestSupport.h"
#include "ui/core/SaveLeftovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

// A file last written an hour ago, as a save killed in an earlier run leaves it.
void WriteOld(const QString& path, const QByteArray& content = "[General]\nEventCount=0\n") {
    // Opening a file for writing does not create its folder, and the registry store may lie in one
    // that does not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush())
        qFatal("cannot write %s", qPrintable(path));
    // Comes after the flush: data still in the buffer would be written at close and bring the time
    // back to now.
    file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
}

}  // namespace

class TestSaveLeftovers : public QObject {
    Q_OBJECT
private slots:
    void removesOnlyOwnLeftovers_data();
    void removesOnlyOwnLeftovers();
    void registryStoreLeftovers();
    void saveBesideLeftoverStillWorks();
};

void TestSaveLeftovers::removesOnlyOwnLeftovers_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<bool>("recent");  // written just now: a save that may still be under way
    QTest::newRow("store leftover") << ".Horavel.ini.saving-HkZb1o" << true << false;
    QTest::newRow("settings leftover") << ".timesync.ini.saving-BVrVid" << true << false;
    QTest::newRow("server list leftover") << ".TimeServers.data.saving-qW3RtY" << true << false;
    QTest::newRow("recent: a save under way") << ".Horavel.ini.saving-HkZbwo" << false << true;
    QTest::newRow("the file itself") << "Horavel.ini" << false << false;
    QTest::newRow("user's copy") << "Horavel.ini.MyCopy" << false << false;
    QTest::newRow("user's backup") << "Horavel.ini.backup" << false << false;
    QTest::newRow("user's BACKUP") << "Horavel.ini.BACKUP" << false << false;
    QTest::newRow("six letters, not ours") << "Horavel.ini.HkZbwo" << false << false;
    QTest::newRow("five characters") << ".Horavel.ini.saving-HkZbw" << false << false;
    QTest::newRow("seven characters") << ".Horavel.ini.saving-HkZbwoo" << false << false;
    // Differs from a removable name only in the case of one letter, so names must be compared
    // case-sensitively.
    QTest::newRow("other case of the name") << ".horavel.ini.saving-HkZbwo" << false << false;
    QTest::newRow("other file") << ".notes.txt.saving-HkZbwo" << false << false;
    QTest::newRow("prefix of a name") << ".Horavel.saving-HkZbwo" << false << false;
    QTest::newRow("sound") << ".Sounds.saving-HkZbwo" << false << false;
}

void TestSaveLeftovers::removesOnlyOwnLeftovers() {
    QFETCH(QString, name);
    QFETCH(bool, removed);
    QFETCH(bool, recent);
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    // The real file lies beside every candidate. In the row "the file itself" both are the same
    // path, which is simply written twice.
    WriteOld(folder.FilePath("Horavel.ini"));
    const QString path = folder.FilePath(name);
    if (recent)
        folder.WriteFile(name, "[General]\n");
    else
        WriteOld(path);
    RemoveProgramSaveLeftovers();
    QCOMPARE(QFile::exists(path), !removed);
    QVERIFY(QFile::exists(folder.FilePath("Horavel.ini")));
}

void TestSaveLeftovers::registryStoreLeftovers() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    const QString store = TRegistry::StoreFileName();
    WriteOld(store, "Windows Registry Editor Version 5.00\n");
    // Spelled out rather than built from StoreFileName, so the test also pins the leading dot and
    // the ending of six characters.
    const QString leftover = QFileInfo(store).absolutePath() + "/.registry.reg.saving-XyZab1";
    WriteOld(leftover);
    WriteOld(store + ".backup");
    RemoveProgramSaveLeftovers();
    QVERIFY(QFile::exists(store));
    QVERIFY(!QFile::exists(leftover));
    QVERIFY(QFile::exists(store + ".backup"));
}

// A directory or a link of that name is no leftover of a save.
void TestSaveLeftovers::saveBesideLeftoverStillWorks() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    QVERIFY(QDir().mkpath(folder.FilePath(".Horavel.ini.saving-AbCdEf")));
    WriteOld(folder.FilePath("target"));
    // The target is an hour old, so a link judged by the age of its target would not be spared for
    // being recent.
    QVERIFY(QFile::link(folder.FilePath("target"), folder.FilePath(".timesync.ini.saving-AbCdEf")));
    RemoveProgramSaveLeftovers();
    QVERIFY(QFileInfo(folder.FilePath(".Horavel.ini.saving-AbCdEf")).isDir());
    QVERIFY(QFileInfo(folder.FilePath(".timesync.ini.saving-AbCdEf")).isSymLink());
    QVERIFY(QFile::exists(folder.FilePath("target")));
    // Saves into the folder that still holds the look-alike directory. The default 0 differs from
    // the 1 written, so a lost value would show.
    TIniFile ini(folder.FilePath("Horavel.ini"));
    ini.WriteInteger("General", "EventCount", 1);
    QCOMPARE(ini.ReadInteger("General", "EventCount", 0), 1);
}

QTEST_GUILESS_MAIN(TestSaveLeftovers)
#include "tst_saveleftovers.moc"
