#pragma once

#include <QString>

// Who the program is: name and version from the build. The runner stamps the
// version into the application object; the module reads it from there.
namespace AppIdentity {
QString applicationName(); // "Orvane Client"
QString buildVersion();    // the version CMake was configured with
QString buildNumber();     // the build number CMake was configured with
QString packageName();     // "orvane-client", the name the program is packaged under
QString platformLabel();   // "linux" on this build ("windows" on the Windows build)
} // namespace AppIdentity
