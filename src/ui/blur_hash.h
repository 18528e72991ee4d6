#pragma once

#include <QString>

#include <optional>

// True for a text of at least 6 characters, all from the base-83 alphabet of
// BlurHash placeholders. A text that passes may still fail to decode.
bool isValidBlurHash(const std::optional<QString>& text);
