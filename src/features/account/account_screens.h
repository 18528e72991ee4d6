#pragma once

class SessionHolder;

// Registers the account page ("/account") with the router. Call once at
// start-up, before the root view is built.
void registerAccountScreens(SessionHolder& sessions);
