#pragma once

#include "api/ov_server_config.h"

#include <QObject>
#include <QString>

// The one process-wide holder of the server's feature switches the client obeys.
// It starts with every switch on, takes the copy cached at the last server contact
// at start-up (loadCached) and new switches whenever the server information
// document is read or an administrator saves the server settings (apply).
// It is never reset while the program runs.
class FeatureFlags : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kCacheKey = "cached_feature_flags";

    static FeatureFlags& instance();

    const OvFeatureFlags& flags() const { return m_flags; }
    bool isInitialized() const { return m_initialized; }

    // Adopts new switches when any of the nine differs: stores them, notifies, then
    // writes their JSON text under "cached_feature_flags". A failed write is logged
    // and the new switches stay in force. Equal switches change nothing. Never throws.
    void apply(const OvFeatureFlags& flags);

    // Reads the cached switches once per process (later calls do nothing). A cached
    // JSON object replaces the switches and notifies; a corrupt cache is logged and
    // leaves them as they were. Never throws.
    void loadCached();

    // Test-only: every switch on again and not yet initialised; nobody is notified.
    void resetForTests();

Q_SIGNALS:
    void changed();

private:
    FeatureFlags() = default;

    OvFeatureFlags m_flags;
    bool m_initialized = false;
};
