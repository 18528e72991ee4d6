#pragma once

#include <functional>

// The platform's device-permission facility. Desktop systems have no per-program
// permission page: on Windows it opens the program's page of the system
// settings; on Linux there is none, and the answer is false.
namespace PermissionFacility {
// Opens the program's page of the system settings; true when it was opened.
// May throw when the platform facility fails.
bool openAppSettings();
// Replaces the implementation (tests); an empty function puts the platform's back.
void setOpenAppSettingsForTests(std::function<bool()> open);
} // namespace PermissionFacility
