#pragma once

#include "models/server_info.h"

#include <optional>

// The server entry the user selected, read from the saved list the way the
// server selector reads it.
class OvSelectedServer
{
public:
    // An entry that does not decode is skipped with a warning, and the stored
    // index counts only the entries before it that do, so both pick the same
    // server. Null with no entry left (the built-in server is used).
    static std::optional<ServerInfo> load();
};
