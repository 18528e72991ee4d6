#include "features/calls/rtc_media_rules.h"

#include <QUrl>

namespace rtc {

QString normaliseIceConnectionState(const QString& engineName)
{
    const QString name = engineName.mid(engineName.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    // "disconnected" ends in "connected" too, so it is tested first.
    for (const char* known : {"completed", "disconnected", "connected", "failed"}) {
        if (name.endsWith(QLatin1String(known))) return QString::fromLatin1(known);
    }
    return name;
}

bool resolveMediaAvailability(const QStringList& kinds)
{
    return kinds.contains(QStringLiteral("audioinput"));
}

QVariant buildVideoConstraints(const QString& deviceId)
{
    if (deviceId.isEmpty()) return true;
    QVariantMap source;
    source.insert(QStringLiteral("sourceId"), deviceId);
    QVariantMap constraint;
    constraint.insert(QStringLiteral("optional"), QVariantList{source});
    return constraint;
}

QVariantMap buildCaptureConstraints(bool audio, const QVariant& video)
{
    QVariantMap constraints;
    constraints.insert(QStringLiteral("audio"), audio);
    constraints.insert(QStringLiteral("video"), video);
    return constraints;
}

QList<QVariantMap> builtInIceServers()
{
    QVariantMap entry;
    entry.insert(QStringLiteral("urls"), QStringList{QStringLiteral("stun:stun.l.google.com:19302"),
                                                     QStringLiteral("stun:stun.cloudflare.com:3478")});
    return {entry};
}

namespace {

QStringList iceServerUrls(const QVariant& urls)
{
    if (urls.typeId() == QMetaType::QString) return {urls.toString()};
    QStringList out;
    for (const QVariant& url : urls.toList()) {
        if (url.typeId() == QMetaType::QString) out.append(url.toString());
    }
    return out;
}

// "host", "host:port" or "[v6]:port", with nothing that could change what the
// engine's URI parser reads (no user part, path, blanks or control characters).
bool isPlainHostPort(const QString& text)
{
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
        const bool allowed = c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') ||
                             c == QLatin1Char(':') || c == QLatin1Char('[') || c == QLatin1Char(']') ||
                             c == QLatin1Char('_');
        if (!allowed || c.unicode() > 0x7f) return false;
    }
    return true;
}

QString withDefaultPort(const QString& hostPort, int port)
{
    const bool v6 = hostPort.startsWith(QLatin1Char('['));
    const bool hasPort = v6 ? hostPort.contains(QLatin1String("]:")) : hostPort.contains(QLatin1Char(':'));
    return hasPort ? hostPort : hostPort + QLatin1Char(':') + QString::number(port);
}

QString percentEncoded(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

IceServerConfig parseIceServers(const QList<QVariantMap>& servers)
{
    IceServerConfig config;
    for (const QVariantMap& server : servers) {
        const QString username = server.value(QStringLiteral("username")).toString();
        const QString credential = server.value(QStringLiteral("credential")).toString();
        for (const QString& url : iceServerUrls(server.value(QStringLiteral("urls")))) {
            const int colon = url.indexOf(QLatin1Char(':'));
            const QString scheme = url.left(colon).toLower();
            QString rest = url.mid(colon + 1);
            if (rest.startsWith(QLatin1String("//"))) rest = rest.mid(2);
            QString query;
            if (const int q = rest.indexOf(QLatin1Char('?')); q >= 0) {
                query = rest.mid(q + 1);
                rest = rest.left(q);
            }
            if (colon <= 0 || !isPlainHostPort(rest)) {
                ++config.skipped;
                continue;
            }
            if (scheme == QLatin1String("stun")) {
                // The engine takes a single STUN server: the first one wins.
                if (config.stunServer.isEmpty())
                    config.stunServer = QStringLiteral("stun://") + withDefaultPort(rest, 3478);
                else
                    ++config.skipped;
            } else if (isIceServerUrl(url)) { // turn: or turns:
                if (username.isEmpty() || credential.isEmpty()) {
                    ++config.skipped;
                    continue;
                }
                QString uri = scheme + QStringLiteral("://") + percentEncoded(username) + QLatin1Char(':') +
                              percentEncoded(credential) + QLatin1Char('@') +
                              withDefaultPort(rest, scheme == QLatin1String("turns") ? 5349 : 3478);
                if (query == QLatin1String("transport=udp") || query == QLatin1String("transport=tcp"))
                    uri += QLatin1Char('?') + query;
                config.turnServers.append(uri);
            } else {
                ++config.skipped;
            }
        }
    }
    return config;
}

bool isIceServerUrl(const QString& url)
{
    const QString scheme = url.section(QLatin1Char(':'), 0, 0).toLower();
    return scheme == QLatin1String("stun") || scheme == QLatin1String("turn") || scheme == QLatin1String("turns");
}

std::optional<QVariantMap> localCandidateMap(const QString& line, const QString& mid, int mlineIndex)
{
    if (line.trimmed().isEmpty()) return std::nullopt;
    QVariantMap candidate;
    candidate.insert(QStringLiteral("candidate"), line);
    candidate.insert(QStringLiteral("sdpMid"), mid.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(mid));
    candidate.insert(QStringLiteral("sdpMLineIndex"),
                     mlineIndex < 0 ? QVariant::fromValue(nullptr) : QVariant(mlineIndex));
    return candidate;
}

QString transceiverEntry(const QString& mid, const QString& kind, const QString& direction)
{
    return (mid.isEmpty() ? QStringLiteral("-") : mid) + QLatin1Char(':') +
           (kind.isEmpty() ? QStringLiteral("?") : kind) + QLatin1Char('=') + direction;
}

QString transceiverLine(const QString& word, const QStringList& entries)
{
    return QStringLiteral("transceivers after ") + word + QStringLiteral(": ") + entries.join(QStringLiteral(", "));
}

} // namespace rtc
