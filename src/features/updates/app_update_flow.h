#pragma once

#include "features/updates/app_update_service.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

// Turns an update check into what the user sees: the prompt with the
// changelog, the download under a progress dialog, the start of the update and
// the end of the program; the answer to a manual check; and a forced run of
// the whole flow for diagnostics. One prompt at a time.
class AppUpdateFlow
{
public:
    static AppUpdateFlow& instance();

    QCoro::Task<void> promptIfNeeded(QWidget* context, QString changelog, std::optional<QString> currentVersion,
                                     std::optional<QString> latestVersion, bool force = false);
    QCoro::Task<std::optional<VersionCheckResult>> checkQuietly();
    QCoro::Task<void> presentResult(QWidget* context, VersionCheckResult result);
    QCoro::Task<void> forceUpdateFlow(QWidget* context);

    bool isPrompting() const { return m_prompting; }

    // How the program ends after the update was started (tests replace it).
    // By default the process ends at once, without saving window state.
    void setExitProcess(std::function<void(int)> exitProcess) { m_exitProcess = std::move(exitProcess); }

private:
    AppUpdateFlow() = default;
    // Resolves the download of the version and runs it; nothing for an empty version.
    QCoro::Task<void> performUpdateFlow(QWidget* context, QString version);
    // The progress dialog, the download, then the start of the update and the
    // end of the program, or the failure dialog.
    QCoro::Task<void> runDownloadThenExit(QWidget* context, QString downloadUrl);
    void exitProcess(int code);

    bool m_prompting = false;
    std::function<void(int)> m_exitProcess;
};
