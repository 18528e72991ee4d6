#pragma once

// JSON on the wire and on disk: nlohmann::ordered_json keeps keys in insertion
// order and integers apart from doubles (QJsonObject does neither).
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <optional>

using OvJson = nlohmann::ordered_json;

inline std::string toStd(const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

inline QString fromStd(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Parses text as JSON without throwing; nullopt when it is not valid JSON.
inline std::optional<OvJson> parseJson(const QByteArray& text)
{
    OvJson value = OvJson::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

inline std::optional<OvJson> parseJson(const QString& text)
{
    return parseJson(text.toUtf8());
}

// Compact JSON text (the wire form). Invalid UTF-8 in strings is replaced, never thrown on.
inline QString dumpJson(const OvJson& value)
{
    return fromStd(value.dump(-1, ' ', false, OvJson::error_handler_t::replace));
}

inline QByteArray dumpJsonBytes(const OvJson& value)
{
    return QByteArray::fromStdString(value.dump(-1, ' ', false, OvJson::error_handler_t::replace));
}

// A JSON string's text, or nullopt when the value is not a string.
inline std::optional<QString> jsonString(const OvJson& object, const char* key)
{
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return fromStd(it->get_ref<const std::string&>());
}
