/*
 * Holds the current feature switches and keeps a JSON copy in the settings. loadCached fills them
 * from that copy and apply replaces them; both emit changed, but only apply writes.
 */
#include "shell/feature_flags.h"

#include "models/settings_service.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcFeatureFlags, "FeatureFlags")

FeatureFlags& FeatureFlags::instance()
{
    static FeatureFlags* holder = new FeatureFlags();
    return *holder;
}

void FeatureFlags::apply(const OvFeatureFlags& flags)
{
    if (flags == m_flags) return;
    // Stored before the signal, so a listener calling flags() sees the new switches.
    m_flags = flags;
    Q_EMIT changed();

    bool written = false;
    try {
        written = SettingsService::instance().setValue(QString::fromLatin1(kCacheKey), dumpJson(flags.toJson()));
    } catch (const std::exception& e) {
        qCCritical(lcFeatureFlags).noquote() << "FeatureFlags: persist failed" << e.what();
        return;
    }
    if (!written) qCCritical(lcFeatureFlags) << "FeatureFlags: persist failed";
}

void FeatureFlags::loadCached()
{
    if (m_initialized) return;
    // Set before reading, so an empty or corrupt cache is not tried again.
    m_initialized = true;
    try {
        const QString text = SettingsService::instance().getValue<QString>(QString::fromLatin1(kCacheKey), QString());
        if (text.isEmpty()) return;
        const auto cached = parseJson(text);
        if (!cached || !cached->is_object()) {
            qCCritical(lcFeatureFlags) << "FeatureFlags: load cache failed";
            return;
        }
        m_flags = OvFeatureFlags::fromJson(&*cached);
        Q_EMIT changed();
    } catch (const std::exception& e) {
        qCCritical(lcFeatureFlags).noquote() << "FeatureFlags: load cache failed" << e.what();
    }
}

// Clearing m_initialized lets loadCached read again; the cached text itself stays in the settings.
void FeatureFlags::resetForTests()
{
    m_flags = OvFeatureFlags();
    m_initialized = false;
}
