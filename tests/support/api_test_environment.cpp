/*
 * Puts the client's process-wide services into a known state for a test and points them at a local
 * server. The constructor resets the services, start() brings the server up, and a select method
 * then writes the entry the client will use. Call start() before selecting, since the entries take
 * their port from the running server. The services are singletons, so two environments alive at
 * once would overwrite each other's state.
 */
#include "api_test_environment.h"

#include "api/ip_override_service.h"
#include "api/ov_api_client.h"
#include "api/rsa_key_trust_service.h"
#include "api/security_notice_service.h"
#include "api/server_branding_service.h"
#include "api/server_connection_status_service.h"
#include "models/settings_service.h"

#include <QSslConfiguration>
#include <QStandardPaths>

ApiTestEnvironment::ApiTestEnvironment() : m_server(std::make_unique<ovtest::TestServer>())
{
    QStandardPaths::setTestModeEnabled(true);
    // The preferences file sits in this object's temporary folder, so settings saved by one test
    // don't reach the next.
    SettingsService::instance().resetForTests(m_dir.filePath(QStringLiteral("preferences.json")));
    SettingsService::instance().init();
    OvHttpClient::setGlobalDialRule(std::nullopt);
    OvApiClient::instance().resetForTests();
    RsaKeyTrustService::instance().resetForTests();
    SecurityNoticeService::instance().resetForTests();
    ServerConnectionStatusService::instance().resetForTests(std::chrono::milliseconds(50));
    ServerBrandingService::instance().resetForTests();
}

ApiTestEnvironment::~ApiTestEnvironment()
{
    // Runs while m_server still exists, since members are destroyed only after this body; the
    // client is reset before its server goes.
    OvApiClient::instance().resetForTests();
    ServerConnectionStatusService::instance().resetForTests();
}

bool ApiTestEnvironment::start(const ovtest::TestServer::Options& options)
{
    if (!m_server->start(options)) return false;
    if (options.enableTls) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificate(m_server->caCertificate());
        QSslConfiguration::setDefaultConfiguration(config);
        // Clients made before the CA was trusted would not see it.
        OvApiClient::instance().transport().rebuildHttpClient();
    }
    return true;
}

ServerInfo ApiTestEnvironment::httpEntry() const
{
    ServerInfo entry;
    entry.displayName = QStringLiteral("Test server");
    entry.address = QStringLiteral("127.0.0.1");
    entry.apiPort = QString::number(m_server->httpPort());
    entry.tcpPort = QStringLiteral("21474");
    return entry;
}

bool ApiTestEnvironment::selectServerThroughOverride(const QString& name)
{
    auto& overrides = IpOverrideService::instance();
    // Checked first, so a refused override leaves the domains, mode and selected server unchanged.
    if (!overrides.setEntries({{QStringLiteral("127.0.0.1"), m_server->httpPort()}})) return false;
    overrides.setDomains({QStringLiteral(".orvane.test")});
    overrides.setMode(IpOverrideMode::mixed);
    ServerInfo entry = httpEntry();
    entry.address = name + QStringLiteral(".orvane.test");
    entry.apiPort = QStringLiteral("9");
    selectServer(entry);
    return true;
}

void ApiTestEnvironment::selectServer(const ServerInfo& entry)
{
    auto& settings = SettingsService::instance();
    settings.setStringList(QStringLiteral("serversV2"), {dumpJson(entry.toJson())});
    // The list written above has exactly one entry, so 0 is its only valid index.
    settings.setValue(QStringLiteral("selectedServerIndex"), 0);
    // Comes after both settings are written, so anything cached again is built from the new
    // selection.
    OvApiClient::instance().transport().invalidateCache();
}
