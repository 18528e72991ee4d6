#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

// Decides whether a link or a remote image points to a trusted host: the
// selected chat server's host, or a host matched by the trusted patterns
// (the setting "trustedDomains", else a built-in list). Only http and https
// addresses are judged by their host; other schemes (file:, javascript:,
// data:, mailto:, custom ones) are never trusted silently, while relative
// addresses (which resolve against the chat server) are. Also counts, per
// host, how often the user confirmed opening an untrusted link.
// Emits changed() on every change of the list, a reset and a new server host.
class DomainTrustService : public QObject
{
    Q_OBJECT
public:
    static DomainTrustService& instance();

    static const QStringList& builtInPatterns(); // 21 patterns, each ending in "/*"

    QStringList trustedDomains() const;
    void setTrustedDomains(const QStringList& patterns);
    void resetTrustedDomains();
    QCoro::Task<void> addTrustedDomain(QString host);

    QCoro::Task<bool> isTrustedHost(QString host);
    QCoro::Task<bool> isTrustedUrl(QUrl uri);
    // The host must already be lower-case.
    static bool matchesHostPattern(const QString& host, const QString& pattern);

    void recordConfirmedOpen(const QUrl& uri);
    int confirmCountFor(const QString& host) const;
    bool shouldSuggestTrust(const QString& host) const;

    bool linkProtectionEnabled() const;
    bool imageProtectionEnabled() const;
    QCoro::Task<bool> requiresImageBlock(QUrl uri);

    // Forgets the cached server host, resolves it again and notifies.
    QCoro::Task<void> refreshServerHost();
    // Forgets the cached server host (sign-out); the next question resolves it again.
    void invalidateServerHost();

    void resetForTests();

Q_SIGNALS:
    void changed();

private:
    DomainTrustService() = default;
    QCoro::Task<std::optional<QString>> _currentServerHost();
    QHash<QString, int> _loadConfirmCounts() const;
    void _saveConfirmCounts(const QHash<QString, int>& counts);

    std::optional<QString> m_serverHost;
    QString m_serverHostBase; // the base address the cached host was taken from
};
