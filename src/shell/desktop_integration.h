#pragma once

// Registers the start-up's window services and fills the routed area's frame with the
// desktop layer: the single-instance guard, the app lock, the window and tray
// lifecycle, and the frameless window frame with its lock gate around every
// routed page. Called once, before the start-up runs.
void installDesktopIntegration();
