/*
 * Opens links through QDesktopServices unless another launcher is installed. setCurrent() stores a
 * bare pointer in a function-local static, and current() reads it, falling back to a built-in
 * instance on null.
 */
#include "features/messages/link_launcher.h"

#include <QDesktopServices>

namespace {

LinkLauncher*& installedLauncher()
{
    static LinkLauncher* launcher = nullptr;
    return launcher;
}

} // namespace

bool LinkLauncher::openExternal(const QUrl& uri)
{
    return QDesktopServices::openUrl(uri);
}

bool LinkLauncher::openDefault(const QUrl& uri)
{
    return QDesktopServices::openUrl(uri);
}

LinkLauncher& LinkLauncher::current()
{
    static LinkLauncher system;
    LinkLauncher* launcher = installedLauncher();
    return launcher ? *launcher : system;
}

void LinkLauncher::setCurrent(LinkLauncher* launcher)
{
    installedLauncher() = launcher;
}
