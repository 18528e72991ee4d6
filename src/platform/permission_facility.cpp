#include "platform/permission_facility.h"

namespace PermissionFacility {
namespace {
std::function<bool()>& override()
{
    static std::function<bool()> open;
    return open;
}
} // namespace

bool openAppSettings()
{
    if (override()) return override()();
    return false; // no settings page of the program on Linux desktops
}

void setOpenAppSettingsForTests(std::function<bool()> open)
{
    override() = std::move(open);
}

} // namespace PermissionFacility
