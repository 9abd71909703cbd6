#include "platform/core/Sound.h"
#include "tests/support/PulseServer.h"
#include "tests/support/ScopedEnvVariable.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>
#include <cmath>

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
            QSKIP("pulseaudio is not installed");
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
                QSKIP("sox is not available");
        } else {
            path = folder.FilePath("tone.flac");
            if (!Sox({"-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", length, "sine", "440", "gain", "-12"}))
                QSKIP("sox is not available");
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
            QSKIP("pulseaudio is not installed");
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
            QSKIP("pulseaudio is not installed");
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
