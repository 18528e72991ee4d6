#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The encrypted frame of the real-time connection: {"iv", "content"}, both
// standard base64 with padding; content is the packet's UTF-8 JSON text under
// AES-256-CBC with PKCS7 padding, with a fresh 16-byte IV for every frame.
class ChatWsFrameCodec
{
public:
    // The frame text for a packet text under key (32 bytes).
    static QString encrypt(const QString& packetText, const QByteArray& key);
    // The packet text, or nullopt when the frame is not a JSON object, "iv" or
    // "content" is missing, not text or not valid base64, or the decryption
    // fails (wrong key, wrong IV length, bad padding, malformed UTF-8).
    static std::optional<QString> tryDecrypt(const QString& frame, const std::optional<QByteArray>& key);
    // The same packet as its UTF-8 bytes (checked as tryDecrypt checks them),
    // for a reader that parses bytes.
    static std::optional<QByteArray> tryDecryptUtf8(const QString& frame, const std::optional<QByteArray>& key);
    // A byte frame as text; nullopt when it is not strictly valid UTF-8.
    static std::optional<QString> decodeUtf8(const QByteArray& bytes);
};
