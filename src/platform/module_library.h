#pragma once

#include <QString>
#include <QtGlobal>

// Libraries of ours kept apart from the application module and opened on first
// use (QtWebEngine is large and only a few pages need it). Each sits in the
// data folder beside the application module and exports one C entry point.
namespace ModuleLibrary {

// The entry point `symbol` of the library file `fileName`: taken from the
// process when a program already links the library (the tests), otherwise
// loaded from the folder of the application module or the "data" folder beside
// the executable. The library is never unloaded. nullptr with the reason in
// error when it cannot be found or loaded.
QFunctionPointer resolveEntry(const char* fileName, const char* symbol, QString* error);

} // namespace ModuleLibrary
