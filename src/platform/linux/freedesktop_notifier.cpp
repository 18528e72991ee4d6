/*
 * Sends toasts to the desktop's notification service over D-Bus and turns its signals back into
 * activations. initialize() has to succeed before show() does anything: it probes the service,
 * records its capabilities and bus name, then subscribes. show() stores the server's id and the
 * payload in m_shown under the caller's id; the click and reply slots search that table by server
 * id and pass the payload to the callback, while cancel() and the closed signal drop the entry.
 * The waits in initialize() and show() suspend the coroutine, so both check afterwards that the
 * object still exists.
 */
#include "platform/linux/freedesktop_notifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <qcoro/qcorosignal.h>

Q_LOGGING_CATEGORY(lcDesktopNotifier, "DesktopNotifier")

namespace {

constexpr int kCallTimeoutMs = 5000;

// Waits for a pending D-Bus call without blocking the event loop.
QCoro::Task<QDBusMessage> awaitCall(QDBusPendingCall call)
{
    auto* watcher = new QDBusPendingCallWatcher(call);
    // A call that has already finished goes straight to its reply; otherwise the coroutine sleeps
    // until the signal.
    if (!watcher->isFinished()) co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
    const QDBusMessage reply = watcher->reply();
    // Deferred deletion, because the coroutine may be resuming from within the watcher's own
    // signal.
    watcher->deleteLater();
    co_return reply;
}

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QObject* parent) : FreedesktopNotifier(QDBusConnection::sessionBus(), parent)
{}

FreedesktopNotifier::FreedesktopNotifier(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), m_connection(connection)
{}

void FreedesktopNotifier::setConnection(const QDBusConnection& connection)
{
    // Must run before m_connection is replaced, since the signal subscriptions belong to the old
    // bus.
    unsubscribe();
    m_connection = connection;
    m_ready = false;
    m_capabilities.clear();
    m_serviceOwner.clear();
    // Server ids mean nothing on another bus, so the old entries could otherwise match unrelated
    // notifications there.
    m_shown.clear();
}

QCoro::Task<bool> FreedesktopNotifier::initialize(QString appName, QString desktopEntry,
                                                  std::function<void(const ToastActivation&)> onActivation)
{
    m_appName = appName;
    m_desktopEntry = desktopEntry;
    m_onActivation = std::move(onActivation);
    // Stays false until both queries have succeeded, so show() refuses toasts while a start is
    // pending or after a failed one.
    m_ready = false;
    m_lastError.clear();
    if (!m_connection.isConnected()) {
        m_lastError = QStringLiteral("no session bus");
        qCDebug(lcDesktopNotifier) << m_lastError;
        co_return false;
    }
    // The object can be destroyed while a call is pending. After each wait this pointer is tested
    // before any member is touched.
    QPointer<FreedesktopNotifier> self(this);

    QDBusMessage info =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                                       QStringLiteral("GetServerInformation"));
    const QDBusMessage infoReply = co_await awaitCall(m_connection.asyncCall(info, kCallTimeoutMs));
    if (!self) co_return false;
    if (infoReply.type() != QDBusMessage::ReplyMessage) {
        m_lastError = QStringLiteral("no notification service: ") + infoReply.errorMessage();
        qCDebug(lcDesktopNotifier).noquote() << m_lastError;
        co_return false;
    }
    QDBusMessage caps = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("GetCapabilities"));
    const QDBusMessage capsReply = co_await awaitCall(m_connection.asyncCall(caps, kCallTimeoutMs));
    if (!self) co_return false;
    if (capsReply.type() != QDBusMessage::ReplyMessage || capsReply.arguments().isEmpty()) {
        m_lastError = QStringLiteral("capabilities unreadable: ") + capsReply.errorMessage();
        qCDebug(lcDesktopNotifier).noquote() << m_lastError;
        co_return false;
    }
    m_capabilities = capsReply.arguments().constFirst().toStringList();
    // The reply's sender is the service's unique bus name, which is what its signals carry too;
    // fromServiceOwner() compares against it.
    m_serviceOwner = infoReply.service();
    subscribe();
    m_ready = true;
    co_return true;
}

