#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// One program per user. The first start holds a lock in a folder of the user's own and listens on a local socket beside
// it; a later start finds the lock taken, asks the running one to come forward and ends. The kernel drops the lock
// when its holder dies, however it dies, so a crashed program never blocks the next start, and a socket left behind
// by it is removed by the next holder of the lock.
//
// Nobody else may take part: the folder must be the user's own, with no rights for anybody else (checked on the
// folder itself, a link is not followed), or there is neither lock nor hand-over; and each side of the socket checks
// that the other runs as the same user.
class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // folder: where the lock and the socket live; name: their base name.
    explicit TSingleInstance(const QString& folder, const QString& name = QStringLiteral("myhoravel"),
                             QObject* parent = nullptr);
    ~TSingleInstance() override;

    // A folder private to the user: the runtime folder (XDG_RUNTIME_DIR) when it is that; otherwise "myhoravel-<uid>"
    // in the temporary folder, made private when missing; failing that (somebody else made it first) one in the
    // user's cache folder. Empty when none of them is private to the user.
    static QString DefaultFolder();
    // Whether a folder is a directory (not a link to one) owned by this user, with no rights for group or others.
    static bool IsPrivateFolder(const QString& folder);

    // Takes the lock. True when this process is the first (or when no lock can be made at all, a folder that is not
    // private included: then the program runs rather than not at all); false when another process holds it. Needs no
    // application object.
    bool Claim();
    // Listens for later starts; call after the application object exists, once Claim gave true.
    bool Listen();
    // Asks the holder of the lock to come forward, retrying while it may still be starting. True when the message was
    // delivered to a program of this user; a listener of another user is told nothing. Needs no application object.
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
