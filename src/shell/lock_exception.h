#pragma once

#include <QString>

#include <stdexcept>

// The app lock's one error type; the code tells what went wrong
// ("passwordRequired", "biometricUnavailable", "biometricCancelled",
// "biometricNotEnabled", "incorrectPassword").
class LockException : public std::runtime_error
{
public:
    explicit LockException(const QString& code) : std::runtime_error(code.toStdString()), m_code(code) {}
    QString code() const { return m_code; }

private:
    QString m_code;
};
