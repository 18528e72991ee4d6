#pragma once

// Wires the program together before the start-up runs: the signed-in services
// the root view starts and stops, the kit's platform pieces (file dialogs,
// colours, overlay lookup, route pop) and the screens of every area.
void composeApplication();
