/*
 * Checks which folder the program treats as its own, where it looks for shipped and user files,
 * and what start-up changes in the user's folder. Most tests build an imitation installation under
 * a temporary root, point the fake platform's executable path into it and compare the returned
 * paths with the expected ones. A marker file beside the executable decides between the user's
 * data folder and the executable's folder. PrepareAppFolder fixes that decision, so tests that
 * call it must put the marker in place or remove it first.
 */
#include "tests/support/ScopedEnvVariable.h"
#include "tests/support/TestSupport.h"
#include "ui/core/AppFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {
// An installation in a temporary root: the executable's folder, and the user's data folder through XDG_DATA_HOME
// (put back on destruction).
class TInstalledCopy {
public:
    // The platform must outlive this object's use, so tests declare it first. Both folders exist
    // before any test code runs, but the user's own folder below the data folder does not, which
    // lets tests see whether PrepareAppFolder creates it.
    explicit TInstalledCopy(ScopedPlatform& platform) {
        QDir(FDir.path()).mkpath(QStringLiteral("usr/lib/myhoravel/Sounds"));
        QDir(FDir.path()).mkpath(QStringLiteral("data"));
        platform.SetExecutablePath(InstallFolder() + QStringLiteral("myhoravel"));
    }
    // Ends with a slash, as UserFolder does, so a file name can be appended directly and the
    // result compared with AppFolder as it is.
    QString InstallFolder() const { return FDir.path() + QStringLiteral("/usr/lib/myhoravel/"); }
    QString DataHome() const { return FDir.path() + QStringLiteral("/data"); }
    QString UserFolder() const { return DataHome() + QStringLiteral("/MyHoravel/"); }
    void Write(const QString& path, const QByteArray& content) const {
        // Creates missing parent folders, so writing any file below UserFolder also brings that
        // folder into being.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // A fixture that cannot be written ends the whole test program, because later comparisons
        // would mean nothing.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        f.write(content);
    }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        // The text for a file that cannot be opened keeps a missing file apart from an empty one,
        // which reads as an empty array. The rows of prepareAppFolder rely on this difference.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The shipped defaults, read-only like files owned by root.
    void InstallDefaults() const {
        for (const QString& name : {QStringLiteral("TimeServers.data"), QStringLiteral("MyHoravel.hlp"),
                                    QStringLiteral("Sounds/Beep.wav"), QStringLiteral("Sounds/Chime.wav")}) {
            Write(InstallFolder() + name, "shipped " + name.toUtf8());
            // Permissions come after the write, since an ordinary user could not reopen a
            // read-only file for writing.
            QFile::setPermissions(InstallFolder() + name, QFileDevice::ReadOwner | QFileDevice::ReadOther);
        }
        // Not a sound, so not a default.
        Write(InstallFolder() + QStringLiteral("Sounds/README"), "not a sound");
        // Only the marker's presence as a file counts, so it is left empty. Tests for a copy
        // without a marker delete it again after this call.
        Write(InstallFolder() + QLatin1String(AppInstalledMarker), "");
    }

private:
    // Must stay declared before FDataHome, whose initializer takes its path from here. Destruction
    // runs the other way round: the environment variable is put back before the folder is deleted.
    QTemporaryDir FDir;
    ScopedEnvVariable FDataHome{"XDG_DATA_HOME", (FDir.path() + QStringLiteral("/data")).toUtf8()};
};
}  // namespace

// Qt Test runs a slot once for each row its _data partner adds. Each row builds its own temporary
// installation, so files left by one row cannot affect the next.
class TestAppFolder : public QObject {
    Q_OBJECT

private slots:
    void appFolderOf_data();
    void appFolderOf();
    void appFolderAsksEachTime();
    void appFolderOfTemporaryFolder();
    void appFolderOfInstalledCopy_data();
    void appFolderOfInstalledCopy();
    void prepareAppFolder_data();
    void prepareAppFolder();
    void prepareAppFolderWithoutMarker();
    void shippedAndOwnFiles_data();
    void shippedAndOwnFiles();
    void prepareAppFolderUnwritable();
    void decidedAtStart_data();
    void decidedAtStart();
};

