/*
 * Builds a page of eight diagnostic rows from one table and runs the actions behind them. A tap
 * goes from the tile to its stored callback, which checks a guarded pointer to the page and then
 * opens another page or starts a coroutine that runs on by itself. The two dialog previews are
 * tied to the page, since they use it after the wait. Clearing the messages goes through a free
 * coroutine that holds only a guarded pointer, so it can finish after the page has gone.
 */
#include "features/debug/debug_options_screen.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/chat_data_service.h"
#include "features/debug/api_test_screen.h"
#include "features/debug/log_viewer_screen.h"
#include "features/debug/markdown_test_screen.h"
#include "features/notifications/notification_test_screen.h"
#include "features/updates/app_update_flow.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/divider_line.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/setting_nav_tile.h"
#include "ui/symbol_icons.h"

#include <QFrame>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

Q_LOGGING_CATEGORY(lcDebugOptions, "DebugOptionsScreen")

namespace {

// Asks, then clears the message database. What the user confirmed is done even
// when the page closed meanwhile; only the confirmation and the outcome's
// snackbar need the page.
QCoro::Task<void> confirmAndClearMessages(QPointer<DebugOptionsScreen> page)
{
    // This reference serves only the texts copied before the dialog. After the waits the texts are
    // looked up again, once the page is known to be there.
    const AppLocalizations& l10n = AppLocalizations::forContext(page);
    OrvaneDialogOptions<bool> options;
    // The second value of each action is what the dialog returns for it: false for cancel, true
    // for clear.
    options.actions = {{l10n.kitDialogCancel(), false, false, false}, {l10n.debugClearConfirm(), true, true, false}};
    const QString message = l10n.debugClearMessage();
    const QString title = l10n.debugClearTitle();
    const std::optional<bool> answer = co_await showOrvaneInfoDialog<bool>(page, message, title, options);
    // Both a false answer and an empty one, from a dialog that ended without a choice, stop here.
    // Only an explicit true goes on to the clear.
    if (answer != std::optional<bool>(true)) co_return;

    bool cleared = true;
    try {
        // The page is not touched between the answer and the check further down, so this wait
        // needs no page to finish.
        co_await ChatDataService::instance().history().clearLocalMessageDatabase();
    } catch (const std::exception& error) {
        qCWarning(lcDebugOptions).noquote()
            << "DebugOptionsScreen: clearing the message database failed:" << error.what();
        // The flag carries the outcome out of the handler, so success and failure share the page
        // check below. The failure has been logged by then, even if no snackbar can follow.
        cleared = false;
    }
    // The null test must come first: a destroyed page reads as null here, while one that is closed
    // but not yet deleted still answers isClosed().
    if (!page || page->isClosed()) co_return;
    const AppLocalizations& shown = AppLocalizations::forContext(page);
    if (cleared)
        OrvaneSnackbarService::instance().show(shown.debugClearDone());
    else
        OrvaneSnackbarService::instance().showError(shown.debugClearFailed());
}

} // namespace

