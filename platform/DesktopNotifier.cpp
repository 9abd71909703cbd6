/*
 * Sends notifications over the session bus and reports when the user picks their action. Notify
 * subscribes to the service's two signals on first use, then sends the call asynchronously. The
 * reply brings the id, which goes into FSent. The slots check incoming signals against that set,
 * and a closed notification leaves it.
 */
#include "platform/DesktopNotifier.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString ShowAction = QStringLiteral("default");

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, the pixels as RGBA bytes.
struct TImageData {
    QImage Image;
};

QDBusArgument& operator<<(QDBusArgument& argument, const TImageData& data) {
    // Fixes the byte order as R, G, B, A, which the constants 8 bits and 4 channels below rely on;
    // a 48-pixel-wide image then has a stride of 192.
    const QImage image = data.Image.convertToFormat(QImage::Format_RGBA8888);
    argument.beginStructure();
    argument << image.width() << image.height() << int(image.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    argument.endStructure();
    return argument;
}

// Needed all the same: qDBusRegisterMetaType takes both operators.
const QDBusArgument& operator>>(const QDBusArgument& argument, TImageData&) {
    return argument;  // never read
}

// The body may be shown as simple markup: the text stays text.
QString PlainBody(const QString& text) {
    return text.toHtmlEscaped();
}
}  // namespace

Q_DECLARE_METATYPE(TImageData)

TDesktopNotifier::TDesktopNotifier(QObject* parent) : QObject(parent) {}

void TDesktopNotifier::Notify(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed once per notifier, and before the first call goes out.
    if (!FListening) {
        FListening = true;
        bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(OnActionInvoked(uint, QString)));
        bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                    SLOT(OnNotificationClosed(uint, uint)));
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), IconName);
    // The hint's D-Bus type is a byte; a plain 1 would travel as an int32.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    if (!Icon.isNull()) {
        // Must run before the call is marshalled; the static makes it happen once.
        static const QMetaType registered = qDBusRegisterMetaType<TImageData>();
        Q_UNUSED(registered)
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(TImageData{Icon}));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // 0 replaces no earlier notification, the actions are key and label pairs, and -1 leaves the
    // display time to the service.
    call << AppName << uint(0) << IconName << summary << PlainBody(body)
         << QStringList{ShowAction, QStringLiteral("Show")} << hints << int(-1);
    // A session without a running service gets none started for a reminder.
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<uint> reply = *finished;
        // An error reply leaves no id behind.
        if (reply.isValid())
            FSent.insert(reply.value());
        finished->deleteLater();
    });
}

void TDesktopNotifier::OnActionInvoked(uint id, const QString& key) {
    // The service's signals can concern other programs' notifications too, so the id must be one
    // in FSent.
    if (FSent.contains(id) && key == ShowAction)
        emit ActionInvoked();
}

void TDesktopNotifier::OnNotificationClosed(uint id, uint) {
    FSent.remove(id);
}
