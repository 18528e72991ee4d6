/*
 * Reads and writes two update-related flags in the settings store. Getters supply the default for
 * a missing value, setters pass on the store's success flag, and nothing is cached here, so each
 * read asks the store.
 */
#include "features/login/update_preferences.h"

#include "models/settings_service.h"

namespace {

const QString kAutoCheckKey = QStringLiteral("appUpdateAutoCheckEnabled");
const QString kSetupHandledKey = QStringLiteral("appUpdateSetupHandled");

} // namespace

bool UpdatePreferences::autoCheckEnabled()
{
    return SettingsService::instance().getValue(kAutoCheckKey, true);
}

bool UpdatePreferences::isSetupHandled()
{
    return SettingsService::instance().getValue(kSetupHandledKey, false);
}

bool UpdatePreferences::setAutoCheckEnabled(bool enabled)
{
    return SettingsService::instance().setValue(kAutoCheckKey, enabled);
}

bool UpdatePreferences::markSetupHandled()
{
    return SettingsService::instance().setValue(kSetupHandledKey, true);
}
