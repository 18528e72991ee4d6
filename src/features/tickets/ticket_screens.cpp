#include "features/tickets/ticket_screens.h"

void registerTicketScreens() {}