void TestAppFolder::appFolderOf_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nested") << "/opt/tools/clock"
                            << "/opt/tools/";
    QTest::newRow("only the leading separator") << "/clock"
                                                << "";
    QTest::newRow("no separator") << "clock"
                                  << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("relative") << "bin/clock"
                              << "bin/";
    // Everything up to and including the last slash is kept, so a path ending in a slash comes
    // back whole.
    QTest::newRow("ends with a separator") << "/opt/tools/"
                                           << "/opt/tools/";
    // The last slash is at index 1 here, so both are kept. Only a path whose sole slash is its
    // first character gives an empty folder.
    QTest::newRow("double leading separator") << "//clock"
                                              << "//";
    QTest::newRow("backslash is no separator") << "/opt\\tools\\clock"
                                               << "";

    // Folder parts of 254 and 255 characters, the final '/' included.
    const QString folder253 = QLatin1Char('/') + QString(251, u'a') + QLatin1Char('/');
    // One slash, 252 letters and one slash make 254 characters, the longest folder part that is
    // kept. One letter more gives 255, and the result is then empty rather than cut short.
    const QString folder254 = QLatin1Char('/') + QString(252, u'a') + QLatin1Char('/');
    const QString folder255 = QLatin1Char('/') + QString(253, u'a') + QLatin1Char('/');
    QTest::newRow("253") << folder253 + "clock" << folder253;
    QTest::newRow("254 kept") << folder254 + "clock" << folder254;
    QTest::newRow("255 empty") << folder255 + "clock"
                               << "";
    // The limit applies to the folder part alone: the whole path has 254 + 300 = 554 characters
    // and the folder is still returned.
    QTest::newRow("254 with a long name") << folder254 + QString(300, u'n') << folder254;
    // Characters, not bytes, are counted.
    const QString wide = QLatin1Char('/') + QString(252, QChar(0x00E9)) + QLatin1Char('/');
    // In UTF-8 this folder takes 2 + 252 * 2 = 506 bytes, so a limit counted in bytes would reject
    // it.
    QTest::newRow("254 non-ASCII") << wide + "clock" << wide;
}

void TestAppFolder::appFolderOf() {
    ScopedPlatform platform;
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(AppFolderOf(path), expected);
}

// Guards against caching the first answer: the path changes twice within one test and the result
// must follow, down to an empty folder for a bare name.
void TestAppFolder::appFolderAsksEachTime() {
    ScopedPlatform platform;
    platform.SetExecutablePath(QStringLiteral("/opt/tools/clock"));
    QCOMPARE(AppFolder(), QStringLiteral("/opt/tools/"));
    platform.SetExecutablePath(QStringLiteral("/usr/local/bin/myhoravel"));
    QCOMPARE(AppFolder(), QStringLiteral("/usr/local/bin/"));
    platform.SetExecutablePath(QStringLiteral("myhoravel"));
    QCOMPARE(AppFolder(), QString());
}

void TestAppFolder::appFolderOfTemporaryFolder() {
    ScopedPlatform platform;
    TempAppFolder folder(platform);
    QCOMPARE(AppFolder(), folder.Path());
}

void TestAppFolder::appFolderOfInstalledCopy_data() {
    QTest::addColumn<QString>("marker");  // "file", "folder" or "none"
    QTest::addColumn<bool>("user");
    QTest::newRow("marker beside the executable") << "file" << true;
    QTest::newRow("no marker: the executable's folder") << "none" << false;
    QTest::newRow("a folder of that name is no marker") << "folder" << false;
}

void TestAppFolder::appFolderOfInstalledCopy() {
    QFETCH(QString, marker);
    QFETCH(bool, user);
    ScopedPlatform platform;
    TInstalledCopy copy(platform);
    const QString markerPath = copy.InstallFolder() + QLatin1String(AppInstalledMarker);
    if (marker == "file")
        copy.Write(markerPath, "");
    else if (marker == "folder")
        QDir().mkpath(markerPath);
    // The executable's folder is the same in every row; the marker changes only what AppFolder
    // returns.
    QCOMPARE(ExecutableFolder(), copy.InstallFolder());
    QCOMPARE(AppFolder(), user ? copy.UserFolder() : copy.InstallFolder());
    // Before the start has decided, the marker is asked for afresh at each call.
    QFile::remove(markerPath);
    // The two removals cover all three rows between them: the first deletes a marker file, the
    // second a folder of that name. Where there is nothing fitting to delete they fail harmlessly,
    // so their results are not checked.
    QDir().rmdir(markerPath);
    QCOMPARE(AppFolder(), copy.InstallFolder());
}

