#pragma once

class SessionHolder;

// Registers "/tickets" and "/admin/tickets" with the router.
// Call once at start-up, before the root view is built.
void registerTicketScreens(SessionHolder& sessions);
