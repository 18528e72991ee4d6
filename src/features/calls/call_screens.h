#pragma once

// Registers the call page ("/call/:peerUid") with the router and connects the
// call service to the program: an invite opens the page. Call once at
// start-up, before the root view is built.
void registerCallScreens();
