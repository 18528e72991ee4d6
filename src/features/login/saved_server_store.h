#pragma once

#include "models/server_info.h"

#include <QList>

// The saved-server list in the preferences store: "serversV2" (one JSON text
// per entry, in list order), "selectedServerIndex", and the read-only legacy
// "servers" list of plain addresses.
class SavedServerStore
{
public:
    struct Loaded {
        QList<ServerInfo> servers; // never empty
        int selectedIndex = 0;     // a valid position in servers
        bool migrated = false;     // the legacy list was converted and written
    };

    // The list shown while nothing is stored: the built-in public server.
    static QList<ServerInfo> defaultServers();

    // Reads the stored list. A stored entry that does not decode is skipped
    // with a warning (the next save drops it); when none decodes the built-in
    // list is used. Without a stored list the legacy addresses are migrated
    // and written at once with the selection 0. Nothing stored: the built-in
    // list, nothing written.
    static Loaded load();

    // Replaces "serversV2" with the entries and stores the selection.
    static void save(const QList<ServerInfo>& servers, int selectedIndex);
};
