#include "platform/platform_services.h"

namespace {

// Kept until the process ends (never destroyed at exit, after the application
// object that its services belong to is gone), as every other service is.
PlatformServices*& installedServices()
{
    static PlatformServices* services = nullptr;
    return services;
}

void replace(std::unique_ptr<PlatformServices> services)
{
    delete installedServices();
    installedServices() = services.release();
}

} // namespace

PlatformServices& PlatformServices::current()
{
    if (!installedServices()) replace(createPlatformServices(PlatformKind::system));
    return *installedServices();
}

void PlatformServices::choose(PlatformKind kind)
{
    if (installedServices() && installedServices()->kind() == kind) return;
    replace(createPlatformServices(kind));
}

void PlatformServices::install(std::unique_ptr<PlatformServices> services)
{
    replace(services ? std::move(services) : createPlatformServices(PlatformKind::system));
}
