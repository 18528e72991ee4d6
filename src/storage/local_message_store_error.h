#pragma once

#include <stdexcept>
#include <string>

// A failure of LocalMessageStore itself (no scope, a database it must not open).
// Database failures arrive as SqliteError.
class LocalMessageStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
