/*
 * Decides whether animations run, from a property on the context or its ancestors, or else from
 * one program-wide flag.
 */
#include "ui/ov_motion.h"

#include <QObject>
#include <QVariant>

namespace {
bool g_enabled = true;
} // namespace

bool OVMotion::animationsEnabled(const QObject* context)
{
    for (const QObject* o = context; o; o = o->parent()) {
        const QVariant scoped = o->property(kScopeProperty);
        // The nearest object with the property wins, even when its value is false.
        if (scoped.isValid()) return scoped.toBool();
    }
    return g_enabled;
}

std::chrono::milliseconds OVMotion::respecting(const QObject* context, std::chrono::milliseconds duration)
{
    return animationsEnabled(context) ? duration : std::chrono::milliseconds{0};
}

void OVMotion::setAnimationsEnabled(bool enabled)
{
    g_enabled = enabled;
}

bool OVMotion::programAnimationsEnabled()
{
    return g_enabled;
}
