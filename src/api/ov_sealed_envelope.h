#pragma once

#include "api/ov_crypto.h"

#include <QByteArray>
#include <QString>

// A request envelope ready to send, and the AES key that reads its reply.
struct OvSealedEnvelope {
    QByteArray envelope; // compact JSON text {"iv","key","content"}, values base64 with padding
    QByteArray aesKey;   // 32 bytes; the reply is encrypted under it
};

// The encrypted request envelope and the encrypted reply.
namespace OvEnvelope {

// Draws a fresh AES key and IV; "content" is the AES-256-CBC cipher text of the
// inner JSON body, "key" the AES key under RSA-OAEP with the server's key.
OvSealedEnvelope seal(const QByteArray& innerJsonUtf8, const OvRsaPublicKey& serverKey);

// Reads an encrypted reply: a JSON object whose "iv" and "content" are base64
// texts; "content" is decrypted with the request's AES key and that IV.
// Throws OvCryptoError ("encrypted reply could not be read: ...") otherwise.
QString open(const QByteArray& replyBody, const QByteArray& aesKey);

} // namespace OvEnvelope
