#pragma once

#include "api/ip_override_service.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The text form of the address-override lists: one item per line (a comma also
// separates items). An address line is an IPv4 address, IPv4:port, a bare IPv6
// address, [IPv6] or [IPv6]:port, with a port from 1 to 65535. Pure functions.
class AddressOverrideLines
{
public:
    struct Parsed {
        QList<IpOverrideEntry> entries; // the accepted lines, in order
        QStringList rejected;           // the refused lines as typed (trimmed), in order
    };

    // Split at every newline and comma, trimmed, blank pieces left out.
    static QStringList pieces(const QString& text);
    // One address line; none for anything else (a host name, junk, a bad port).
    // A bare IPv6 address comes back in brackets, the form the dialer takes.
    static std::optional<IpOverrideEntry> parseEntry(const QString& piece);
    static Parsed parseEntries(const QString& text);
    static QStringList parseDomains(const QString& text);

    // "ip" or "ip:port": the form shown and prefilled.
    static QString entryText(const IpOverrideEntry& entry);
    static QString entriesText(const QList<IpOverrideEntry>& entries, const QString& separator);
};
