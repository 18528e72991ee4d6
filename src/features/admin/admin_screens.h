#pragma once

class SessionHolder;

// Registers the administration pages ("/admin" and its sub-pages) with the
// router; the hub reads its counters from the signed-in session. Call once at
// start-up, before the root view is built.
void registerAdminScreens(SessionHolder& sessions);
