#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrlQuery>

namespace ovtest {

// One HTTP/1.1 request as read from a connection.
struct HttpRequest {
    QByteArray method;                    // as sent, e.g. "GET"
    QByteArray target;                    // the request target exactly as sent (path and query)
    QString path;                         // the path as sent (percent-encoding kept), without the query
    QUrlQuery query;                      // the query part
    QMap<QByteArray, QByteArray> headers; // lower-case names; repeated headers joined with ", "
    QByteArray body;                      // Content-Length bytes
    bool tls = false;                     // arrived on the TLS listener
};

// One HTTP/1.1 response. Content-Length and Connection are added when sent.
struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static HttpResponse text(int status, const QByteArray& body,
                             const QByteArray& contentType = "text/plain; charset=utf-8")
    {
        HttpResponse response;
        response.status = status;
        response.headers.append({"Content-Type", contentType});
        response.body = body;
        return response;
    }
    static HttpResponse json(int status, const QByteArray& body) { return text(status, body, "application/json"); }
};

} // namespace ovtest
