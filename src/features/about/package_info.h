#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// What the platform reports about the running program's package.
struct PackageInfo {
    QString appName;
    QString packageName;
    QString version;
    QString buildNumber;
};

// One read of the package information: the information, or the reason it
// could not be read.
struct PackageInfoResult {
    std::optional<PackageInfo> info;
    QString error;
};

// Where the about page reads the package information from. The program's own
// source answers from the build (AppIdentity); tests install another one.
class PackageInfoSource
{
public:
    virtual ~PackageInfoSource() = default;
    // Never throws: a failure comes back as a result without information.
    virtual QCoro::Task<PackageInfoResult> load() = 0;

    // The installed source, the build's own when none is installed. A load
    // keeps its source alive even when another is installed meanwhile.
    static std::shared_ptr<PackageInfoSource> current();
    // Replaces the source; null puts the build's own back.
    static void install(std::shared_ptr<PackageInfoSource> source);
};