void TestAppFolder::prepareAppFolder_data() {
    QTest::addColumn<QStringList>("userFiles");  // name=content already in the user's folder
    QTest::addColumn<QStringList>("expected");   // name=content afterwards; "name=" + "<missing>" for none
    QTest::newRow("first start copies nothing")
        << QStringList{}
        << QStringList{"TimeServers.data=<missing>", "MyHoravel.hlp=<missing>", "Sounds/Beep.wav=<missing>"};
    // Only the help file is removed. The server list stays although its content equals the shipped
    // one, so matching content is no reason to delete.
    QTest::newRow("an earlier build's copy of the help goes, its list stays")
        << QStringList{"TimeServers.data=shipped TimeServers.data", "MyHoravel.hlp=shipped MyHoravel.hlp"}
        << QStringList{"TimeServers.data=shipped TimeServers.data", "MyHoravel.hlp=<missing>"};
    QTest::newRow("an old help goes too")
        << QStringList{"MyHoravel.hlp=old help"} << QStringList{"MyHoravel.hlp=<missing>"};
    QTest::newRow("the user's server list and sounds stay")
        << QStringList{"TimeServers.data=127.0.0.1\n", "Sounds/Beep.wav=shipped Sounds/Beep.wav", "Sounds/Mine.wav=own"}
        << QStringList{"TimeServers.data=127.0.0.1\n", "Sounds/Beep.wav=shipped Sounds/Beep.wav",
                       "Sounds/Mine.wav=own"};
    // An empty list must survive as an empty file. If it vanished, Read would return "<missing>"
    // and the row would fail.
    QTest::newRow("an emptied list is the user's")
        << QStringList{"TimeServers.data="} << QStringList{"TimeServers.data="};
    QTest::newRow("reminders and layout stay") << QStringList{"Horavel.ini=[Events]", "timesync.ini=[Layout]"}
                                               << QStringList{"Horavel.ini=[Events]", "timesync.ini=[Layout]"};
}

void TestAppFolder::prepareAppFolder() {
    QFETCH(QStringList, userFiles);
    QFETCH(QStringList, expected);
    ScopedPlatform platform;
    TInstalledCopy copy(platform);
    copy.InstallDefaults();
    for (const QString& entry : userFiles) {
        const QString name = entry.section(u'=', 0, 0);
        // Splits at the first equals sign only, so content may contain further ones.
        // "TimeServers.data=" gives that name with empty content.
        copy.Write(copy.UserFolder() + name, entry.section(u'=', 1).toUtf8());
    }

    QVERIFY(PrepareAppFolder());
    // Holds for the first-start row too, where nothing was written beforehand, so PrepareAppFolder
    // itself must have created the folder.
    QVERIFY(QFileInfo(copy.UserFolder()).isDir());
    for (const QString& entry : expected) {
        const QString name = entry.section(u'=', 0, 0);
        QCOMPARE(copy.Read(copy.UserFolder() + name), entry.section(u'=', 1).toUtf8());
    }
    // The shipped files are never touched.
    QCOMPARE(copy.Read(copy.InstallFolder() + "MyHoravel.hlp"), QByteArray("shipped MyHoravel.hlp"));
}

void TestAppFolder::shippedAndOwnFiles_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QStringList>("userFiles");
    QTest::addColumn<QString>("serverList");  // "user" or "shipped"
    QTest::newRow("installed, no list of the user's") << true << QStringList{} << "shipped";
    QTest::newRow("installed, the user's own list") << true << QStringList{"TimeServers.data"} << "user";
    QTest::newRow("build folder") << false << QStringList{} << "shipped";
}

