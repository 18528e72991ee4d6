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

    bool operator==(const ServerInfo&) const = default;
};
