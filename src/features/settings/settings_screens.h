#pragma once

// Registers the settings page ("/settings") with the router. Call once at
// start-up, before the root view is built.
void registerSettingsScreens();
