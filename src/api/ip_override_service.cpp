/*
 * Keeps the dial override in the settings and turns it into the OvDialRule that the HTTP clients
 * use. Each setter saves first and then calls refreshGlobal(), which reads the settings back
 * through buildOverrides(), installs the rule, rebuilds the clients and emits changed(). Nothing
 * is cached here, so the settings remain the single source. Reading is lenient, dropping unusable
 * items one by one, while setEntries() refuses a whole list over one bad address.
 */
#include "api/ip_override_service.h"

#include "api/ov_selected_server.h"
#include "api/ov_server_access.h"
#include "models/lenient_readers.h"
#include "models/server_info.h"
#include "models/settings_service.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QUrl>

#include <limits>

Q_LOGGING_CATEGORY(lcIpOverride, "IpOverrideService")

namespace {
// Storage keys: a renamed key leaves the saved value unread.
const QString kModeKey = QStringLiteral("ipOverrideMode");
const QString kEntriesKey = QStringLiteral("ipOverrideEntries");
const QString kDomainsKey = QStringLiteral("ipOverrideDomains");
} // namespace

// Never rejects input: a value that is not an object gives an entry with an empty ip and no port,
// which entries() then drops. An ip that is not a string is kept as its JSON text and left for
// isValidIp() to judge.
IpOverrideEntry IpOverrideEntry::fromJson(const OvJson& json)
{
    IpOverrideEntry entry;
    if (json.is_object()) {
        if (const auto it = json.find("ip"); it != json.end() && !it->is_null())
            entry.ip = it->is_string() ? fromStd(it->get_ref<const std::string&>()) : dumpJson(*it);
        if (const auto it = json.find("port"); it != json.end() && it->is_number()) {
            // A number that is no int is no port: the entry then dials the URL's port.
            const std::optional<qint64> port = LenientReaders::_notificationInt(&*it);
            if (port && *port >= std::numeric_limits<int>::min() && *port <= std::numeric_limits<int>::max())
                entry.port = int(*port);
        }
    }
    return entry;
}

OvJson IpOverrideEntry::toJson() const
{
    OvJson json = {{"ip", toStd(ip)}};
    // The key is left out when there is no port, and fromJson() reads its absence as no port.
    if (port) json["port"] = *port;
    return json;
}

bool IpOverrideEntry::isValidIp(const QString& ip)
{
    if (ip.startsWith(u'[') && ip.endsWith(u']')) {
        QHostAddress address;
        return address.setAddress(ip.mid(1, ip.size() - 2)) && address.protocol() == QAbstractSocket::IPv6Protocol;
    }
    QHostAddress address;
    if (!address.setAddress(ip) || address.protocol() != QAbstractSocket::IPv4Protocol) return false;
    // QHostAddress also takes shortened forms ("1.2"); require the dotted quad.
    return ip.count(u'.') == 3;
}

IpOverrideService& IpOverrideService::instance()
{
    // Created on first use and not deleted, so it stays valid while other statics are destroyed.
    static IpOverrideService* service = new IpOverrideService();
    return *service;
}

// Gives the spelling that setMode() saves. mode() compares against the same words, so the two must
// change together or saved modes read as off.
QString IpOverrideService::modeName(IpOverrideMode mode)
{
    switch (mode) {
    case IpOverrideMode::mixed:
        return QStringLiteral("mixed");
    case IpOverrideMode::complete:
        return QStringLiteral("complete");
    case IpOverrideMode::off:
        break;
    }
    return QStringLiteral("off");
}

IpOverrideMode IpOverrideService::mode() const
{
    const QString name = SettingsService::instance().getValue(kModeKey, QStringLiteral("off"));
    if (name == u"mixed") return IpOverrideMode::mixed;
    if (name == u"complete") return IpOverrideMode::complete;
    // Missing, unknown or differently cased names all mean off, so a damaged setting leaves the
    // override disabled.
    return IpOverrideMode::off;
}

QList<IpOverrideEntry> IpOverrideService::entries() const
{
    QList<IpOverrideEntry> result;
    const auto setting = SettingsService::instance().getJsonValue(kEntriesKey);
    if (!setting) return result;
    const auto it = setting->find("entries");
    // On a JSON value that is not an object, find() gives end(), so a setting of the wrong shape
    // yields an empty list here.
    if (it == setting->end() || !it->is_array()) return result;
    for (const auto& element : *it) {
        if (!element.is_object()) continue;
        IpOverrideEntry entry = IpOverrideEntry::fromJson(element);
        if (entry.ip.isEmpty()) continue;
        if (!IpOverrideEntry::isValidIp(entry.ip)) {
            qCWarning(lcIpOverride) << "ignoring an override entry that is not an IP address literal";
            continue;
        }
        result.append(entry);
    }
    return result;
}

