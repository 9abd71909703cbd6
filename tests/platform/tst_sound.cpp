#include "platform/core/Sound.h"
#include "tests/support/PulseServer.h"
#include "tests/support/ScopedEnvVariable.h"
#include "tests/support/Skip.h"
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace {

// A 16-bit PCM WAV with a quiet 440 Hz tone.
QByteArray Wav16(int rate, int channels, double seconds) {
    const auto frames = static_cast<quint32>(std::lround(rate * seconds));
    const quint32 dataBytes = frames * static_cast<quint32>(channels) * 2;
    QByteArray out;
    auto u32 = [&out](quint32 v) { out.append(reinterpret_cast<const char*>(&(v = qToLittleEndian(v))), 4); };
    auto u16 = [&out](quint16 v) { out.append(reinterpret_cast<const char*>(&(v = qToLittleEndian(v))), 2); };
    out.append("RIFF");
    u32(36 + dataBytes);
    out.append("WAVEfmt ");
    u32(16);
    u16(1);  // PCM
    u16(static_cast<quint16>(channels));
    u32(static_cast<quint32>(rate));
    u32(static_cast<quint32>(rate * channels * 2));
    u16(static_cast<quint16>(channels * 2));
    u16(16);
    out.append("data");
    u32(dataBytes);
    for (quint32 i = 0; i < frames; ++i) {
        const auto sample = static_cast<qint16>(3000 * std::sin(2 * M_PI * 440.0 * i / rate));
        for (int c = 0; c < channels; ++c)
            u16(static_cast<quint16>(sample));
    }
    return out;
}

// Guards a call that must not block on a FIFO: should it still be running after a few seconds, a writer opens the
// FIFO, which lets a reader that waits in open() go on, and the guard remembers that it had to.
class FifoRescue {
public:
    explicit FifoRescue(const QString& fifo) : FFifo(QFile::encodeName(fifo)) {
        FThread = std::thread([this] {
            std::unique_lock lock(FMutex);
            if (FDone.wait_for(lock, std::chrono::seconds(5), [this] { return FFinished; }))
                return;
            FRescued = true;
            const int fd = ::open(FFifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~FifoRescue() { Finish(); }
    // True when the call had to be rescued.
    bool Finish() {
        {
            std::lock_guard lock(FMutex);
            FFinished = true;
        }
        FDone.notify_all();
        if (FThread.joinable())
            FThread.join();
        return FRescued;
    }

private:
    QByteArray FFifo;
    std::mutex FMutex;
    std::condition_variable FDone;
    bool FFinished = false;
    bool FRescued = false;
    std::thread FThread;
};

// A WAV whose header claims more data than there is: the data size is 0xFFFFFFFF, as a writer that never came back
// to fill it in leaves it.
QByteArray WavClaimingHugeLength(double seconds) {
    QByteArray wav = Wav16(22050, 1, seconds);
    const quint32 huge = 0xFFFFFFFFu;
    const quint32 le = qToLittleEndian(huge);
    wav.replace(4, 4, reinterpret_cast<const char*>(&le), 4);
    wav.replace(40, 4, reinterpret_cast<const char*>(&le), 4);
    return wav;
}

// Makes a sound file with sox; false when sox is missing or fails.
bool Sox(const QStringList& args) {
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
        return false;
    QProcess sox;
    sox.start(QStringLiteral("sox"), args);
    return sox.waitForFinished(10000) && sox.exitStatus() == QProcess::NormalExit && sox.exitCode() == 0;
}

}  // namespace

class TestSound : public QObject {
    Q_OBJECT

private:
    PulseServer FServer;
    bool FServerUp = false;

private slots:
    void initTestCase() {
        if (!PulseServer::Installed())
            return;  // the tests that need a server skip
        FServerUp = FServer.Start();
        QVERIFY2(FServerUp, qPrintable(FServer.Error()));
    }

    void cleanupTestCase() { FServer.Stop(); }

    void playsToTheEnd_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("seconds");
        QTest::newRow("wav mono 16-bit 22050 Hz") << "wav16" << 1.0;
        QTest::newRow("wav stereo float 48000 Hz") << "wavfloat" << 1.0;
        QTest::newRow("flac mono 44100 Hz") << "flac" << 1.0;
        QTest::newRow("wav shorter than the server's buffer") << "wav16" << 0.1;
    }

    void playsToTheEnd() {
        QFETCH(QString, kind);
        QFETCH(double, seconds);
        if (!FServerUp)
            MYH_SKIP("pulseaudio is not installed");
        ScopedPlatform platform;
        TempAppFolder folder(platform);
        QString path;
        const QString length = QString::number(seconds);
        if (kind == "wav16") {
            path = folder.FilePath("tone.wav");
            folder.WriteFile("tone.wav", Wav16(22050, 1, seconds));
        } else if (kind == "wavfloat") {
            path = folder.FilePath("tone.wav");
            if (!Sox({"-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", path, "synth", length, "sine",
                      "440", "gain", "-12"}))
                MYH_SKIP("sox is not available");
        } else {
            path = folder.FilePath("tone.flac");
            if (!Sox({"-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", length, "sine", "440", "gain", "-12"}))
                MYH_SKIP("sox is not available");
        }

        QElapsedTimer timer;
        timer.start();
        QVERIFY(PlaySoundFileBlocking(path, 5000));
        const double elapsed = timer.elapsed() / 1000.0;
        // Blocking means it returns once the sound has been played, not before and not long after.
        QVERIFY2(elapsed >= seconds - 0.2 && elapsed <= seconds + 2.0, qPrintable(QString::number(elapsed)));
    }

    void shippedSoundsPlay() {
        if (!FServerUp)
            MYH_SKIP("pulseaudio is not installed");
        ScopedPlatform platform;
        TempAppFolder folder(platform);
        const QDir sounds(qEnvironmentVariable("MYH_SOURCE_DIR") + "/resources/Sounds");
        const QStringList files = sounds.entryList({"*.wav"}, QDir::Files, QDir::Name);
        QVERIFY2(files.size() >= 3, qPrintable(sounds.path()));
        for (const QString& name : files) {
            QElapsedTimer timer;
            timer.start();
            QVERIFY2(PlaySoundFileBlocking(sounds.filePath(name), 5000), qPrintable(name));
            // They are short sounds: half a second to two.
            const double elapsed = timer.elapsed() / 1000.0;
            QVERIFY2(elapsed >= 0.3 && elapsed <= 4.0, qPrintable(name + ": " + QString::number(elapsed)));
        }
    }

    void unplayableFilesFailAtOnce_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // null: the file is not written
        QTest::newRow("missing") << "missing.wav" << QByteArray();
        QTest::newRow("text") << "notes.wav" << QByteArray("This is not a sound.\nJust words.\n");
        QTest::newRow("empty") << "empty.wav" << QByteArray("");
        QTest::newRow("folder") << "folder.wav" << QByteArray();
        QTest::newRow("header cut short") << "cut.wav" << Wav16(22050, 1, 1.0).left(20);
        QTest::newRow("empty name") << "" << QByteArray();
    }

    void unplayableFilesFailAtOnce() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        ScopedPlatform platform;
        TempAppFolder folder(platform);
        QString path = name.isEmpty() ? QString() : folder.FilePath(name);
        if (name == "folder.wav")
            QVERIFY(QDir().mkpath(path));
        else if (!content.isNull())
            folder.WriteFile(name, content);

        QElapsedTimer timer;
        timer.start();
        QVERIFY(!PlaySoundFileBlocking(path, 5000));
        QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
    }

    // The deadline is the sound's length plus the extra time, whatever length the file claims: an unknown length
    // (the largest count) or a huge one gives the longest a sound may play, without overflow.
    void playbackLimit_data() {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("extra");
        QTest::addColumn<qint64>("limit");
        constexpr qint64 most = std::numeric_limits<qint64>::max();
        QTest::newRow("one second and 5 s") << qint64(44100) << 44100 << 5000 << qint64(6000);
        QTest::newRow("a fraction of a second") << qint64(11025) << 22050 << 0 << qint64(500);
        QTest::newRow("a deadline before the end") << qint64(66150) << 22050 << -2500 << qint64(500);
        QTest::newRow("never below 0") << qint64(100) << 22050 << -2500 << qint64(0);
        QTest::newRow("unknown length") << most << 44100 << 5000 << qint64(MaxSoundMs + 5000);
        QTest::newRow("unknown length, 1 Hz") << most << 1 << 5000 << qint64(MaxSoundMs + 5000);
        QTest::newRow("just over the overflow of frames * 1000") << most / 1000 + 1 << 1 << 0 << qint64(MaxSoundMs);
        QTest::newRow("huge") << (qint64(1) << 62) << 44100 << 0 << qint64(MaxSoundMs);
        QTest::newRow("just under the longest")
            << qint64((MaxSoundMs / 1000 - 1) * 8000) << 8000 << 0 << qint64(MaxSoundMs - 1000);
        QTest::newRow("a negative count") << qint64(-1) << 44100 << 5000 << qint64(5000);
        QTest::newRow("no rate") << qint64(1000) << 0 << 5000 << qint64(5000);
    }

    void playbackLimit() {
        QFETCH(qint64, frames);
        QFETCH(int, rate);
        QFETCH(int, extra);
        QFETCH(qint64, limit);
        QCOMPARE(qint64(PlaybackLimitMs(frames, rate, extra)), limit);
    }

    // A FIFO: nothing without an end that can be relied on is played, and nothing waits for a writer. False
    // at once, so that the open action follows as for any file that does not play.
    void notRegularFileNotPlayed_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to a FIFO") << "link";
    }

    void notRegularFileNotPlayed() {
        QFETCH(QString, kind);
        ScopedPlatform platform;
        TempAppFolder folder(platform);
        const QString fifo = folder.FilePath("alarm.wav");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QString path = fifo;
        if (kind == "link") {
            path = folder.FilePath("link.wav");
            QVERIFY(QFile::link(fifo, path));
        }
        FifoRescue rescue(fifo);
        const bool played = PlaySoundFileBlocking(path, 5000);
        QVERIFY2(!rescue.Finish(), "blocked on the FIFO");
        QVERIFY(!played);
    }

    // The header claims some 13 hours; the file holds half a second. It plays what there is and ends.
    void hugeClaimedLengthEnds() {
        if (!FServerUp)
            MYH_SKIP("pulseaudio is not installed");
        ScopedPlatform platform;
        TempAppFolder folder(platform);
        folder.WriteFile("damaged.wav", WavClaimingHugeLength(0.5));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(PlaySoundFileBlocking(folder.FilePath("damaged.wav"), 5000));
        QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    }

    void noServerFailsQuickly() {
        ScopedPlatform platform;
        TempAppFolder folder(platform);
        folder.WriteFile("tone.wav", Wav16(22050, 1, 1.0));
        ScopedEnvVariable server("PULSE_SERVER", ("unix:" + folder.FilePath("nobody.sock")).toLocal8Bit());

        QElapsedTimer timer;
        timer.start();
        QVERIFY(!PlaySoundFileBlocking(folder.FilePath("tone.wav"), 5000));
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    }

    void silentServerGivesUpWhileConnecting() {
        // Something listens on the socket but never answers: connecting must not hang for the whole deadline.
        ScopedPlatform platform;
        TempAppFolder folder(platform);
        folder.WriteFile("tone.wav", Wav16(22050, 1, 10.0));
        QLocalServer mute;
        QVERIFY(mute.listen(folder.FilePath("mute.sock")));
        ScopedEnvVariable server("PULSE_SERVER", ("unix:" + mute.fullServerName()).toLocal8Bit());

        QElapsedTimer timer;
        timer.start();
        QVERIFY(!PlaySoundFileBlocking(folder.FilePath("tone.wav"), 5000));
        QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
    }

    void deadlineStopsPlayback() {
        if (!FServerUp)
            MYH_SKIP("pulseaudio is not installed");
        ScopedPlatform platform;
        TempAppFolder folder(platform);
        folder.WriteFile("long.wav", Wav16(22050, 1, 3.0));
        folder.WriteFile("short.wav", Wav16(22050, 1, 0.5));

        // A deadline before the sound's end.
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!PlaySoundFileBlocking(folder.FilePath("long.wav"), -2500));
        QVERIFY2(timer.elapsed() >= 400 && timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));

        // The cut-off playback left nothing behind that gets in the way of the next one.
        timer.restart();
        QVERIFY(PlaySoundFileBlocking(folder.FilePath("short.wav"), 5000));
        QVERIFY2(timer.elapsed() >= 300 && timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestSound)
#include "tst_sound.moc"
