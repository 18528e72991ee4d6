/*
 * Turns typed text into address-override entries and writes entries back as text. parseEntries
 * cuts the text with pieces, hands each piece to parseEntry and sorts the outcome into accepted
 * entries and refused pieces. parseEntry chooses the IPv6 or IPv4 path from a leading bracket and
 * the number of colons, and checks address and port before it fills the entry. No result depends
 * on an earlier call.
 */
#include "features/settings/address_override_lines.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

constexpr int kHighestPort = 65535;

// Decimal digits only (no sign, no blanks), 1 to 65535.
std::optional<int> overridePortOf(const QString& text)
{
    // The length limit keeps toInt within 99999, so it cannot overflow. Leading zeros count
    // towards it: "00080" gives 80, "000080" is refused.
    if (text.isEmpty() || text.size() > 5) return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    const int port = text.toInt();
    if (port < 1 || port > kHighestPort) return std::nullopt;
    return port;
}

bool isOverrideIpv4(const QString& text)
{
    // QHostAddress also takes shortened forms ("127.1"); only the dotted quad is meant.
    if (text.count(u'.') != 3) return false;
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol;
}

bool isOverrideIpv6(const QString& text)
{
    // Takes the bare address only; parseEntry strips and adds the brackets itself.
    if (text.contains(u'[') || text.contains(u']')) return false;
    QHostAddress address;
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

} // namespace

QStringList AddressOverrideLines::pieces(const QString& text)
{
    // "\r\n" matches twice and leaves an empty piece between, which the blank check below drops.
    static const QRegularExpression separators(QStringLiteral("[\\r\\n,]"));
    QStringList result;
    for (const QString& piece : text.split(separators)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) result << trimmed;
    }
    return result;
}

std::optional<IpOverrideEntry> AddressOverrideLines::parseEntry(const QString& piece)
{
    const QString text = piece.trimmed();
    if (text.isEmpty()) return std::nullopt;
    for (const QChar c : text) {
        if (c.isSpace()) return std::nullopt;
    }
    IpOverrideEntry entry;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0) return std::nullopt;
        // For "[::1]:443" close is 4, so the address is "::1" and the rest ":443".
        const QString address = text.mid(1, close - 1);
        if (!isOverrideIpv6(address)) return std::nullopt;
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':')) return std::nullopt;
            // A colon with nothing after it, as in "[::1]:", is refused here rather than read as
            // "no port".
            entry.port = overridePortOf(rest.mid(1));
            if (!entry.port) return std::nullopt;
        }
        entry.ip = u'[' + address + u']';
        return entry;
    }
    if (text.count(u':') >= 2) {
        // More than one colon: a bare IPv6 address, never with a port.
        if (!isOverrideIpv6(text)) return std::nullopt;
        entry.ip = u'[' + text + u']';
        return entry;
    }
    const qsizetype colon = text.indexOf(u':');
    const QString address = colon < 0 ? text : text.left(colon);
    if (!isOverrideIpv4(address)) return std::nullopt;
    if (colon >= 0) {
        entry.port = overridePortOf(text.mid(colon + 1));
        if (!entry.port) return std::nullopt;
    }
    entry.ip = address;
    return entry;
}

AddressOverrideLines::Parsed AddressOverrideLines::parseEntries(const QString& text)
{
    Parsed parsed;
    for (const QString& piece : pieces(text)) {
        if (const auto entry = parseEntry(piece))
            parsed.entries.append(*entry);
        else
            parsed.rejected.append(piece);
    }
    return parsed;
}

QStringList AddressOverrideLines::parseDomains(const QString& text)
{
    return pieces(text);
}

QString AddressOverrideLines::entryText(const IpOverrideEntry& entry)
{
    // An IPv6 ip from parseEntry is already bracketed, so the port's colon stays distinct:
    // "[::1]:443".
    return entry.port ? entry.ip + u':' + QString::number(*entry.port) : entry.ip;
}

QString AddressOverrideLines::entriesText(const QList<IpOverrideEntry>& entries, const QString& separator)
{
    QStringList texts;
    for (const IpOverrideEntry& entry : entries)
        texts << entryText(entry);
    return texts.join(separator);
}
