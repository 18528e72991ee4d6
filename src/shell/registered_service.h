#pragma once

#include "base/seam_default.h"

// The implementation registered for a service interface, or one whose default
// members give the plain behaviour when none is registered. The composition
// registers every one, so reaching the plain one is reported as a missing seam.
template <typename Interface>
Interface& registeredOrPlain(Interface* registered, const char* seam)
{
    static Interface plain;
    if (registered) return *registered;
    reportSeamDefault(seam, "the plain default");
    return plain;
}
