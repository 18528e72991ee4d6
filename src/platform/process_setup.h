#pragma once

#include <QString>
#include <QStringList>

// What the executable does to its process before the window opens, and the
// conversion of its command line. Windows attaches to the parent console (or
// opens one under a debugger) and starts COM; a Linux process already has its
// parent's standard streams and needs no component runtime, so those are empty.
namespace ProcessSetup {
// Console: nothing to do on Linux (the streams are inherited).
void prepareConsole();
// Per-thread component runtime: none on Linux.
void initializeComponentModel();
void shutdownComponentModel();

// The command-line arguments without the program path, each decoded as strict
// UTF-8: an argument that is not valid UTF-8 becomes an empty string in its place.
QStringList commandLineArgumentsUtf8(int argc, const char* const* argv);
// One argument; empty for null, empty or malformed input.
QString utf8Argument(const char* argument);
} // namespace ProcessSetup
