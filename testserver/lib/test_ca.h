#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>

namespace ovtest {

// A throw-away certificate authority and one server certificate signed by it,
// both made in memory with OpenSSL (EC P-256, valid from an hour ago for one
// day). The leaf names the given host names as DNS names plus IP 127.0.0.1.
class TestCa
{
public:
    // False (with a warning) when OpenSSL fails or a host name is not a plain DNS name.
    bool generate(const QStringList& hostNames);

    QSslCertificate caCertificate() const { return m_ca; }
    QSslCertificate leafCertificate() const { return m_leaf; }
    QSslKey leafKey() const { return m_leafKey; }

    static bool isValidHostName(const QString& name);

private:
    QSslCertificate m_ca;
    QSslCertificate m_leaf;
    QSslKey m_leafKey;
};

} // namespace ovtest
