#pragma once

// Small strict readers shared by the record factories. A key whose value is null
// counts as missing everywhere. A present value of the wrong kind throws an
// OvJson::exception (type_error, or out_of_range for a number that does not fit),
// which the record's caller turns into "the record is unreadable".

#include "base/ov_json.h"
#include "models/lenient_readers.h"

#include <QList>
#include <QString>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

namespace record_json {

// The value of `key`, or nullptr when `object` is no object, the key is missing or null.
inline const OvJson* present(const OvJson& object, const char* key)
{
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// The first of `keys` that is present; later keys are consulted only while the
// earlier ones are missing or null.
inline const OvJson* firstPresent(const OvJson& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (const OvJson* value = present(object, key)) return value;
    }
    return nullptr;
}

[[noreturn]] inline void throwTypeError(const char* key, const char* expected)
{
    throw OvJson::type_error::create(302, std::string("\"") + key + "\" must be " + expected, nullptr);
}

[[noreturn]] inline void throwMissing(const char* key)
{
    throw OvJson::out_of_range::create(403, std::string("key \"") + key + "\" not found", nullptr);
}

// Any value in text form: a text as it is, anything else as its compact JSON
// (an integer without fraction, a whole double with ".0", booleans as true/false).
inline QString textForm(const OvJson& value)
{
    return LenientReaders::jsonTextForm(value);
}

inline std::optional<QString> textFormOf(const OvJson* value)
{
    if (!value) return std::nullopt;
    return textForm(*value);
}

inline std::optional<QString> textFormOf(const OvJson& object, const char* key)
{
    return textFormOf(present(object, key));
}

// Integer part of a JSON number (rounded towards zero); throws when it does not fit 64 bits.
inline qint64 integerPart(const OvJson& value, const char* key)
{
    if (value.is_number_integer()) return value.get<qint64>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<quint64>();
        if (u > static_cast<quint64>(std::numeric_limits<qint64>::max()))
            throw OvJson::out_of_range::create(406, std::string("\"") + key + "\" is out of range", nullptr);
        return static_cast<qint64>(u);
    }
    if (!value.is_number()) throwTypeError(key, "a number");
    const double d = std::trunc(value.get<double>());
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        throw OvJson::out_of_range::create(406, std::string("\"") + key + "\" is out of range", nullptr);
    return static_cast<qint64>(d);
}

inline std::optional<QString> strictText(const OvJson& object, const char* key)
{
    const OvJson* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) throwTypeError(key, "a text");
    return fromStd(value->get_ref<const std::string&>());
}

inline std::optional<double> strictNumber(const OvJson& object, const char* key)
{
    const OvJson* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->is_number()) throwTypeError(key, "a number");
    return value->get<double>();
}

inline std::optional<qint64> strictInt(const OvJson& object, const char* key)
{
    const OvJson* value = present(object, key);
    if (!value) return std::nullopt;
    return integerPart(*value, key);
}

inline std::optional<bool> strictBool(const OvJson& object, const char* key)
{
    const OvJson* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) throwTypeError(key, "a boolean");
    return value->get<bool>();
}

// Only the JSON value true counts (1 and "true" do not).
inline bool isTrue(const OvJson& object, const char* key)
{
    const OvJson* value = present(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// The cache writers' form of an optional value: the value, or null when absent.
inline OvJson jsonOrNull(const std::optional<QString>& value)
{
    return value ? OvJson(toStd(*value)) : OvJson();
}

template <typename T>
inline OvJson jsonOrNull(const std::optional<T>& value)
{
    return value ? OvJson(*value) : OvJson();
}

} // namespace record_json