// Trims and drops blank items on reading, because setDomains() saves the texts as given. An item
// that is not a string becomes its JSON text.
QStringList IpOverrideService::domains() const
{
    QStringList result;
    const auto setting = SettingsService::instance().getJsonValue(kDomainsKey);
    if (!setting) return result;
    const auto it = setting->find("domains");
    if (it == setting->end() || !it->is_array()) return result;
    for (const auto& element : *it) {
        const QString text =
            (element.is_string() ? fromStd(element.get_ref<const std::string&>()) : dumpJson(element)).trimmed();
        if (!text.isEmpty()) result.append(text);
    }
    return result;
}

void IpOverrideService::setMode(IpOverrideMode mode)
{
    SettingsService::instance().setValue(kModeKey, modeName(mode));
    // Must follow the save, since refreshGlobal() builds the rule from the stored settings.
    refreshGlobal();
}

// Checks each entry while building the list, so a bad address returns false before anything is
// saved or refreshed. An empty ip is accepted and stored, though entries() skips it when reading.
bool IpOverrideService::setEntries(const QList<IpOverrideEntry>& entries)
{
    OvJson list = OvJson::array();
    for (const auto& entry : entries) {
        if (!entry.ip.isEmpty() && !IpOverrideEntry::isValidIp(entry.ip)) return false;
        list.push_back(entry.toJson());
    }
    // The nested braces make an object with the one key "entries", the shape entries() looks for.
    SettingsService::instance().setJsonValue(kEntriesKey, OvJson{{"entries", list}});
    refreshGlobal();
    return true;
}

void IpOverrideService::setDomains(const QStringList& domains)
{
    OvJson list = OvJson::array();
    for (const auto& domain : domains)
        list.push_back(toStd(domain));
    SettingsService::instance().setJsonValue(kDomainsKey, OvJson{{"domains", list}});
    refreshGlobal();
}

std::optional<OvDialRule> IpOverrideService::buildOverrides() const
{
    const IpOverrideMode current = mode();
    const auto list = entries();
    if (current == IpOverrideMode::off || list.isEmpty()) return std::nullopt;
    OvDialRule rule;
    rule.mode = current == IpOverrideMode::complete ? OvDialRule::Mode::Complete : OvDialRule::Mode::Mixed;
    rule.domains = domains();
    rule.ip = list.first().ip;
    rule.port = list.first().port;
    return rule;
}

// The order matters: the rule is installed before the client and the hooks rebuild, so they pick
// up the new one, and changed() comes last, when all are rebuilt.
void IpOverrideService::refreshGlobal()
{
    OvHttpClient::setGlobalDialRule(buildOverrides());
    // A client not built yet dials by the new rule from its start.
    if (m_client) m_client->rebuildHttpClient();
    // A hook must not call addRebuildHook(), since growing the vector would invalidate this loop.
    for (const auto& hook : m_rebuildHooks)
        hook();
    Q_EMIT changed();
}

// Fills the domain list from the selected server only while it is empty, so a user's own list is
// kept. Seeding goes through setDomains() and so also refreshes the clients.
void IpOverrideService::ensureDefaultDomain()
{
    if (!domains().isEmpty()) return;
    try {
        const auto entry = OvSelectedServer::load();
        if (!entry) return;
        // The scheme is needed for parsing: without it QUrl would take "chat.example.com" in
        // "chat.example.com:8443" as the scheme. With it, host() gives "chat.example.com" and
        // leaves out the port.
        const QUrl url((entry->useHttps ? QStringLiteral("https://") : QStringLiteral("http://")) + entry->address);
        const QString host = url.host();
        if (!host.isEmpty()) setDomains({host});
    } catch (const std::exception&) {
        // a malformed saved entry seeds nothing
    }
}

bool IpOverrideService::matchesDomain(const QString& host, const QString& domain)
{
    // Forwards to the dial rule's own matching, so an answer given here agrees with it.
    return OvDialRule::matchesDomain(host, domain);
}
