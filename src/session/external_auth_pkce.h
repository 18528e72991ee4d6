#pragma once

#include <QString>

// The proof-key values (RFC 7636, method S256) and the state of one external
// sign-in attempt. An immutable value.
struct ExternalAuthPkce {
    QString verifier;  // 48 random bytes, URL-safe base64 without "=": 64 characters
    QString challenge; // SHA-256 of the verifier, URL-safe base64 without "=": 43 characters
    QString state;     // 24 random bytes encoded like the verifier: 32 characters

    static ExternalAuthPkce generate();
    // The S256 challenge of a verifier.
    static QString challengeFor(const QString& verifier);
    // URL-safe base64 of that many bytes from the system's secure random source, without "=".
    static QString _randomUrlSafe(int byteCount);
};
