#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"
#include "platform/core/Registry.h"
#include "tests/support/Skip.h"
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

// The settings stores on a full disk and in a read-only folder. Tests run as root, whom permissions do not stop, so the
// writing happens in a child process (this program, started again with --child) inside a mount namespace of its own:
// there a 64 KiB tmpfs is filled up, or the folder is bound read-only over itself. Nothing of it is seen outside the
// child. The child reports what it saw as one JSON object; the checks are made here.

namespace {

constexpr int SkipExit = 77;
const QString ChildSwitch = QStringLiteral("--child");
const QString FillerName = QStringLiteral("filler");
const QString OldValue = QStringLiteral("http://old.example/");
const QString RegistryKey = QStringLiteral("Software\\Quenlo\\Horavel");

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ---- the child ----

// One of the stores, reduced to: write the old content, change one value, read it back.
class TStoreCase {
public:
    virtual ~TStoreCase() = default;
    virtual QString File() const = 0;
    virtual void Prepare() = 0;
    virtual void Change(const QString& value) = 0;
    virtual QString Read() = 0;
};

class TIniCase : public TStoreCase {
public:
    explicit TIniCase(const QString& dir) : FIni(dir + "/timesync.ini") {}
    QString File() const override { return FIni.FileName(); }
    void Prepare() override {
        FIni.WriteInteger("Layout", "Window State", 1);
        FIni.WriteString("Settings", "Web Page", OldValue);
    }
    void Change(const QString& value) override { FIni.WriteString("Settings", "Web Page", value); }
    QString Read() override { return FIni.ReadString("Settings", "Web Page", "<missing>"); }

private:
    TIniFile FIni;
};

// A whole store written in one pass, as the event list is.
class TMemIniCase : public TStoreCase {
public:
    explicit TMemIniCase(const QString& dir) : FFile(dir + "/events.ini") {}
    QString File() const override { return FFile; }
    void Prepare() override { Write(OldValue); }
    void Change(const QString& value) override { Write(value); }
    QString Read() override { return TIniFile(FFile).ReadString("Event 0", "Text", "<missing>"); }

private:
    void Write(const QString& value) {
        // The same object across a failure, as a window keeps it.
        if (!FMem)
            FMem = std::make_unique<TMemIniFile>(FFile);
        FMem->Clear();
        for (int i = 0; i < 40; ++i) {
            const QString section = QStringLiteral("Event %1").arg(i);
            FMem->WriteString(section, "Text", i == 0 ? value : QStringLiteral("Reminder %1").arg(i));
            FMem->WriteString(section, "Time", "15.12.2026 10:00:00");
        }
        FMem->UpdateFile();
    }
    QString FFile;
    std::unique_ptr<TMemIniFile> FMem;
};

class TRegistryCase : public TStoreCase {
public:
    explicit TRegistryCase(const QString& dir) { qputenv("XDG_CONFIG_HOME", (dir + "/config").toUtf8()); }
    QString File() const override { return TRegistry::StoreFileName(); }
    void Prepare() override {
        if (!FRegistry.OpenKey(RegistryKey, true))
            throw Exception("the key could not be created");
        FRegistry.WriteInteger("Update Delay", 4);
        FRegistry.WriteString("Web Page", OldValue);
    }
    void Change(const QString& value) override { FRegistry.WriteString("Web Page", value); }
    // The program reads no strings from the store: the value as the file holds it (these texts need no escapes).
    QString Read() override {
        const QRegularExpression value(QStringLiteral("\"Web Page\"=\"([^\"]*)\""));
        return value.match(QString::fromUtf8(ReadBytes(File()))).captured(1);
    }
    TRegistry& Registry() { return FRegistry; }

private:
    TRegistry FRegistry;
};

QString Errno(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
}

// Writes blocks until the file system is full; false when it never filled.
bool FillUp(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    bool full = false;
    for (int i = 0; i < 1024 && !full; ++i)
        full = ::write(fd, block.constData(), size_t(block.size())) < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

// The files below dir, but for the ones named.
QStringList FilesBelow(const QString& dir, const QStringList& except) {
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!except.contains(file))
            found << file;
    }
    return found;
}

