#pragma once

#include <stdexcept>
#include <string>

// A failed SQLite call: the library's result code and its error text.
class SqliteError : public std::runtime_error
{
public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};
