/*
 * Makes the random verifier and state of a sign-in attempt, and derives the challenge from the
 * verifier.
 */
#include "session/external_auth_pkce.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {
constexpr auto kUrlSafe = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
}

QString ExternalAuthPkce::_randomUrlSafe(int byteCount)
{
    QByteArray bytes(byteCount, Qt::Uninitialized);
    auto* generator = QRandomGenerator::system();
    for (int i = 0; i < byteCount; ++i)
        bytes[i] = char(generator->bounded(256));
    return QString::fromLatin1(bytes.toBase64(kUrlSafe));
}

QString ExternalAuthPkce::challengeFor(const QString& verifier)
{
    // The hash covers the verifier's 64-character text, not the 48 bytes behind it.
    return QString::fromLatin1(
        QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256).toBase64(kUrlSafe));
}

ExternalAuthPkce ExternalAuthPkce::generate()
{
    ExternalAuthPkce pkce;
    // 48 and 24 divide by three, so base64 needs no padding: 48 / 3 * 4 = 64.
    pkce.verifier = _randomUrlSafe(48);
    pkce.challenge = challengeFor(pkce.verifier);
    pkce.state = _randomUrlSafe(24);
    return pkce;
}
