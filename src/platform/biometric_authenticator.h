#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

// The operating system's local user verification as the app lock uses it.
// Windows asks Windows Hello; this Linux build has no biometric facility, so
// its implementation reports the device as unsupported and never prompts.
class BiometricAuthenticator
{
public:
    virtual ~BiometricAuthenticator() = default;

    // Whether the device offers local authentication at all.
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    // Whether biometrics can be checked now (asked only when the device is supported).
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    // Shows the system prompt with the reason text: biometrics only, no dialogs of
    // the platform's own, not resumed after losing the foreground, marked sensitive.
    // True when the user passed the check.
    virtual QCoro::Task<bool> authenticate(QString reason) = 0;

    // The process-wide implementation (the platform's own unless replaced).
    static BiometricAuthenticator& current();
    // Replaces it (tests install a scripted one); null puts the platform's back.
    static void install(std::unique_ptr<BiometricAuthenticator> authenticator);
};
