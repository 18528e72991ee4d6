/*
 * Holds the one authenticator of the process in a function-local static, which current() reads and
 * install() replaces.
 */
#include "platform/biometric_authenticator.h"

namespace {

// Linux has no system biometric prompt the program could ask.
class UnavailableBiometricAuthenticator final : public BiometricAuthenticator
{
public:
    QCoro::Task<bool> isDeviceSupported() override { co_return false; }
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<bool> authenticate(QString) override { co_return false; }
};

std::unique_ptr<BiometricAuthenticator>& installedAuthenticator()
{
    // Built on first use, so current() has an object to return even when install() was never
    // called.
    static std::unique_ptr<BiometricAuthenticator> current = std::make_unique<UnavailableBiometricAuthenticator>();
    return current;
}

} // namespace

BiometricAuthenticator& BiometricAuthenticator::current()
{
    return *installedAuthenticator();
}

void BiometricAuthenticator::install(std::unique_ptr<BiometricAuthenticator> authenticator)
{
    // The previous authenticator is destroyed here, so a reference obtained from current() must
    // not be kept across an install().
    installedAuthenticator() =
        authenticator ? std::move(authenticator) : std::make_unique<UnavailableBiometricAuthenticator>();
}
