#pragma once

// Registers the people and group pages ("/user/:userId", "/group/:gid", ...)
// with the router. Call once at start-up, before the root view is built.
void registerPeopleScreens();
