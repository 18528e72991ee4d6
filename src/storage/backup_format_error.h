#pragma once

#include <stdexcept>

// The chosen file is no message backup of this program ("Invalid Orvane message backup").
class BackupFormatError : public std::runtime_error
{
public:
    BackupFormatError() : std::runtime_error("Invalid Orvane message backup") {}
};
