#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// One program per user. The first start holds a lock in the user's runtime folder and listens on a local socket beside
// it; a later start finds the lock taken, asks the running one to come forward and ends. The kernel drops the lock
// when its holder dies, however it dies, so a crashed program never blocks the next start, and a socket left behind
// by it is removed by the next holder of the lock.
class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // folder: where the lock and the socket live; name: their base name.
    explicit TSingleInstance(const QString& folder, const QString& name = QStringLiteral("myhoravel"),
                             QObject* parent = nullptr);
    ~TSingleInstance() override;

    // The user's runtime folder (private to the user), or the temporary folder when there is none.
    static QString DefaultFolder();

    // Takes the lock. True when this process is the first (or when no lock can be made at all: then the program runs
    // rather than not at all); false when another process holds it. Needs no application object.
    bool Claim();
    // Listens for later starts; call after the application object exists, once Claim gave true.
    bool Listen();
    // Asks the holder of the lock to come forward, retrying while it may still be starting. True when the message was
    // delivered. Needs no application object.
    bool HandOver(int timeoutMs) const;

    QString LockPath() const;
    QString SocketPath() const;

signals:
    // A later start asked this program to come forward.
    void ActivationRequested();

private:
    QString FFolder;
    QString FName;
    int FLockFd = -1;
    int FListenFd = -1;
    QSocketNotifier* FListener = nullptr;

    void Accept();
};
