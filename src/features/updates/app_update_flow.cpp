/*
 * Leads the user from a version check to a started installer, as coroutines on one shared
 * instance. A check result goes to the prompt; a yes there resolves the download address, runs the
 * download under a progress dialog, launches the file and ends the process. AppUpdateService does
 * the network, signature and launch work, while this code decides what is shown and when to stop.
 * A widget can be destroyed while a coroutine waits, so each step holds its context in a QPointer
 * and tests it again before using it after a wait. The prompting flag stays set from the prompt to
 * the end of the download, which keeps a second prompt out.
 */
#include "features/updates/app_update_flow.h"

#include "base/app_localizations.h"
#include "features/updates/changelog_view.h"
#include "ui/divider_line.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_glyphs.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <memory>

Q_LOGGING_CATEGORY(lcAppUpdateFlow, "AppUpdateFlow")

namespace {

constexpr int kChangelogPreviewLength = 700;
constexpr int kChangelogInset = 12;

// The card of the download's progress dialog: a spinner and one line of text.
class UpdateProgressCard final : public QFrame
{
public:
    explicit UpdateProgressCard(const QString& text)
    {
        setObjectName(QStringLiteral("updateProgressDialog"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(OrvaneAlertDialog::kPadding, OrvaneAlertDialog::kPadding, OrvaneAlertDialog::kPadding,
                                OrvaneAlertDialog::kPadding);
        row->setSpacing(16);
        row->addWidget(new InlineLoadingIndicator(24, 0, this));
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("updateProgressText"));
        label->setWordWrap(true);
        // The stretch gives the label all the width the spinner leaves, and the text wraps within
        // it.
        row->addWidget(label, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override { OrvaneAlertDialog::paintCard(this); }
};

// The progress dialog stays up until the flow closes it: Back or Escape cannot
// take it away while the download runs (it comes back at once).
struct UpdateProgressState {
    // Tells the loop in keepUpdateProgressShown that a closed dialog is to stay closed.
    bool done = false;
    // Closes the dialog that is up now; the builder replaces it each time the loop shows a new
    // one.
    OrvaneDialogOverlay::OnPop pop;
};

// Shows the dialog again each time it closes, until done is set or the context widget is gone. The
// parameters are taken by value because the coroutine outlives the call that starts it, and the
// shared state lets the download side reach the current dialog.
QCoro::Task<void> keepUpdateProgressShown(QPointer<QWidget> context, std::shared_ptr<UpdateProgressState> state,
                                          QString text)
{
    while (context && !state->done) {
        const OrvaneDialogOverlay::BodyBuilder builder = [state, text](const OrvaneDialogOverlay::OnPop& onPop) {
            state->pop = onPop;
            return static_cast<QWidget*>(new UpdateProgressCard(text));
        };
        const bool dismissible = false;
        const QVariant closed = co_await OrvaneDialogOverlay::show(context, builder, dismissible);
        Q_UNUSED(closed)
    }
}

void closeUpdateProgress(const std::shared_ptr<UpdateProgressState>& state)
{
    // done has to be set before pop: closing the dialog resumes the loop, which would otherwise
    // open a new one. pop is empty as long as no dialog body has been built.
    state->done = true;
    if (state->pop) state->pop(QVariant());
}

// The prompt's body: the three-line message and, when there is one, the changelog.
QWidget* buildUpdatePromptContent(QWidget* context, const AppLocalizations& l10n, const QString& currentVersion,
                                  const QString& offeredVersion, const QString& changelog)
{
    // Created without a parent; the caller passes it on as the dialog's content. Everything below
    // is a child of it and is deleted with it.
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* message =
        new QLabel(l10n.updatePromptCurrentVersion() + currentVersion + u'\n' + l10n.updatePromptLatestVersion() +
                       offeredVersion + u'\n' + l10n.updatePromptQuestion(),
                   content);
    message->setObjectName(QStringLiteral("updatePromptMessage"));
    message->setWordWrap(true);
    column->addWidget(message);
    // Without a changelog the prompt is the message alone, with no divider, heading or empty box.
    if (changelog.isEmpty()) return content;

    auto* divider = dividerLine(content);
    divider->setObjectName(QStringLiteral("updatePromptDivider"));
    column->addWidget(divider);
    auto* heading = new QLabel(l10n.updatePromptChangelog(), content);
    heading->setObjectName(QStringLiteral("updatePromptChangelogHeading"));
    // A widget's font is changed through a copy that is set back, so the rest of the heading's
    // font stays as it was.
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    auto* view =
        new ChangelogView(changelog, changelogBoxHeight(context), true, kChangelogPreviewLength,
                          QMargins(kChangelogInset, kChangelogInset, kChangelogInset, kChangelogInset), content);
    view->setObjectName(QStringLiteral("updatePromptChangelogView"));
    column->addWidget(view);
    return content;
}

// Ends the program at once: the settings store has written every change as it
// was made, so nothing is left to save; window state is not saved.
[[noreturn]] void exitAfterUpdateStarted(int code)
{
    // _Exit runs no destructors and no atexit handlers and need not flush C streams, so buffered
    // output is written out first.
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace

AppUpdateFlow& AppUpdateFlow::instance()
{
    static AppUpdateFlow flow;
    return flow;
}

// A replacement set with setExitProcess may return, so callers must be ready to go on after this
// call; the default never returns.
void AppUpdateFlow::exitProcess(int code)
{
    if (m_exitProcess) {
        m_exitProcess(code);
        return;
    }
    exitAfterUpdateStarted(code);
}

QCoro::Task<void> AppUpdateFlow::promptIfNeeded(QWidget* context, QString changelog,
                                                std::optional<QString> currentVersion,
                                                std::optional<QString> latestVersion, bool force)
{
    QPointer<QWidget> guard(context);
    // Without force there must be a newer version to offer; a forced run may come without one. A
    // call made while a prompt is open is dropped, not queued.
    if (m_prompting || !guard || (!force && !latestVersion)) co_return;
    m_prompting = true;
    // Cleared on every way out, also when a step throws.
    struct PromptFlagReset {
        bool& flag;
        ~PromptFlagReset() { flag = false; }
    } reset{m_prompting};

    // A forced run without a latest version offers the installed one: no latest and current 1.4.0
    // gives 1.4.0. If both are missing the text is empty, and performUpdateFlow then does nothing.
    const QString offered = latestVersion.value_or(currentVersion.value_or(QString()));
    QString shownChangelog = changelog.trimmed();
    // The changelog that came with the check is preferred; the full one is fetched only when that
    // one is blank. A failed fetch does not stop the prompt, it just appears without a changelog.
    if (shownChangelog.isEmpty()) {
        try {
            const std::optional<QString> full = co_await AppUpdateService::instance().fetchChangelog();
            if (full) shownChangelog = full->trimmed();
        } catch (const std::exception& error) {
            qCWarning(lcAppUpdateFlow).noquote()
                << QString("Changelog for the prompt unavailable: " + QString::fromUtf8(error.what()));
        }
        // The fetch may have taken long enough for the window to be closed.
        if (!guard) co_return;
    }

    const AppLocalizations& l10n = AppLocalizations::forContext(guard);
    OrvaneDialogOptions<bool> options;
    // An unknown current version leaves its line with the label only.
    options.content =
        buildUpdatePromptContent(guard, l10n, currentVersion.value_or(QString()), offered, shownChangelog);
    options.icon = kitGlyphIcon(KitGlyph::systemUpdate, KitRole::primary);
    options.actions = {OrvaneDialogAction<bool>{l10n.updatePromptLater(), false, false, false},
                       OrvaneDialogAction<bool>{l10n.updatePromptUpdateNow(), true, true, false}};
    options.barrierDismissible = true;
    // Arguments are built before the await (GCC 12 and temporaries in co_await).
    const std::optional<QString> title = l10n.updatePromptTitle();
    const QString noMessage;
    QWidget* host = guard.data();
    const std::optional<bool> answer = co_await showOrvaneInfoDialog<bool>(host, noMessage, title, std::move(options));
    // Closing the dialog by a click outside gives no answer, which counts as Later. The download
    // is awaited here, so the prompting flag stays set until it ends.
    if (answer.value_or(false) && guard) co_await performUpdateFlow(guard, offered);
}

QCoro::Task<void> AppUpdateFlow::performUpdateFlow(QWidget* context, QString version)
{
    QPointer<QWidget> guard(context);
    if (version.isEmpty()) co_return;
    const UpdateTarget target = AppUpdateService::instance().resolveUpdateTarget(version);
    // Goes on only for an installer with an address; any other target ends the flow without a
    // message.
    if (!guard || target.delivery != UpdateDelivery::installer || !target.downloadUrl) co_return;
    co_await runDownloadThenExit(guard, *target.downloadUrl);
}

QCoro::Task<void> AppUpdateFlow::runDownloadThenExit(QWidget* context, QString downloadUrl)
{
    QPointer<QWidget> guard(context);
    // The guard is not tested here: performUpdateFlow has just done so, and a QCoro task runs at
    // once up to its first wait.
    const AppLocalizations& l10n = AppLocalizations::forContext(guard);
    auto progress = std::make_shared<UpdateProgressState>();
    // Deliberately not awaited: the dialog loop has to run beside the download. Dropping the task
    // object does not stop the coroutine; closeUpdateProgress ends it.
    QCoro::Task<void> shown = keepUpdateProgressShown(guard, progress, l10n.updateDownloading());
    Q_UNUSED(shown)

    std::optional<QString> path;
    try {
        path = co_await AppUpdateService::instance().downloadUpdate(downloadUrl);
    } catch (const std::exception& error) {
        // Not even a place to put the file: the same as a failed download.
        qCCritical(lcAppUpdateFlow).noquote() << QString("Update download failed: " + QString::fromUtf8(error.what()));
        path.reset();
    }
    closeUpdateProgress(progress);
    // If the window went away during the download, the update is not launched and the program
    // keeps running.
    if (!guard) co_return;

    // The program ends only once the update has really started.
    if (path && AppUpdateService::instance().launchFile(*path)) {
        // Reached only after launchFile reported a started process; the return below matters when
        // a replaced exit function comes back.
        exitProcess(0);
        co_return;
    }
    const AppLocalizations& texts = AppLocalizations::forContext(guard);
    const QString message = texts.updateDownloadFailedMessage();
    const QString title = texts.attachmentDownloadFailed();
    const OrvaneDialogOptions<std::monostate> single;
    QWidget* host = guard.data();
    const std::optional<std::monostate> closed = co_await showOrvaneErrorDialog(host, message, title, single);
    Q_UNUSED(closed)
}

// Shows nothing itself. An empty optional means the check threw; a check that merely found no feed
// comes back as a result with its error set.
QCoro::Task<std::optional<VersionCheckResult>> AppUpdateFlow::checkQuietly()
{
    try {
        const VersionCheckResult result = co_await AppUpdateService::instance().checkForUpdate(false);
        co_return result;
    } catch (const std::exception& error) {
        qCCritical(lcAppUpdateFlow).noquote()
            << QString("Manual update check failed: " + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<void> AppUpdateFlow::presentResult(QWidget* context, VersionCheckResult result)
{
    QPointer<QWidget> guard(context);
    if (!guard) co_return;
    // Tested before the error, so an available update leads to the prompt and skips the snackbar.
    if (result.updateAvailable) {
        co_await promptIfNeeded(guard, result.changelog, result.currentVersion, result.latestVersion, false);
        co_return;
    }
    const AppLocalizations& l10n = AppLocalizations::forContext(guard);
    QString text = l10n.updateUpToDate();
    // An error means no version could be read, and the text then tells a source that did not
    // answer from one that was not configured.
    if (result.error)
        text = AppUpdateService::instance().hasUpdateSource() ? l10n.updateServerUnreachable() : l10n.updateNoSource();
    OrvaneSnackbarService::instance().show(text, SnackbarType::info);
}

// Runs the prompt whatever the versions are. With the feed down and 1.4.0 installed, the result
// names 1.4.0 as latest and the prompt offers that version again.
QCoro::Task<void> AppUpdateFlow::forceUpdateFlow(QWidget* context)
{
    QPointer<QWidget> guard(context);
    if (!guard) co_return;
    const VersionCheckResult result = co_await AppUpdateService::instance().forceUpdateCheck();
    if (!guard) co_return;
    std::optional<QString> version = result.latestVersion;
    // Needed when neither the feed nor the first read gave a version; if this read fails too, the
    // flow ends silently.
    if (!version) version = co_await AppUpdateService::instance().currentVersion();
    if (!version || !guard) co_return;
    co_await promptIfNeeded(guard, result.changelog, result.currentVersion, version, true);
}
