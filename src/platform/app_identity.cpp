/*
 * Supplies the program's identity as compile-time strings; the version and build number macros
 * must expand to string literals for QStringLiteral to accept them.
 */
#include "platform/app_identity.h"

#include "orvane_version.h"

namespace AppIdentity {

QString applicationName()
{
    return QStringLiteral("Orvane Client");
}

QString buildVersion()
{
    return QStringLiteral(ORVANE_VERSION);
}

QString buildNumber()
{
    return QStringLiteral(ORVANE_BUILD_NUMBER);
}

QString packageName()
{
    return QStringLiteral("orvane-client");
}

QString platformLabel()
{
    return QStringLiteral("linux");
}

} // namespace AppIdentity
