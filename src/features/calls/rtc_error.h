#pragma once

#include <QString>

#include <stdexcept>

// A failure of a peer operation; what() is the message the caller shows or logs.
class RtcError : public std::runtime_error
{
public:
    explicit RtcError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};
