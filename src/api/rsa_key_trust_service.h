#pragma once

#include <QMap>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class OvServerAccess;

enum class RsaKeyCheckKind { firstTime, changed, matches };

struct RsaKeyCheckResult {
    RsaKeyCheckKind kind = RsaKeyCheckKind::firstTime;
    std::optional<QString> livePem;
    std::optional<QString> savedPem;
    bool wasDismissed = false;

    std::optional<QString> liveFingerprint() const;
    std::optional<QString> savedFingerprint() const;
    void log() const;
    static QString kindName(RsaKeyCheckKind kind);
};

// Pinned server keys, trust on first use per authority (host:port of the base
// address). A pin always wins over the server's live key.
class RsaKeyTrustService : public QObject
{
    Q_OBJECT
public:
    static RsaKeyTrustService& instance();

    // The API client the authority is read from; handed over when the client
    // is built.
    void setServerAccess(OvServerAccess* client) { m_client = client; }

    static QString authorityOfBaseUrl(const QString& baseUrl);
    // The authority of the current base address (resolves it when needed;
    // empty before there is an API client).
    static QCoro::Task<QString> currentAuthority();

    std::optional<QString> savedKeyFor(const QString& authority);
    std::optional<QString> dismissedKeyFor(const QString& authority);
    QMap<QString, QString> savedKeys();

    // Pins the normalised PEM (nothing for a blank one) and clears a dismissal.
    // The authority defaults to the current one.
    QCoro::Task<void> saveKey(QString pem, std::optional<QString> authority = std::nullopt);
    void deleteKey(const QString& authority);
    QCoro::Task<void> dismissKey();
    QCoro::Task<RsaKeyCheckResult> checkKey(std::optional<QString> livePem);

    void resetForTests();

Q_SIGNALS:
    void changed();

private:
    RsaKeyTrustService() = default;
    void _ensureLoaded();
    void persistKeys();
    void persistDismissed();

    OvServerAccess* m_client = nullptr;
    QList<QPair<QString, QString>> m_pinnedKeys; // ordered
    QStringList m_dismissedAuthorities;          // ordered set
    bool m_loaded = false;
};
