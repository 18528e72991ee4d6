#pragma once

// Registers "/admin/server-settings" with the router. Call once at start-up,
// before the root view is built.
void registerServerSettingsScreens();