DebugOptionsScreen::DebugOptionsScreen()
{
    setObjectName(QStringLiteral("debugOptionsScreen"));
    setAutoFillBackground(true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new PageTitleBar(l10n.accountDebugOptions(), PageTitleBar::Back::own, l10n.routeBack(), this);
    bar->setObjectName(QStringLiteral("debugOptionsTitleBar"));
    bar->backButton()->setObjectName(QStringLiteral("debugOptionsBack"));
    connect(bar, &PageTitleBar::backClicked, this, &DebugOptionsScreen::closePage);
    column->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // Each callback copies this guarded pointer instead of capturing the bare page, so a callback
    // that outlives the page finds null and does nothing.
    QPointer<DebugOptionsScreen> self(this);
    // One row of the page. The name becomes the tile's object name, errorIcon gives the leading
    // icon the error colour, and chevron says whether the trailing arrow stays visible.
    struct Entry {
        const char* name;
        const char* symbol;
        QString title;
        QString line;
        bool errorIcon;
        bool chevron;
        std::function<void()> onTap;
    };
    // The order here is the order on the page and in entries(), so moving a row also moves its
    // index there.
    const QList<Entry> table = {
        {"debugLogs", "article", l10n.debugLogs(), l10n.debugLogsLine(), false, true,
         [self] {
             if (self) LogViewerScreen::open(self);
         }},
        {"debugNotificationTest", "notifications_active", l10n.debugNotificationTest(),
         l10n.debugNotificationTestLine(), false, true,
         [self] {
             if (self) NotificationTestScreen::open(self);
         }},
        {"debugMarkdownTest", "markdown", l10n.debugMarkdownTest(), l10n.debugMarkdownTestLine(), false, true,
         [self] {
             if (self) MarkdownTestScreen::open(self);
         }},
        {"debugApiTest", "api", l10n.debugApiTest(), l10n.debugApiTestLine(), false, true,
         [self] {
             if (self) ApiTestScreen::open(self);
         }},
        {"debugInfoDialog", "info", l10n.debugInfoDialog(), l10n.debugInfoDialogLine(), false, true,
         [self] {
             if (!self) return;
             // The task starts running at the call and stops at its first wait. Dropping the task
             // object when the callback returns does not cancel it; the coroutine keeps its own
             // frame until it ends.
             QCoro::Task<void> shown = self->_showInfoDialogPreview();
             Q_UNUSED(shown)
         }},
        {"debugErrorDialog", "error", l10n.debugErrorDialog(), l10n.debugErrorDialogLine(), true, true,
         [self] {
             if (!self) return;
             QCoro::Task<void> shown = self->_showErrorDialogPreview();
             Q_UNUSED(shown)
         }},
        {"debugClearDatabase", "delete_sweep", l10n.debugClearDatabase(), l10n.debugClearDatabaseLine(), true, false,
         [self] {
             if (!self) return;
             QCoro::Task<void> clearing = self->_clearMessageDatabase();
             Q_UNUSED(clearing)
         }},
        {"debugForceUpdate", "update", l10n.debugForceUpdate(), l10n.debugForceUpdateLine(), false, false,
         [self] {
             if (!self) return;
             QCoro::Task<void> flow = AppUpdateFlow::instance().forceUpdateFlow(self);
             Q_UNUSED(flow)
         }},
    };
    for (const Entry& entry : table) {
        auto* tile =
            new SettingNavTile(Symbols::icon({entry.symbol}), entry.title, entry.line, entry.onTap, true, list);
        tile->setObjectName(QString::fromLatin1(entry.name));
        if (entry.errorIcon) tile->leadingIcon()->setRole(KitRole::error);
        // Only the database and forced update rows hide the arrow; the rows that open a page or a
        // dialog preview keep it.
        if (!entry.chevron) tile->chevron()->hide();
        rows->addWidget(tile);
        rows->addWidget(dividerLine(list));
        // The tiles belong to the list widget through their parent. This list only points at them
        // and must not delete them.
        m_entries.append(tile);
    }
    // The scroll area stretches the list to the viewport, so on a tall window this takes the spare
    // height and keeps the rows together at the top.
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

DebugOptionsScreen* DebugOptionsScreen::open(QWidget* host)
{
    if (!host) return nullptr;
    AppRouter* router = appRouterOf(host);
    // A host deep inside the current page, such as a single row, is swapped for the whole page, so
    // the new screen covers all of it. A host that is the page itself, or lies outside it, is used
    // as given.
    if (router && router->currentPage() && router->currentPage()->isAncestorOf(host)) host = router->currentPage();
    auto* screen = new DebugOptionsScreen();
    screen->coverHost(host);
    return screen;
}

// Not a coroutine itself: it hands the page over as a guarded pointer and returns the other
// function's task. As a member coroutine it would keep a bare this across the waits, which may
// outlast the page.
QCoro::Task<void> DebugOptionsScreen::_clearMessageDatabase()
{
    return confirmAndClearMessages(this);
}

QCoro::Task<void> DebugOptionsScreen::_showInfoDialogPreview()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const QString cancel = l10n.kitDialogCancel();
    const QString settings = l10n.debugPreviewSettings();
    OrvaneDialogOptions<QString> options;
    // Each button returns its own label as its value, so the chosen string can go straight into
    // the snackbar text.
    options.actions = {{cancel, cancel, false, false}, {settings, settings, true, false}};
    const QString message = l10n.debugInfoPreviewMessage();
    const QString title = l10n.debugInfoPreviewTitle();
    // The lines after this wait call members of the page, so the wait is bound to the page's life
    // through whileAlive.
    const std::optional<QString> chosen =
        co_await whileAlive(this, showOrvaneInfoDialog<QString>(this, message, title, options));
    // The page can still exist and yet be closed, which is why this is tested as well. An empty
    // choice means that no button was picked, and nothing is reported.
    if (isClosed() || !chosen) co_return;
    _showDialogSelectionSnackBar(*chosen);
}

QCoro::Task<void> DebugOptionsScreen::_showErrorDialogPreview()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const QString cancel = l10n.kitDialogCancel();
    const QString settings = l10n.debugPreviewSettings();
    const QString retry = l10n.debugPreviewRetry();
    OrvaneDialogOptions<QString> options;
    options.actions = {{cancel, cancel, false, false}, {settings, settings, false, false}, {retry, retry, true, false}};
    // The barrier outside this dialog does not dismiss it. The info preview leaves this option at
    // its default, so the two previews differ here as well as in their buttons.
    options.barrierDismissible = false;
    const QString message = l10n.debugErrorPreviewMessage();
    const QString title = l10n.debugErrorPreviewTitle();
    const std::optional<QString> chosen =
        co_await whileAlive(this, showOrvaneErrorDialog<QString>(this, message, title, options));
    if (isClosed() || !chosen) co_return;
    _showDialogSelectionSnackBar(*chosen);
}

// The action is the label of the pressed button, already in the user's language, and is placed
// into the message unchanged.
void DebugOptionsScreen::_showDialogSelectionSnackBar(const QString& action)
{
    OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).debugSelectedAction(action));
}
