#include "platform/platform_services.h"

namespace {

// Kept until the process ends (never destroyed at exit, after the application
// object that its services belong to is gone), as every other service is.
PlatformServices*& slot()
{
    static PlatformServices* services = nullptr;
    return services;
}

void replace(std::unique_ptr<PlatformServices> services)
{
    delete slot();
    slot() = services.release();
}

} // namespace

PlatformServices& PlatformServices::current()
{
    if (!slot()) replace(createPlatformServices(PlatformKind::system));
    return *slot();
}

void PlatformServices::choose(PlatformKind kind)
{
    if (slot() && slot()->kind() == kind) return;
    replace(createPlatformServices(kind));
}

void PlatformServices::install(std::unique_ptr<PlatformServices> services)
{
    replace(services ? std::move(services) : createPlatformServices(PlatformKind::system));
}
