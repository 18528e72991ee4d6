#pragma once

#include <QByteArray>
#include <QString>

namespace ovtest {

// Reads the server_name (SNI) extension from the first bytes a TLS client
// sends. The bytes are only looked at, never consumed: the TLS listener peeks
// them from the socket before the TLS library takes the connection over.
struct ClientHello {
    enum class Status {
        Incomplete, // more bytes are needed to see the whole ClientHello
        Complete,   // a whole ClientHello; serverName is its host name or empty
        Invalid,    // not a TLS ClientHello
    };
    Status status = Status::Incomplete;
    QString serverName;

    static ClientHello parse(const QByteArray& data);
};

} // namespace ovtest
