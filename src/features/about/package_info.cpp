/*
 * Hands out the source of the program's name, version and build number. The current source is the
 * installed one if set, otherwise a shared one that answers from the build stamps.
 */
#include "features/about/package_info.h"

#include "platform/app_identity.h"

namespace {

// The build stamps name, version and build number into the program; a build
// without a version cannot say what it is.
class BuildPackageInfoSource final : public PackageInfoSource
{
public:
    QCoro::Task<PackageInfoResult> load() override
    {
        PackageInfoResult result;
        const QString version = AppIdentity::buildVersion().trimmed();
        // The version is trimmed first, so one of only blanks also ends here, with the error set
        // and the information left empty.
        if (version.isEmpty()) {
            result.error = QStringLiteral("The build carries no version");
            co_return result;
        }
        result.info = PackageInfo{AppIdentity::applicationName(), AppIdentity::packageName(), version,
                                  AppIdentity::buildNumber()};
        co_return result;
    }
};

// Returned by reference so that install can assign to it; as a function-local static it exists
// from the first call on.
std::shared_ptr<PackageInfoSource>& installedPackageInfoSource()
{
    static std::shared_ptr<PackageInfoSource> source;
    return source;
}

} // namespace

std::shared_ptr<PackageInfoSource> PackageInfoSource::current()
{
    static const std::shared_ptr<PackageInfoSource> buildSource = std::make_shared<BuildPackageInfoSource>();
    const std::shared_ptr<PackageInfoSource>& installed = installedPackageInfoSource();
    return installed ? installed : buildSource;
}

void PackageInfoSource::install(std::shared_ptr<PackageInfoSource> source)
{
    installedPackageInfoSource() = std::move(source);
}
