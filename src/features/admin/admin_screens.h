#pragma once

// Registers the administration pages ("/admin" and its sub-pages) with the
// router. Call once at start-up, before the root view is built.
void registerAdminScreens();
