#pragma once

class SessionHolder;

// Makes the main screen the frame of the router's section shell and gives the
// route table the layout rules it asks for.
void registerMainScreens(SessionHolder& sessions);
