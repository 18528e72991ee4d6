/*
 * Fetches the server information and turns it into an optional name and logo address, both
 * replaced together before one changed() signal. When no config comes back, both are cleared. A
 * generation number, shared with resetForTests(), decides which of several overlapping refreshes
 * may write.
 */
#include "api/server_branding_service.h"

#include "api/ov_api_client.h"
#include "api/ov_server_config.h"

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

ServerBrandingService& ServerBrandingService::instance()
{
    static ServerBrandingService* service = new ServerBrandingService();
    return *service;
}

void ServerBrandingService::resetForTests()
{
    m_displayName.reset();
    m_logoUrl.reset();
    // Raising the number makes a refresh still in flight drop its result.
    ++m_generation;
}

QCoro::Task<void> ServerBrandingService::refresh()
{
    const int generation = ++m_generation;
    auto& client = OvApiClient::instance();
    const QString base = co_await client.transport().getBaseUrl();
    const std::optional<OvServerConfig> config = co_await client.server().fetchServerInfo();
    if (generation != m_generation) co_return;

    std::optional<QString> logo;
    if (config) {
        QString text = config->defaultAssetUrls.value(QStringLiteral("logo"));
        if (!text.trimmed().isEmpty()) {
            // A relative path such as "/logo.png" gets the base address in front.
            if (!text.startsWith(u"http")) text = base + text;
            QUrl url(text, QUrl::StrictMode);
            if (url.isValid()) {
                QUrlQuery query(url);
                // The current time replaces any "v" item, so an image cached under the previous
                // address is not reused.
                query.removeAllQueryItems(QStringLiteral("v"));
                query.addQueryItem(QStringLiteral("v"), QString::number(QDateTime::currentMSecsSinceEpoch()));
                url.setQuery(query);
                text = url.toString();
            }
            logo = text;
        }
    }
    std::optional<QString> name;
    if (config && !config->serverName.trimmed().isEmpty()) name = config->serverName.trimmed();
    m_logoUrl = logo;
    m_displayName = name;
    Q_EMIT changed();
}
