#pragma once

#include <chrono>

class QObject;

// Animation durations that become zero when animations are switched off: by the
// setting "enableAnimations", or because the system asks for reduced motion.
// The root view decides for the whole program (setAnimationsEnabled); a part
// of the screen can decide for itself with the property "ovAnimations" (bool).
class OVMotion
{
public:
    static constexpr std::chrono::milliseconds kQuick{150};
    static constexpr std::chrono::milliseconds kStandard{200};
    static constexpr const char* kScopeProperty = "ovAnimations";

    static std::chrono::milliseconds respecting(const QObject* context, std::chrono::milliseconds duration);
    static bool animationsEnabled(const QObject* context);

    static void setAnimationsEnabled(bool enabled);
    static bool programAnimationsEnabled();
};
