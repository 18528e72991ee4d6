#pragma once

// Reading an envelope request's keys: leniently (a missing or mistyped key
// reads as none), or through Args for the route families that refuse such a
// request (a refusal is thrown and the family's handler wrapper answers it
// with the error object).
#include "base/ov_json.h"

#include <QList>
#include <QString>

#include <optional>

namespace ovtest::route_args {

// The value under key; null when it is missing or null.
inline const OvJson* field(const OvJson& body, const char* key)
{
    const auto it = body.find(key);
    return it == body.end() || it->is_null() ? nullptr : &*it;
}

inline std::optional<QString> textField(const OvJson& body, const char* key)
{
    const OvJson* value = field(body, key);
    if (!value || !value->is_string()) return std::nullopt;
    return fromStd(value->get<std::string>());
}

inline std::optional<qint64> integerField(const OvJson& body, const char* key)
{
    const OvJson* value = field(body, key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    return value->get<qint64>();
}

// A refused request: answered with the error object.
struct Refusal {
    QString code;
    QString message;
};

[[noreturn]] inline void refuse(const QString& code, const QString& message)
{
    throw Refusal{code, message};
}

// The request's keys; a key that is absent or null counts as missing.
class Args
{
public:
    explicit Args(const OvJson& body) : m_body(body) {}

    const OvJson* find(const char* key) const
    {
        const auto it = m_body.find(key);
        return it == m_body.end() || it->is_null() ? nullptr : &*it;
    }
    qint64 integer(const char* key) const
    {
        const std::optional<qint64> value = optionalInteger(key);
        if (!value) missing(key);
        return *value;
    }
    std::optional<qint64> optionalInteger(const char* key) const
    {
        const OvJson* value = find(key);
        if (!value) return std::nullopt;
        if (!value->is_number_integer()) invalid(key, "an integer");
        return value->get<qint64>();
    }
    QString text(const char* key) const
    {
        const std::optional<QString> value = optionalText(key);
        if (!value) missing(key);
        return *value;
    }
    std::optional<QString> optionalText(const char* key) const
    {
        const OvJson* value = find(key);
        if (!value) return std::nullopt;
        if (!value->is_string()) invalid(key, "a text");
        return fromStd(value->get<std::string>());
    }
    bool boolean(const char* key) const
    {
        const std::optional<bool> value = optionalBoolean(key);
        if (!value) missing(key);
        return *value;
    }
    std::optional<bool> optionalBoolean(const char* key) const
    {
        const OvJson* value = find(key);
        if (!value) return std::nullopt;
        if (!value->is_boolean()) invalid(key, "a boolean");
        return value->get<bool>();
    }
    // A list of integers; empty when the key is missing.
    QList<qint64> integers(const char* key) const
    {
        QList<qint64> values;
        const OvJson* list = find(key);
        if (!list) return values;
        if (!list->is_array()) invalid(key, "a list of integers");
        for (const OvJson& element : *list) {
            if (!element.is_number_integer()) invalid(key, "a list of integers");
            values.append(element.get<qint64>());
        }
        return values;
    }

    [[noreturn]] static void missing(const char* key)
    {
        refuse(QStringLiteral("VALIDATION_MISSING_PARAMETER"), QStringLiteral("\"%1\" is required").arg(key));
    }
    [[noreturn]] static void invalid(const char* key, const char* expected)
    {
        refuse(QStringLiteral("VALIDATION_INVALID_REQUEST"), QStringLiteral("\"%1\" must be %2").arg(key, expected));
    }

private:
    const OvJson& m_body;
};

} // namespace ovtest::route_args
