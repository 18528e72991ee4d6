#pragma once

#include <QUrl>

// Hands a link to the operating system: web links to the default browser,
// other schemes to the handler registered for them. The program's launcher
// uses QDesktopServices; tests install one that records what was opened.
class LinkLauncher
{
public:
    virtual ~LinkLauncher() = default;

    // A web link, in the system browser. False when nothing took it.
    virtual bool openExternal(const QUrl& uri);
    // Any other scheme, with the system's handler for it. False when nothing took it.
    virtual bool openDefault(const QUrl& uri);

    // The installed launcher, else the one above.
    static LinkLauncher& current();
    // Installs a launcher that outlives its installation; nullptr goes back to the system one.
    static void setCurrent(LinkLauncher* launcher);
};
