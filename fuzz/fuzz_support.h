#pragma once

// Shared helpers of the fuzz targets.

#include "base/ov_json.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The input as text: UTF-8 decoding replaces what is not UTF-8, as the
// network layer's own decoding does.
inline QString text(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The input as a JSON document; nothing when it is not JSON.
inline std::optional<OvJson> json(const uint8_t* data, size_t size)
{
    return parseJson(bytes(data, size));
}

// A property of the code under test that does not hold: a crash for libFuzzer.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz property failed: %s\n", what);
    std::abort();
}

inline void check(bool holds, const char* what)
{
    if (!holds) fail(what);
}

} // namespace fuzz