QJsonObject Failure(const QString& text) {
    return {{"failure", text}};
}

// Steps of one scenario: "<store>-<condition>", store ini, memini or registry, condition full, partial or readonly.
QJsonObject RunScenario(const QString& scenario, const QString& dir, bool ownNamespace) {
    const QString storeName = scenario.section('-', 0, 0);
    const QString condition = scenario.section('-', 1);
    const bool tmpfs = condition == "full" || condition == "partial";
    const QByteArray dirBytes = QFile::encodeName(dir);

    if (tmpfs && ::mount("tmpfs", dirBytes.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0)
        return Failure(Errno("mount tmpfs"));

    std::unique_ptr<TStoreCase> store;
    if (storeName == "ini")
        store = std::make_unique<TIniCase>(dir);
    else if (storeName == "memini")
        store = std::make_unique<TMemIniCase>(dir);
    else if (storeName == "registry")
        store = std::make_unique<TRegistryCase>(dir);
    else
        return Failure("unknown store " + storeName);

    QJsonObject report;
    report["file"] = store->File();
    try {
        store->Prepare();
    } catch (const Exception& e) {
        return Failure("preparing: " + e.Message());
    }

    // The new value must not fit: a few bytes on a full disk, more than is left on a nearly full one.
    QString newValue = QStringLiteral("http://new.example/");
    const QString filler = dir + '/' + FillerName;
    if (tmpfs) {
        if (!FillUp(filler))
            return Failure("the tmpfs did not fill");
        if (condition == "partial") {
            // Leave 16 KiB and write 40 KB: the write starts and cannot finish.
            if (::truncate(QFile::encodeName(filler).constData(), QFileInfo(filler).size() - 16 * 1024) != 0)
                return Failure(Errno("truncate"));
            newValue += QString(40000, 'x');
        }
    } else if (ownNamespace) {
        if (::mount(dirBytes.constData(), dirBytes.constData(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, dirBytes.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return Failure(Errno("read-only bind"));
    } else {
        // Without a namespace of our own (an unprivileged run) a folder without write permission does the same.
        QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            ::chmod(QFile::encodeName(it.next()).constData(), 0555);
        ::chmod(dirBytes.constData(), 0555);
    }
    report["newValue"] = newValue.left(40);

    const QByteArray before = ReadBytes(store->File());
    report["before"] = QString::fromLatin1(before.toBase64());
    try {
        store->Change(newValue);
        report["error"] = QString();
    } catch (const EWriteError& e) {
        report["error"] = e.Message();
    } catch (const Exception& e) {
        report["error"] = "not an EWriteError: " + e.Message();
    }
    report["after"] = QString::fromLatin1(ReadBytes(store->File()).toBase64());
    try {
        report["readAfterFailure"] = store->Read();
    } catch (const Exception& e) {
        report["readAfterFailure"] = "raised: " + e.Message();
    }
    report["stray"] = QJsonArray::fromStringList(FilesBelow(dir, {store->File(), filler}));
    if (auto* registry = dynamic_cast<TRegistryCase*>(store.get())) {
        // Creating a key needs a save too: it reports false, as a key that may not be created does.
        report["openNewKey"] = registry->Registry().OpenKey("Software\\Quenlo\\Other", true);
        registry->Registry().OpenKey(RegistryKey, false);
    }

    // Space comes back, or the folder becomes writable again: the program goes on and the next write succeeds.
    if (tmpfs) {
        if (!QFile::remove(filler))
            return Failure("the filler could not be removed");
    } else if (ownNamespace) {
        if (::mount(nullptr, dirBytes.constData(), nullptr, MS_REMOUNT | MS_BIND, nullptr) != 0)
            return Failure(Errno("remount read-write"));
    } else {
        QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        ::chmod(dirBytes.constData(), 0755);
        while (it.hasNext())
            ::chmod(QFile::encodeName(it.next()).constData(), 0755);
    }
    try {
        store->Change(newValue);
        report["laterError"] = QString();
        report["laterValue"] = store->Read().left(40);
    } catch (const Exception& e) {
        report["laterError"] = e.Message();
    }
    return report;
}

int RunChild(int argc, char** argv) {
    // First, while this process has one thread: a mount namespace needs a file-system context of its own.
    const bool ownNamespace = ::unshare(CLONE_NEWNS) == 0;
    const QString namespaceError = ownNamespace ? QString() : Errno("unshare(CLONE_NEWNS)");
    // Private, so that none of our mounts reaches the system's namespace.
    if (ownNamespace && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return SkipExit;
    QCoreApplication app(argc, argv);
    const QString scenario = QString::fromLocal8Bit(argv[2]);
    const QString dir = QString::fromLocal8Bit(argv[3]);
    QJsonObject report;
    // Without a namespace only a read-only folder can be made, and only for a user whom permissions stop.
    if (!ownNamespace && (::geteuid() == 0 || !scenario.endsWith("-readonly")))
        report = {{"skip", namespaceError}};
    else
        report = RunScenario(scenario, dir, ownNamespace);
    QTextStream(stdout) << QJsonDocument(report).toJson(QJsonDocument::Compact) << '\n';
    return report.contains("skip") ? SkipExit : 0;
}

}  // namespace

class TestDiskFull : public QObject {
    Q_OBJECT

private slots:
    void writeFailsCleanlyAndProgramGoesOn_data();
    void writeFailsCleanlyAndProgramGoesOn();
};

void TestDiskFull::writeFailsCleanlyAndProgramGoesOn_data() {
    QTest::addColumn<QString>("scenario");
    for (const char* store : {"ini", "memini", "registry"}) {
        for (const char* condition : {"full", "partial", "readonly"}) {
            const QString scenario = QStringLiteral("%1-%2").arg(QLatin1String(store), QLatin1String(condition));
            QTest::newRow(qPrintable(scenario)) << scenario;
        }
    }
}

void TestDiskFull::writeFailsCleanlyAndProgramGoesOn() {
    QFETCH(QString, scenario);
    ScopedPlatform platform;
    TempAppFolder app(platform);
    const QString dir = app.FilePath("disk");
    QVERIFY(QDir().mkpath(dir));

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {ChildSwitch, scenario, dir});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput();
    const QString diagnostics = QString::fromLocal8Bit(output + child.readAllStandardError());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    const QJsonObject report = QJsonDocument::fromJson(output.trimmed().split('\n').last()).object();
    if (child.exitCode() == SkipExit)
        MYH_SKIP("no mount namespace for this test: " + report["skip"].toString());
    QVERIFY2(child.exitCode() == 0, qPrintable(diagnostics));
    QVERIFY2(!report.contains("failure"), qPrintable(report["failure"].toString()));

    // The child's mounts stayed in the child.
    QVERIFY(!QString::fromLocal8Bit(ReadBytes("/proc/self/mounts")).contains(dir));

    const QString file = report["file"].toString();
    QVERIFY(QFileInfo(file).isAbsolute());
    QVERIFY(file.startsWith(dir + '/'));
    QCOMPARE(report["error"].toString(), "Unable to write to " + file);
    const QByteArray before = QByteArray::fromBase64(report["before"].toString().toLatin1());
    QVERIFY(before.contains(OldValue.toUtf8()));
    QCOMPARE(QByteArray::fromBase64(report["after"].toString().toLatin1()), before);
    QCOMPARE(report["readAfterFailure"].toString(), OldValue);
    QCOMPARE(report["stray"].toArray(), QJsonArray());
    // A new key is small: it fits into what a nearly full disk has left.
    if (scenario.startsWith("registry"))
        QCOMPARE(report["openNewKey"].toBool(), scenario.endsWith("partial"));

    QCOMPARE(report["laterError"].toString(), QString());
    QCOMPARE(report["laterValue"].toString(), report["newValue"].toString());
    // On the tmpfs the file went with the child; in the read-only case it is ours to see.
    if (scenario.endsWith("readonly"))
        QVERIFY(ReadBytes(file).contains(report["newValue"].toString().toUtf8()));
}

int main(int argc, char** argv) {
    if (argc == 4 && ChildSwitch == QLatin1String(argv[1]))
        return RunChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestDiskFull test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_diskfull.moc"
