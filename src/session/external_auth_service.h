/*
 * Gives the client one shared object for external sign-in, whose state can be read without
 * waiting. A load has to succeed before the address builders or the ticket exchange can return a
 * value. For a loopback sign-in, the caller passes the redirect address and code challenge to a
 * builder, and later the ticket with the matching verifier to the exchange. The members have no
 * lock, so all use belongs on one thread.
 */
#pragma once

#include "api/ov_server_config.h"
#include "models/external_auth_config.h"
#include "session/shared_pending.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <optional>

// The client side of sign-in through the external identity service: loads
// and keeps the service's configuration, builds the authorisation and provider
// start addresses, and exchanges a ticket for an external token. Emits
// changed() after every load.
class ExternalAuthService : public QObject
{
    Q_OBJECT
public:
    static ExternalAuthService& instance();

    static const QString kClientId;   // "orvane"
    static const QString kConfigPath; // "/.well-known/auth-config"
    static const QString kProviderStartPrefix;
    static constexpr std::chrono::seconds kRequestTimeout{10};

    // Single flight: concurrent calls share one fetch.
    QCoro::Task<std::optional<ExternalAuthConfig>> load(bool force = false);

    std::optional<QUrl> buildAuthorizeUri(const QString& state, const QString& target,
                                          const std::optional<QString>& redirectUri = std::nullopt,
                                          const std::optional<QString>& codeChallenge = std::nullopt) const;
    std::optional<QUrl> buildProviderStartUri(const QString& providerId, const QString& state, const QString& target,
                                              const std::optional<QString>& redirectUri = std::nullopt,
                                              const std::optional<QString>& codeChallenge = std::nullopt) const;
    QStringList allowedHostsFor(const QString& methodId) const;
    QCoro::Task<std::optional<QString>> exchangeTicket(QString ticket,
                                                       std::optional<QString> codeVerifier = std::nullopt);

    // The reference shows the live member, which a later load can replace; copy it before a
    // co_await.
    const std::optional<ExternalAuthConfig>& config() const { return m_config; }
    std::optional<QString> configBaseUrl() const { return m_configBaseUrl; }
    std::optional<QString> configuredBaseUrl() const { return m_configuredBaseUrl; }
    QList<OvExternalAuthProvider> providers() const { return m_providers; }
    // Tells only that the server named an external address. isAvailable() also needs a fetched
    // configuration with at least one method.
    bool isConfigured() const { return m_configuredBaseUrl && !m_configuredBaseUrl->isEmpty(); }
    bool isAvailable() const { return m_config && !m_config->methods.isEmpty(); }
    bool supportsLoopback() const { return m_config && m_config->supportsLoopback(); }

    void resetForTests();

Q_SIGNALS:
    void changed();

private:
    ExternalAuthService() = default;
    QCoro::Task<std::optional<ExternalAuthConfig>> _load(bool force);
    std::optional<ExternalAuthConfig> finishLoad(std::optional<ExternalAuthConfig> config);

    std::optional<ExternalAuthConfig> m_config;
    // The address m_config was fetched from, whereas m_configuredBaseUrl is the one the server
    // named last; load compares them to decide on reuse.
    std::optional<QString> m_configBaseUrl;
    std::optional<QString> m_configuredBaseUrl;
    // Holds a value only while a load runs; later callers wait on it.
    std::optional<SharedPending<std::optional<ExternalAuthConfig>>> m_loadInFlight;
    QList<OvExternalAuthProvider> m_providers;
};