void TestAppFolder::shippedAndOwnFiles() {
    QFETCH(bool, installed);
    QFETCH(QStringList, userFiles);
    QFETCH(QString, serverList);
    ScopedPlatform platform;
    TInstalledCopy copy(platform);
    copy.InstallDefaults();
    if (!installed)
        QFile::remove(copy.InstallFolder() + QLatin1String(AppInstalledMarker));
    // Only the file's existence matters here, as the test compares paths and never reads the
    // content.
    for (const QString& name : userFiles)
        copy.Write(copy.UserFolder() + name, "mine");

    QCOMPARE(ShippedFolder(), copy.InstallFolder());
    // The help always comes from the installation, so an update of the package reaches every user.
    QCOMPARE(HelpFilePath(), copy.InstallFolder() + "MyHoravel.hlp");
    QCOMPARE(ServerListPath(), (serverList == "user" ? copy.UserFolder() : copy.InstallFolder()) + "TimeServers.data");
    // The comparison covers order as well: the user's folder comes before the shipped one. It is
    // listed even though no Sounds folder was created there.
    const QStringList sounds = installed ? QStringList{copy.UserFolder() + "Sounds/", copy.InstallFolder() + "Sounds/"}
                                         : QStringList{copy.InstallFolder() + "Sounds/"};
    QCOMPARE(SoundFolders(), sounds);
}

void TestAppFolder::prepareAppFolderWithoutMarker() {
    ScopedPlatform platform;
    TInstalledCopy copy(platform);
    copy.InstallDefaults();
    QFile::remove(copy.InstallFolder() + QLatin1String(AppInstalledMarker));
    // Without the marker there is nothing to prepare, which counts as success, and no user folder
    // may appear as a side effect.
    QVERIFY(PrepareAppFolder());
    QVERIFY(!QFileInfo::exists(copy.UserFolder()));
    QCOMPARE(AppFolder(), copy.InstallFolder());
}

void TestAppFolder::prepareAppFolderUnwritable() {
    ScopedPlatform platform;
    TInstalledCopy copy(platform);
    copy.InstallDefaults();
    // A file where the user's folder should go.
    copy.Write(copy.DataHome() + "/MyHoravel", "in the way");
    // A folder cannot be created where a file of the same name stands, so preparation reports
    // failure. The next check makes sure that the file was not deleted or overwritten to make
    // room.
    QVERIFY(!PrepareAppFolder());
    QCOMPARE(copy.Read(copy.DataHome() + "/MyHoravel"), QByteArray("in the way"));
    // The program still finds its shipped files.
    QCOMPARE(ServerListPath(), copy.InstallFolder() + "TimeServers.data");
}

void TestAppFolder::decidedAtStart_data() {
    QTest::addColumn<bool>("installed");  // at start
    QTest::addColumn<QString>("change");  // what happens to the executable's folder while the program runs
    QTest::newRow("installed, the marker goes") << true << "marker";
    QTest::newRow("installed, the whole folder goes") << true << "folder";
    QTest::newRow("build folder, a marker appears") << false << "marker";
}

void TestAppFolder::decidedAtStart() {
    QFETCH(bool, installed);
    QFETCH(QString, change);
    ScopedPlatform platform;
    TInstalledCopy copy(platform);
    copy.InstallDefaults();
    const QString markerPath = copy.InstallFolder() + QLatin1String(AppInstalledMarker);
    if (!installed)
        QFile::remove(markerPath);
    // The marker has to be in its starting state before this call, which fixes the choice. The
    // changes below come after it and must have no effect.
    QVERIFY(PrepareAppFolder());
    const QString folder = installed ? copy.UserFolder() : copy.InstallFolder();
    QCOMPARE(AppFolder(), folder);

    // Each branch turns the starting state round: a copy without the marker gains one, an
    // installed copy loses the marker or its whole folder.
    if (!installed)
        copy.Write(markerPath, "");
    else if (change == "marker")
        QVERIFY(QFile::remove(markerPath));
    else
        QVERIFY(QDir(copy.InstallFolder()).removeRecursively());
    // The running copy's files stay where they were at start: saves after the package's removal land in the user's
    // folder, not in the vanished installation.
    QCOMPARE(AppFolder(), folder);
    // The user has no list in these rows, so the shipped path is expected, even in the row where
    // that folder has just been deleted.
    QCOMPARE(ServerListPath(), copy.InstallFolder() + "TimeServers.data");
    const QStringList sounds = installed ? QStringList{copy.UserFolder() + "Sounds/", copy.InstallFolder() + "Sounds/"}
                                         : QStringList{copy.InstallFolder() + "Sounds/"};
    QCOMPARE(SoundFolders(), sounds);
}

// Runs with a QCoreApplication, so no display is needed; the tests deal only with paths and files.
QTEST_GUILESS_MAIN(TestAppFolder)
#include "tst_appfolder.moc"
