#pragma once

// The update question of the first start: whether the program looks for a
// newer version at every start ("appUpdateAutoCheckEnabled", default true)
// and whether the question was answered or skipped ("appUpdateSetupHandled",
// default false). Both live in the settings store, read by the start-up checks.
class UpdatePreferences
{
public:
    static bool autoCheckEnabled();
    static bool isSetupHandled();
    // Each returns false when the value could not be written.
    static bool setAutoCheckEnabled(bool enabled);
    static bool markSetupHandled();
};
