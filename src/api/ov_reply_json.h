#pragma once

// Reading an endpoint's reply text as JSON. The errors name no part of the
// text: replies carry message bodies and profiles.

#include "base/ov_json.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace ov_reply {

inline OvJson decode(const QString& text)
{
    std::optional<OvJson> value = parseJson(text);
    if (!value) throw std::runtime_error("the reply is not JSON");
    return std::move(*value);
}

inline const OvJson& requireArray(const OvJson& reply)
{
    if (!reply.is_array()) throw std::runtime_error("the reply is not a list");
    return reply;
}

} // namespace ov_reply
