#pragma once

#include "base/ov_json.h"

#include <QString>

#include <optional>

// Preview of a quoted (replied-to) or forwarded message that travels with a message.
struct QuotedMessagePreview {
    std::optional<qint64> mid;
    std::optional<qint64> senderUid;
    std::optional<QString> senderName;
    QString content; // empty when the server sent none or the message was recalled
    QString contentType = QStringLiteral("plain");
    std::optional<QString> fileHash;
    std::optional<QString> fileName;
    bool isDeleted = false;
    bool isMissing = false; // only the id is known

    // From a server object (snake_case keys with their fallbacks); never fails.
    static QuotedMessagePreview fromMap(const OvJson& map, std::optional<qint64> fallbackMid);
    // From the cache object (camelCase keys). Throws an OvJson::exception when a
    // text key holds a non-text or a boolean key a non-boolean value.
    static QuotedMessagePreview fromJson(const OvJson& object);
    // The nine camelCase keys in declaration order; absent values as null.
    OvJson toJson() const;

    QuotedMessagePreview copyWith(std::optional<QString> newSenderName) const;
    // The same mid and sender, with no content or file: the quote of a recalled message.
    QuotedMessagePreview asRecalled() const;

    // The quote-preview rule of the message readers: fromMap of an object source;
    // otherwise a "missing" placeholder for a fallback id >= 0, else nothing.
    static std::optional<QuotedMessagePreview> _quotePreview(const OvJson* source, std::optional<qint64> fallbackMid);
};