void FreedesktopNotifier::subscribe()
{
    // Keeps a repeated initialize() from connecting the slots a second time, which would report
    // one click twice.
    if (m_subscribed) return;
    const QString service = QLatin1String(kService);
    const QString path = QLatin1String(kPath);
    const QString iface = QLatin1String(kInterface);
    // The trailing QDBusMessage parameter makes Qt pass the raw message along with the signal's
    // arguments; the slots need it to check the sender.
    m_connection.connect(service, path, iface, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    m_connection.connect(service, path, iface, QStringLiteral("NotificationReplied"), this,
                         SLOT(onReplied(uint, QString, QDBusMessage)));
    m_connection.connect(service, path, iface, QStringLiteral("NotificationClosed"), this,
                         SLOT(onClosed(uint, uint, QDBusMessage)));
    m_subscribed = true;
}

void FreedesktopNotifier::unsubscribe()
{
    if (!m_subscribed) return;
    const QString service = QLatin1String(kService);
    const QString path = QLatin1String(kPath);
    const QString iface = QLatin1String(kInterface);
    // The arguments must match those used in subscribe(), or the connection is not found and stays
    // in place.
    m_connection.disconnect(service, path, iface, QStringLiteral("ActionInvoked"), this,
                            SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    m_connection.disconnect(service, path, iface, QStringLiteral("NotificationReplied"), this,
                            SLOT(onReplied(uint, QString, QDBusMessage)));
    m_connection.disconnect(service, path, iface, QStringLiteral("NotificationClosed"), this,
                            SLOT(onClosed(uint, uint, QDBusMessage)));
    m_subscribed = false;
}

QString FreedesktopNotifier::bodyText(const QString& text) const
{
    if (!supportsBodyMarkup()) return text;
    QString escaped;
    escaped.reserve(text.size());
    // A single pass over the source text, so the ampersand of an inserted entity is not escaped
    // again. "R&D" grows from 3 characters to 7.
    for (const QChar c : text) {
        if (c == u'&')
            escaped += QLatin1String("&amp;");
        else if (c == u'<')
            escaped += QLatin1String("&lt;");
        else if (c == u'>')
            escaped += QLatin1String("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

QCoro::Task<bool> FreedesktopNotifier::show(Toast toast)
{
    if (!m_ready) co_return false;
    QString body = toast.body;
    // Notify has one summary and one body, so the subtitle becomes a further line of the body. It
    // is joined before bodyText() so that it is escaped as well.
    if (toast.subtitle && !toast.subtitle->isEmpty()) body += u'\n' + *toast.subtitle;

    // Actions are a flat list of key and label pairs. "default" is the key reported for a click on
    // the notification itself, so its label is left empty.
    QStringList actions{QStringLiteral("default"), QString()};
    QVariantMap hints;
    if (!m_desktopEntry.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    if (toast.imagePath) hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(*toast.imagePath).toString());
    if (toast.silent) hints.insert(QStringLiteral("suppress-sound"), true);
    // With a reply the list has four entries: two keys, each followed by an empty label.
    if (toast.offerReply && supportsInlineReply()) {
        actions << QLatin1String(kReplyAction) << QString();
        if (!toast.replyPlaceholder.isEmpty())
            hints.insert(QStringLiteral("x-kde-reply-placeholder-text"), toast.replyPlaceholder);
    }

    // An id not in the table yields a default Shown with serverId 0, which asks the service for a
    // new notification. A known id passes its server id and replaces the one on screen.
    const uint replaces = m_shown.value(toast.id).serverId;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    // The order and integer types have to match the Notify signature: the replaced id is unsigned
    // and the timeout signed. A timeout of -1 leaves the duration to the service; the empty string
    // is the icon.
    call << m_appName << replaces << QString() << toast.title << bodyText(body) << actions << hints << int(-1);
    QPointer<FreedesktopNotifier> self(this);
    const QDBusMessage reply = co_await awaitCall(m_connection.asyncCall(call, kCallTimeoutMs));
    if (!self) co_return false;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCWarning(lcDesktopNotifier) << "Notify refused:" << reply.errorMessage();
        co_return false;
    }
    const uint serverId = reply.arguments().constFirst().toUInt();
    // A replaced notification may come back under a new id: forget the old one.
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        // Keeps server ids unique in the table, so idForServer() has at most one match. With 1
        // mapped to 7 and 2 to 9, showing 2 and getting 7 back erases entry 1 and leaves 2 mapped
        // to 7.
        if (it.value().serverId == serverId && it.key() != toast.id)
            it = m_shown.erase(it);
        else
            ++it;
    }
    // Recorded only after the service accepted the toast; a refused replacement leaves the earlier
    // entry and its payload as they were.
    m_shown.insert(toast.id, Shown{serverId, toast.payload});
    co_return true;
}

void FreedesktopNotifier::cancel(int id)
{
    const auto it = m_shown.constFind(id);
    if (it == m_shown.cend()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("CloseNotification"));
    call << it.value().serverId;
    // The answer is not awaited, so a refusal by the service goes unnoticed here.
    m_connection.asyncCall(call, kCallTimeoutMs);
    // The entry goes at once, so the closed signal that follows finds no id and does nothing.
    m_shown.erase(it);
}

// Other programs on the bus can emit signals with the same names, so the sender is compared with
// the owner of the service name. The bus is asked only when the sender differs from the remembered
// owner, and that query blocks.
bool FreedesktopNotifier::fromServiceOwner(const QDBusMessage& message)
{
    if (message.service().isEmpty()) return false;
    if (message.service() == m_serviceOwner) return true;
    // The service may have been restarted under a new unique name.
    const QDBusReply<QString> owner = m_connection.interface()->serviceOwner(QLatin1String(kService));
    if (!owner.isValid() || owner.value() != message.service()) return false;
    m_serviceOwner = owner.value();
    return true;
}

std::optional<int> FreedesktopNotifier::idForServer(uint serverId) const
{
    // A linear search, as the table is keyed by our own ids while signals carry the server's.
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
        if (it.value().serverId == serverId) return it.key();
    return std::nullopt;
}

void FreedesktopNotifier::onActionInvoked(uint serverId, const QString& actionKey, const QDBusMessage& message)
{
    if (!fromServiceOwner(message)) return;
    if (actionKey != u"default") return; // the reply action arrives as NotificationReplied
    const std::optional<int> id = idForServer(serverId);
    // Signals are broadcast, so clicks on other programs' notifications arrive here too; their ids
    // are not in the table and are dropped.
    if (!id) return;
    const ToastActivation activation{id, std::nullopt, std::nullopt, m_shown.value(*id).payload};
    if (m_onActivation) m_onActivation(activation);
}

void FreedesktopNotifier::onReplied(uint serverId, const QString& text, const QDBusMessage& message)
{
    if (!fromServiceOwner(message)) return;
    const std::optional<int> id = idForServer(serverId);
    if (!id) return;
    // Marked with the action "reply" and carrying the typed text, whereas a plain click leaves
    // both of these unset.
    const ToastActivation activation{id, QStringLiteral("reply"), text, m_shown.value(*id).payload};
    if (m_onActivation) m_onActivation(activation);
}

void FreedesktopNotifier::onClosed(uint serverId, uint /*reason*/, const QDBusMessage& message)
{
    if (!fromServiceOwner(message)) return;
    // After this a late click or reply for the same server id is ignored, and showing our id again
    // creates a new notification instead of replacing one.
    if (const std::optional<int> id = idForServer(serverId)) m_shown.remove(*id);
}
