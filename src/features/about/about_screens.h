#pragma once

// Registers the about page ("/about") and the licence browser ("/licenses")
// with the router. Call once at start-up, before the root view is built.
void registerAboutScreens();
