#pragma once

#include "base/ov_json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A method whose "enabled" is present and not a boolean: the whole document is
// then unusable (the one entry whose type is enforced without a fallback).
class ExternalAuthConfigError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One sign-in method offered by the external identity service.
struct ExternalAuthMethod {
    QString id; // non-empty, as sent (not trimmed)
    QString displayName;
    bool enabled = true;
    std::optional<QString> startUrl;
    QStringList allowedHosts; // trimmed, lower-cased

    // Nothing when "id" or "kind" is not a non-empty text. Throws
    // ExternalAuthConfigError when "enabled" is present and not a boolean. Logs nothing.
    static std::optional<ExternalAuthMethod> tryParse(const OvJson& json);
};

// The identity service's configuration document in validated form.
struct ExternalAuthConfig {
    QString authorizationEndpoint;
    QString ticketEndpoint;
    QList<ExternalAuthMethod> methods; // enabled methods, in document order
    QStringList responseModes;         // lower-case, never empty

    // Nothing when "issuer", "authorization_endpoint" or "ticket_endpoint" is not
    // a text. Malformed methods and list elements are skipped. Throws only where
    // ExternalAuthMethod::tryParse throws. Logs nothing.
    static std::optional<ExternalAuthConfig> tryParse(const OvJson& json);

    // The first method with exactly this id.
    std::optional<ExternalAuthMethod> methodById(const QString& id) const;
    bool supportsLoopback() const;
};
