#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// What the server-key trust and the address overrides ask of the API client
// that relies on them: the base address of the selected server, and a new HTTP
// client after the dial rule changed. The client hands its transport to them
// when it is built; before that no client holds an address or a connection.
class OvServerAccess
{
public:
    virtual ~OvServerAccess() = default;

    virtual QCoro::Task<QString> getBaseUrl() = 0;
    virtual void rebuildHttpClient() = 0;
};
