#pragma once

#include "api/ov_http_client.h"
#include "base/ov_json.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class OvServerAccess;

enum class IpOverrideMode { off, mixed, complete };

struct IpOverrideEntry {
    QString ip;
    std::optional<int> port;

    static IpOverrideEntry fromJson(const OvJson& json);
    OvJson toJson() const;
    // Only an IPv4 literal or a bracketed IPv6 literal is dialled.
    static bool isValidIp(const QString& ip);
};

// Dial a fixed IP (and maybe port) instead of resolving the server's host,
// while the URL, Host header and TLS name keep the host. Settings:
// "ipOverrideMode", "ipOverrideEntries", "ipOverrideDomains".
class IpOverrideService : public QObject
{
    Q_OBJECT
public:
    static IpOverrideService& instance();

    // The API client rebuilt on refreshGlobal; handed over when the client is built.
    void setServerAccess(OvServerAccess* client) { m_client = client; }

    IpOverrideMode mode() const;
    QList<IpOverrideEntry> entries() const; // invalid and empty addresses dropped
    QStringList domains() const;

    void setMode(IpOverrideMode mode);
    // Entries whose address is not an IP literal are refused: nothing is written.
    bool setEntries(const QList<IpOverrideEntry>& entries);
    void setDomains(const QStringList& domains);
    void refreshGlobal();
    std::optional<OvDialRule> buildOverrides() const;
    void ensureDefaultDomain();
    static bool matchesDomain(const QString& host, const QString& domain);

    static QString modeName(IpOverrideMode mode);
    // Clients above this folder (the media proxy) rebuild their HTTP client here.
    void addRebuildHook(std::function<void()> hook) { m_rebuildHooks.push_back(std::move(hook)); }

Q_SIGNALS:
    void changed();

private:
    IpOverrideService() = default;
    OvServerAccess* m_client = nullptr;
    std::vector<std::function<void()>> m_rebuildHooks;
};
