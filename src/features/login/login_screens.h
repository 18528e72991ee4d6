#pragma once

class SessionHolder;

// Registers the sign-in page ("/login") and the first-start pages ("/welcome",
// "/updates/setup") with the router and fills the root
// view's server-key prompt hooks; the sign-in page reads the signed-in session
// from sessions. Call once at start-up, before the root view is built.
void registerLoginScreens(SessionHolder& sessions);
