/*
 * Creates a certificate chain of two for TLS tests and hands it over as Qt objects. generate makes
 * two EC keys, lets the CA sign itself and then the leaf, and carries the results from OpenSSL to
 * Qt as PEM text. The CA key is a local that is freed on return, so nothing more can be signed by
 * that CA, and each successful call yields a new, unrelated one. The getters are meaningful only
 * after generate has returned true.
 */
#include "test_ca.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

Q_LOGGING_CATEGORY(lcTestCa, "TestCa")

namespace ovtest {

namespace {

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Free>;
using CertPtr = std::unique_ptr<X509, Free>;

// Builds the extension from OpenSSL's text syntax. The context supplies both certificates, because
// values such as "hash" and "keyid" are computed from them. X509_add_ext stores a copy, so the
// local extension is still freed here.
bool addExtension(X509* cert, X509* issuer, int nid, const QByteArray& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData()));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

bool setName(X509_NAME* name, const QByteArray& commonName)
{
    return X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Orvane Test"),
                                      -1, -1, 0) == 1 &&
           X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(commonName.constData()), -1, -1, 0) == 1;
}

// A certificate for key, signed by issuerKey; issuer null means self-signed.
CertPtr makeCertificate(const QByteArray& commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool isCa,
                        const QByteArray& subjectAltName)
{
    CertPtr cert(X509_new());
    std::unique_ptr<BIGNUM, Free> serial(BN_new());
    // Version fields count from zero, so 2 means X.509 v3, which extensions require. A random
    // serial of up to 127 bits stays positive and tells apart certificates from CAs that share one
    // name.
    if (!cert || !serial || X509_set_version(cert.get(), 2) != 1 ||
        BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, 0) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
        return nullptr;
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600) || X509_set_pubkey(cert.get(), key) != 1 ||
        !setName(X509_get_subject_name(cert.get()), commonName))
        return nullptr;
    // A self-signed certificate takes its own subject as issuer, so setName must already have run.
    X509* signer = issuer ? issuer : cert.get();
    if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1) return nullptr;

    // The hash is taken over the public key, which therefore has to be set before this. The CA
    // needs this identifier too, since the leaf's authority key identifier is copied from it.
    bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (isCa) {
        // pathlen:0 lets this CA sign end certificates but no further CA below it.
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always") &&
             addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
             addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert.get(), signer, NID_subject_alt_name, subjectAltName);
    }
    // Signing comes last because the signature covers all fields and extensions; a later change
    // would invalidate it. X509_sign returns the signature size, not 1, hence the test against
    // zero.
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
    return cert;
}

QByteArray bioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

QByteArray certificatePem(X509* cert)
{
    std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
    return bioText(bio.get());
}

QByteArray privateKeyPem(EVP_PKEY* key)
{
    std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
    return bioText(bio.get());
}

} // namespace

bool TestCa::isValidHostName(const QString& name)
{
    // The first label starts with a letter or digit and has at most 63 characters, as do the later
    // ones. "a..b", "*.test" and an empty name fail. generate relies on this, since a comma in a
    // name would begin a new entry in its list.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,62})(\\.[A-Za-z0-9-]{1,63})*$"));
    return name.size() <= 253 && pattern.match(name).hasMatch();
}

bool TestCa::generate(const QStringList& hostNames)
{
    QByteArray subjectAltName;
    for (const QString& name : hostNames) {
        if (!isValidHostName(name)) {
            qCWarning(lcTestCa) << "TestCa refused a host name that is not a plain DNS name:" << name;
            return false;
        }
        // For "a.test" and "b.test" the list becomes "DNS:a.test,DNS:b.test," and the IP entry
        // closes it, so no comma is left over. With no host names it holds just the IP.
        subjectAltName += "DNS:" + name.toLatin1() + ',';
    }
    subjectAltName += "IP:127.0.0.1";

    KeyPtr caKey(EVP_EC_gen("P-256"));
    KeyPtr leafKey(EVP_EC_gen("P-256"));
    if (!caKey || !leafKey) {
        qCWarning(lcTestCa) << "TestCa could not generate keys";
        return false;
    }
    CertPtr ca = makeCertificate("Orvane Test CA", caKey.get(), nullptr, caKey.get(), true, {});
    if (!ca) {
        qCWarning(lcTestCa) << "TestCa could not make the CA certificate";
        return false;
    }
    const QByteArray leafName = hostNames.isEmpty() ? QByteArray("127.0.0.1") : hostNames.first().toLatin1();
    CertPtr leaf = makeCertificate(leafName, leafKey.get(), ca.get(), caKey.get(), false, subjectAltName);
    if (!leaf) {
        qCWarning(lcTestCa) << "TestCa could not make the server certificate";
        return false;
    }
    // The members are overwritten before the check below, so a failed conversion can leave them
    // partly null, while earlier failures leave the previous set untouched. QSsl::Ec has to match
    // the type of the generated key.
    m_ca = QSslCertificate(certificatePem(ca.get()), QSsl::Pem);
    m_leaf = QSslCertificate(certificatePem(leaf.get()), QSsl::Pem);
    m_leafKey = QSslKey(privateKeyPem(leafKey.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    if (m_ca.isNull() || m_leaf.isNull() || m_leafKey.isNull()) {
        qCWarning(lcTestCa) << "TestCa could not convert the certificates";
        return false;
    }
    return true;
}

} // namespace ovtest
