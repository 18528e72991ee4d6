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

QString platformLabel()
{
    return QStringLiteral("linux");
}

} // namespace AppIdentity
