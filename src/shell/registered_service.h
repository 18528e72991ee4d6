#pragma once

// The implementation registered for a service interface, or one whose default
// members give the plain behaviour when none is registered.
template <typename Interface>
Interface& registeredOrPlain(Interface* registered)
{
    static Interface plain;
    return registered ? *registered : plain;
}
