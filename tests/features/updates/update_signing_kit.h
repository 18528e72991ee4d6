#pragma once

// For update tests: a signing key made by the openssl tool (so the client's
// check and the fixture cannot share a mistake), signatures of update files,
// and a local update host that serves the feed, the changelog and signed
// files. Header only.

#include "features/updates/app_update_service.h"
#include "support/openssl_cli.h"
#include "test_server.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace updatetest {

// An EC P-256 key pair in PEM files of a temporary folder.
struct SigningKey {
    QTemporaryDir dir;
    QString privatePath;
    QByteArray publicPem;

    bool generate()
    {
        if (!dir.isValid()) return false;
        const OpensslResult key =
            openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
                     QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256")});
        if (!key.ok) return false;
        privatePath = dir.filePath(QStringLiteral("private.pem"));
        QFile file(privatePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(key.out) != key.out.size()) return false;
        file.close();
        const OpensslResult pub = openssl({QStringLiteral("pkey"), QStringLiteral("-pubout")}, key.out);
        publicPem = pub.out;
        return pub.ok;
    }

    // The DER signature over bytes (SHA-256); empty when the tool failed.
    QByteArray sign(const QByteArray& bytes) const
    {
        const OpensslResult signature =
            openssl({QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"), privatePath}, bytes);
        return signature.ok ? signature.out : QByteArray();
    }
};

// Endpoints of an update host on the test server, checked against publicPem.
inline UpdateEndpoints localEndpoints(const ovtest::TestServer& server, const QByteArray& publicPem)
{
    UpdateEndpoints endpoints;
    endpoints.updateHost = server.httpBaseUrl();
    endpoints.releaseBase = server.httpBaseUrl() + QStringLiteral("/releases");
    endpoints.releasePage = server.httpBaseUrl() + QStringLiteral("/release/");
    endpoints.publicKeyPem = publicPem;
    return endpoints;
}

// Serves body at path and, when signature is not empty, the signature at path + ".sig".
inline void serveFile(ovtest::TestServer& server, const QString& path, const QByteArray& body,
                      const QByteArray& signature)
{
    server.onPlain("GET", path,
                   [body](const auto&) { return ovtest::HttpResponse::text(200, body, "application/octet-stream"); });
    if (signature.isEmpty()) return;
    server.onPlain("GET", path + QStringLiteral(".sig"), [signature](const auto&) {
        return ovtest::HttpResponse::text(200, signature, "application/octet-stream");
    });
}

inline void serveText(ovtest::TestServer& server, const QString& path, int status, const QByteArray& body)
{
    server.onPlain("GET", path, [status, body](const auto&) { return ovtest::HttpResponse::text(status, body); });
}

} // namespace updatetest
