#pragma once

#include <QtGlobal>

#include <optional>

// Who is signed in, for the stores that keep data per user. The session lives
// above this folder and registers itself (DraftService::setUidSource).
class SignedInUidSource
{
public:
    virtual ~SignedInUidSource() = default;

    // Null while nobody is signed in.
    virtual std::optional<qint64> signedInUid() const = 0;
};
