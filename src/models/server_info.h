#pragma once

#include "base/ov_json.h"

#include <QString>

#include <stdexcept>

// A saved-server JSON object holding a value of the wrong type.
class ServerInfoTypeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One saved server entry. The preferences key "serversV2" holds a list of
// texts, each the JSON text of one entry as written by toJson;
// "selectedServerIndex" holds the index of the selected entry.
struct ServerInfo {
    QString displayName;
    QString address; // host name or address as typed
    QString apiPort;
    QString tcpPort;
    bool useHttps = false;
    bool tryWss = false;
    bool autoDetectTcpPort = true;

    // Keys "displayName", "address", "apiPort", "tcpPort" (texts; missing or null
    // gives "") and "useHttps", "tryWss", "autoDetectTcpPort" (booleans; missing or
    // null gives the defaults above). Throws ServerInfoTypeError when json is not
    // an object or a value has the wrong type.
    static ServerInfo fromJson(const OvJson& json);
    // The same keys in the same order.
    OvJson toJson() const;

    // A copy with the name and the three switches replaced; address and ports
    // are kept, so an edit never moves an entry to another server.
    ServerInfo copyWith(const QString& newDisplayName, bool newUseHttps, bool newTryWss,
                        bool newAutoDetectTcpPort) const;

    // A port text is acceptable when empty or a plain decimal integer from 1 to
    // 65535 (surrounding blanks ignored).
    static bool validatePort(const QString& port);
    // Two port texts clash when both are non-empty and equal as texts.
    static bool checkDuplicatePorts(const QString& a, const QString& b);
    // An address is acceptable when empty (the built-in server), a host name,
    // an IPv4 literal or a bracketed IPv6 literal; nothing that could carry a
    // scheme, user, port or path into the base address.
    static bool isValidAddress(const QString& address);
    // The authority a key pasted for this entry is pinned under: host and API
    // port (7001 when empty) as a URL parser gives them, port 80 left out.
    QString serverAuthority() const;

    // The display name of a legacy saved address: one leading "http://" or
    // "https://" and one trailing "/" removed.
    static QString extractDisplayName(const QString& legacyAddress);
    // The entry for one legacy saved address: its host only in address (an
    // explicit port moves to apiPort, an https scheme turns on useHttps).
    static ServerInfo fromLegacyAddress(const QString& legacyAddress);

    bool operator==(const ServerInfo&) const = default;
};
