// The one place that knows which operating system this build is for. Another
// platform adds its folder beside linux/ and one branch here.
#include "platform/null/null_platform_services.h"
#include "platform/platform_services.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include "platform/linux/linux_platform_services.h"
#endif

std::unique_ptr<PlatformServices> createPlatformServices(PlatformKind kind)
{
    if (kind == PlatformKind::null) return std::make_unique<NullPlatformServices>();
#if defined(Q_OS_LINUX)
    return std::make_unique<LinuxPlatformServices>();
#else
    return std::make_unique<NullPlatformServices>();
#endif
}
