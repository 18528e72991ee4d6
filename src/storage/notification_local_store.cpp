/*
 * Saves and restores a list of notifications as one JSON array in the settings, under a key made
 * from the server and the user. save cuts the list to its limit and replaces the whole value; load
 * reads it back and drops elements it cannot use. Both catch their failures and log them, so a
 * caller sees at worst an empty list.
 */
#include "storage/notification_local_store.h"

#include "models/settings_service.h"

#include <QLoggingCategory>
#include <QUrl>

#include <algorithm>

Q_LOGGING_CATEGORY(lcNotificationCache, "NotificationLocalStore")

namespace {

// Reduces different spellings of one server to one key. Scheme HTTPS with host Host and path /api
// gives https, host and port 443, the same as when the port is written out. The path is dropped.
QString serverPart(const QString& baseUrl)
{
    const QUrl url(baseUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return baseUrl;
    const QString scheme = url.scheme().toLower();
    int defaultPort = 0;
    if (scheme == QLatin1String("http"))
        defaultPort = 80;
    else if (scheme == QLatin1String("https"))
        defaultPort = 443;
    return scheme + QStringLiteral("://") + url.host() + QLatin1Char(':') + QString::number(url.port(defaultPort));
}

} // namespace

QString NotificationLocalStore::_key(const QString& baseUrl, qint64 uid)
{
    return QStringLiteral("orvane_notification_cache/") + serverPart(baseUrl) + QLatin1Char('/') + QString::number(uid);
}

QCoro::Task<QList<NotificationInfo>> NotificationLocalStore::load(QString baseUrl, qint64 uid) const
{
    QList<NotificationInfo> notifications;
    try {
        auto& settings = SettingsService::instance();
        settings.init();
        const QString text = settings.getValue<QString>(_key(baseUrl, uid), QString());
        if (text.isEmpty()) co_return notifications;
        const OvJson list = OvJson::parse(toStd(text));
        if (!list.is_array()) co_return notifications;
        for (const OvJson& element : list) {
            if (!element.is_object()) continue;
            const auto event = element.find("event");
            // An element without a non-empty event is skipped before conversion is tried.
            if (event == element.end() || !event->is_string() || event->get_ref<const std::string&>().empty()) continue;
            try {
                notifications.append(NotificationInfo::fromLocalJson(element));
            } catch (const OvJson::exception& e) {
                qCDebug(lcNotificationCache) << "skipped an unreadable cached notification:" << e.what();
            }
        }
    } catch (const std::exception& e) {
        qCWarning(lcNotificationCache).noquote()
            << "NotificationLocalStore.load failed: " + QString::fromUtf8(e.what());
        // Discards what was read before the failure, so the caller gets no partial list.
        notifications.clear();
    }
    co_return notifications;
}

QCoro::Task<void> NotificationLocalStore::save(QString baseUrl, qint64 uid, QList<NotificationInfo> notifications) const
{
    try {
        OvJson list = OvJson::array();
        // The first entries win: of 200, those at 0 to 149 are kept. The caller's order therefore
        // decides what survives.
        const qsizetype count = std::min<qsizetype>(notifications.size(), kMaxEntries);
        for (qsizetype i = 0; i < count; ++i)
            list.push_back(notifications.at(i).toJson());
        // The whole array is built before anything is stored, so an exception during conversion
        // leaves the previous value untouched.
        if (!SettingsService::instance().setValue(_key(baseUrl, uid), dumpJson(list)))
            qCWarning(lcNotificationCache).noquote()
                << "NotificationLocalStore.save failed: the preferences file could not be written";
    } catch (const std::exception& e) {
        qCWarning(lcNotificationCache).noquote()
            << "NotificationLocalStore.save failed: " + QString::fromUtf8(e.what());
    }
    co_return;
}
