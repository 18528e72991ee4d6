#pragma once

#include <QObject>

#include <optional>

// Showing the program above the device's own lock screen: a phone facility.
// On a desktop the state is unknown and every request succeeds without effect.
class LockScreenVisibilityService : public QObject
{
    Q_OBJECT
public:
    static LockScreenVisibilityService& instance();

    // Unknown (nullopt): callers keep what they knew before.
    std::optional<bool> isKeyguardLocked() const { return std::nullopt; }
    // True whatever is asked.
    bool setEnabled(bool enabled);

private:
    LockScreenVisibilityService() = default;
};
