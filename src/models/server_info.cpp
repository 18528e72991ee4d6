/*
 * Turns saved server entries into JSON and back, checks typed addresses and ports, and derives
 * entries and authorities from address texts. Reading goes through two helpers that take null as
 * missing and throw on a wrong type, so fromJson gives a complete entry or an exception. The
 * address and port checks trim a copy and leave the stored text as typed, which is why
 * serverAuthority trims again.
 */
#include "models/server_info.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// The pointer leads into json itself, so it holds only while json lives unchanged.
const OvJson* field(const OvJson& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return nullptr;
    return &*it;
}

QString readText(const OvJson& json, const char* key)
{
    const OvJson* value = field(json, key);
    if (!value) return QString();
    if (!value->is_string()) throw ServerInfoTypeError(std::string("ServerInfo: \"") + key + "\" is not a text");
    return fromStd(value->get_ref<const std::string&>());
}

// The default covers a missing or null key only; a number or text throws instead of being
// converted.
bool readBool(const OvJson& json, const char* key, bool defaultValue)
{
    const OvJson* value = field(json, key);
    if (!value) return defaultValue;
    if (!value->is_boolean()) throw ServerInfoTypeError(std::string("ServerInfo: \"") + key + "\" is not a boolean");
    return value->get<bool>();
}

} // namespace

ServerInfo ServerInfo::fromJson(const OvJson& json)
{
    // Without this test an array or a text would read as an entry full of defaults, as no key is
    // found in it.
    if (!json.is_object()) throw ServerInfoTypeError("ServerInfo: not a JSON object");
    ServerInfo info;
    info.displayName = readText(json, "displayName");
    info.address = readText(json, "address");
    info.apiPort = readText(json, "apiPort");
    info.tcpPort = readText(json, "tcpPort");
    info.useHttps = readBool(json, "useHttps", false);
    info.tryWss = readBool(json, "tryWss", false);
    info.autoDetectTcpPort = readBool(json, "autoDetectTcpPort", true);
    return info;
}

OvJson ServerInfo::toJson() const
{
    OvJson json = OvJson::object();
    json["displayName"] = toStd(displayName);
    json["address"] = toStd(address);
    json["apiPort"] = toStd(apiPort);
    json["tcpPort"] = toStd(tcpPort);
    json["useHttps"] = useHttps;
    json["tryWss"] = tryWss;
    json["autoDetectTcpPort"] = autoDetectTcpPort;
    return json;
}

ServerInfo ServerInfo::copyWith(const QString& newDisplayName, bool newUseHttps, bool newTryWss,
                                bool newAutoDetectTcpPort) const
{
    // Starting from the full copy carries over every field that has no parameter here.
    ServerInfo copy = *this;
    copy.displayName = newDisplayName;
    copy.useHttps = newUseHttps;
    copy.tryWss = newTryWss;
    copy.autoDetectTcpPort = newAutoDetectTcpPort;
    return copy;
}

bool ServerInfo::validatePort(const QString& port)
{
    const QString text = port.trimmed();
    if (text.isEmpty()) return true;
    // Comparing with '0' to '9' refuses signs and inner blanks, such as "+80".
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return false;
    }
    // Five digits reach at most 99999, so toInt cannot overflow; "00080" passes as 80, "000080" is
    // too long.
    if (text.size() > 5) return false;
    const int value = text.toInt();
    return value >= 1 && value <= 65535;
}

bool ServerInfo::checkDuplicatePorts(const QString& a, const QString& b)
{
    return !a.isEmpty() && !b.isEmpty() && a == b;
}

bool ServerInfo::isValidAddress(const QString& address)
{
    const QString text = address.trimmed();
    if (text.isEmpty()) return true;
    if (text.startsWith(u'[')) {
        if (!text.endsWith(u']')) return false;
        const QString inner = text.mid(1, text.size() - 2);
        if (!inner.contains(u':')) return false;
        for (const QChar c : inner) {
            if (!(c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':' || c == u'.'))
                return false;
        }
        // The character test alone would let "[1:2]" through; the URL parser refuses it, and the
        // colon in the host confirms an IPv6 literal.
        const QUrl url(QStringLiteral("http://") + text + u'/', QUrl::StrictMode);
        return url.isValid() && url.host().contains(u':');
    }
    if (text.size() > 253) return false;
    // One to 63 characters with no hyphen at either end; the empty part in "a..b" fails too.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    const QStringList labels = text.split(u'.');
    bool allDigits = true;
    for (const QString& part : labels) {
        if (!label.match(part).hasMatch()) return false;
        for (const QChar c : part) {
            if (!c.isDigit()) allDigits = false;
        }
    }
    // A dotted all-digit text is an IPv4 literal and must be a valid one.
    if (allDigits) {
        if (labels.size() != 4) return false;
        for (const QString& part : labels) {
            if (part.size() > 3 || part.toInt() > 255) return false;
        }
    }
    return true;
}

QString ServerInfo::serverAuthority() const
{
    const QString host = address.trimmed();
    QString port = apiPort.trimmed();
    if (port.isEmpty()) port = QStringLiteral("7001");
    // Parsing normalises the host: "Example.ORG" with no port gives "example.org:7001".
    const QUrl url(QStringLiteral("http://") + host + u':' + port, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty()) return url.authority();
    return host + u':' + port;
}

QString ServerInfo::extractDisplayName(const QString& legacyAddress)
{
    static const QRegularExpression scheme(QStringLiteral("^https?://"));
    static const QRegularExpression slash(QStringLiteral("/$"));
    QString name = legacyAddress;
    name.replace(scheme, QString());
    name.replace(slash, QString());
    return name;
}

ServerInfo ServerInfo::fromLegacyAddress(const QString& legacyAddress)
{
    ServerInfo entry;
    entry.displayName = extractDisplayName(legacyAddress);
    const QString text = legacyAddress.trimmed();
    const bool hasScheme = text.contains(QStringLiteral("://"));
    // Without a scheme, "localhost:8080" would be parsed as scheme "localhost", so one is put in
    // front.
    const QUrl url = QUrl(hasScheme ? text : QStringLiteral("http://") + text, QUrl::TolerantMode);
    if (url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty()) {
        const QString host = url.host();
        entry.address = host.contains(u':') ? u'[' + host + u']' : host;
        // port() is -1 when none was written; apiPort then stays empty, which serverAuthority
        // takes as 7001.
        if (url.port() > 0) entry.apiPort = QString::number(url.port());
        entry.useHttps = url.scheme() == u"https";
    } else {
        // Not readable as an address: kept as written, so nothing the user had is lost.
        entry.address = legacyAddress;
    }
    return entry;
}
