// The browser screen's side of the tabs' web views: the settings they are made
// with, making and adopting them, and turning their events into the tabs' state.
#include "base/app_localizations.h"
#include "features/browser/browser_actions.h"
#include "features/browser/browser_glyphs.h"
#include "features/browser/browser_screen.h"
#include "features/messages/browser_service.h"
#include "features/messages/browser_storage.h"
#include "models/settings_service.h"
#include "platform/app_identity.h"
#include "ui/empty_state.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"

#include <QApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcBrowserViews, "BrowserScreen")

namespace {

// Process-wide: they outlive every screen, like the views they describe.
struct BrowserViewSettings {
    std::optional<QString> appliedUserAgent;
    bool appliedMixedContent = false;
    std::optional<QString> defaultUserAgent;
    BrowserScreen::ViewFactory testFactory;
    QString testEngineUserAgent;
    // The reason the web engine could not be opened, once it failed.
    std::optional<QString> engineError;
    // Tabs whose current load has failed in the main frame (until the next load starts).
    QHash<int, bool> failedThisLoad;
};

BrowserViewSettings& browserViewSettings()
{
    static BrowserViewSettings state;
    return state;
}

// The engine, opened on first use; nullptr (with the reason kept) when it cannot be.
BrowserWebEngine* browserWebEngine()
{
    BrowserViewSettings& state = browserViewSettings();
    if (state.testFactory || state.engineError) return nullptr;
    QString error;
    BrowserWebEngine* engine = BrowserWebEngine::instance(&error);
    if (!engine) state.engineError = error;
    return engine;
}

QString browserScreenUserAgent()
{
    const QString custom =
        SettingsService::instance().getValue<QString>(QStringLiteral("browserUserAgent"), QString()).trimmed();
    return custom.isEmpty() ? BrowserScreen::defaultUserAgent() : custom;
}

bool browserScreenAllowsMixedContent()
{
    return SettingsService::instance().getValue<QString>(QStringLiteral("browserMixedContent"),
                                                         QStringLiteral("block")) == u"allow";
}

// Reads the page's theme colour from a world of the program's own: the page
// gets no bridge to call into the program.
const QString kThemeColorScript = QStringLiteral(
    "(function(){var m=document.querySelector('meta[name=\"theme-color\"]');"
    "return (m&&m.content)?String(m.content):null;})()");
// Asks a page without its own colour-scheme choice for dark colours.
const QString kDarkSchemeScript = QStringLiteral(
    "(function(){if(!document.head||document.querySelector('meta[name=\"color-scheme\"]'))return;"
    "var m=document.createElement('meta');m.name='color-scheme';m.content='dark';"
    "document.head.appendChild(m);})()");

bool showBrowserPageDialog(const QString& message, bool withCancel)
{
    QWidget* context = BrowserScreen::current();
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    OrvaneDialogs::AlertRequest request;
    request.message = message;
    if (withCancel) {
        request.buttons = {OrvaneDialogButton{l10n.browserPageDialogCancel(), false, false},
                           OrvaneDialogButton{l10n.browserPageDialogConfirm(), true, false}};
    } else {
        request.buttons = {OrvaneDialogButton{l10n.browserPageDialogConfirm(), false, false}};
    }
    // The page waits for its answer, so the dialog is answered before returning.
    const std::optional<int> pressed = QCoro::waitFor(OrvaneDialogs::showAlert(context, request));
    return !withCancel || pressed == 1;
}

} // namespace

std::optional<QString> BrowserScreen::appliedUserAgent()
{
    return browserViewSettings().appliedUserAgent;
}

bool BrowserScreen::appliedMixedContent()
{
    return browserViewSettings().appliedMixedContent;
}

QString BrowserScreen::defaultUserAgent()
{
    BrowserViewSettings& state = browserViewSettings();
    if (state.defaultUserAgent) return *state.defaultUserAgent;
    QString engineAgent;
    if (state.testFactory) {
        engineAgent = state.testEngineUserAgent;
    } else if (BrowserWebEngine* engine = browserWebEngine()) {
        engineAgent = engine->defaultUserAgent();
    }
    const QString version = AppIdentity::buildVersion();
    if (engineAgent.isEmpty() || version.isEmpty()) {
        qCCritical(lcBrowserViews) << "Failed to build custom user agent";
        state.defaultUserAgent = QString();
        return QString();
    }
    engineAgent.replace(QStringLiteral("; wv)"), QStringLiteral(")"));
    state.defaultUserAgent = engineAgent + QStringLiteral(" Orvane/") + version;
    return *state.defaultUserAgent;
}

void BrowserScreen::setViewFactoryForTests(ViewFactory factory, const QString& engineDefaultUserAgent)
{
    BrowserViewSettings& state = browserViewSettings();
    state.testFactory = std::move(factory);
    state.testEngineUserAgent = engineDefaultUserAgent;
    state.engineError.reset();
}

void BrowserScreen::resetSettingsForTests()
{
    BrowserViewSettings& state = browserViewSettings();
    state.appliedUserAgent.reset();
    state.appliedMixedContent = false;
    state.defaultUserAgent.reset();
    state.failedThisLoad.clear();
}

// ---- Settings sync ---------------------------------------------------------

void BrowserScreen::startSettingsSync()
{
    // After the first frame: opening the engine takes a moment.
    QTimer::singleShot(0, this, [this] {
        QCoro::Task<void> syncing = syncBrowserSettings();
        Q_UNUSED(syncing)
    });
}

QCoro::Task<void> BrowserScreen::syncBrowserSettings()
{
    BrowserViewSettings& state = browserViewSettings();
    const QString userAgent = browserScreenUserAgent();
    const bool mixed = browserScreenAllowsMixedContent();
    if (!state.appliedUserAgent || *state.appliedUserAgent != userAgent || state.appliedMixedContent != mixed) {
        state.appliedUserAgent = userAgent;
        state.appliedMixedContent = mixed;
        const BrowserWebView::Settings settings{userAgent, mixed};
        for (BrowserTab* tab : BrowserSession::instance().tabs()) {
            if (!tab->view) continue;
            tab->view->applySettings(settings);
            tab->view->reload();
        }
    }
    if (!state.testFactory && state.engineError && !m_engineFailure) {
        const AppLocalizations& l10n = AppLocalizations::forContext(this);
        m_engineFailure = new EmptyState(
            {browserGlyphIcon(BrowserGlyph::cloudOff, QColor()), l10n.browserScreenLoadFailed(), *state.engineError},
            m_content);
        m_engineFailure->setObjectName(QStringLiteral("browserEngineFailure"));
    }
    redraw();
    co_return;
}

// ---- Making and adopting the views -----------------------------------------

std::unique_ptr<BrowserWebView> BrowserScreen::makeView(const BrowserTab& tab)
{
    BrowserViewSettings& state = browserViewSettings();
    const BrowserWebView::Settings settings{state.appliedUserAgent.value_or(QString()), state.appliedMixedContent};
    const QUrl initial(tab.url);
    if (state.testFactory) return state.testFactory(hooksFor(tab.id), settings, initial);
    BrowserWebEngine* engine = browserWebEngine();
    if (!engine) return nullptr;
    return engine->createView(hooksFor(tab.id), settings, initial);
}

void BrowserScreen::adoptViews()
{
    if (!appliedUserAgent()) return; // the spinner stands in until the first settings sync
    BrowserSession& session = BrowserSession::instance();
    for (BrowserTab* tab : session.tabs()) {
        if (!tab->view || tab->viewGeneration != tab->generation) {
            tab->view.reset();
            std::unique_ptr<BrowserWebView> view = makeView(*tab);
            if (!view) return;
            tab->view = std::move(view);
            tab->viewGeneration = tab->generation;
        }
        QWidget* widget = tab->view->widget();
        if (widget && m_viewStack->indexOf(widget) < 0) m_viewStack->addWidget(widget);
    }
    BrowserTab* active = activeTab();
    if (active && active->view && active->view->widget()) m_viewStack->setCurrentWidget(active->view->widget());
}

void BrowserScreen::releaseViews()
{
    // The views belong to their tabs: taken out unharmed, for the next visit.
    while (m_viewStack && m_viewStack->count() > 0) {
        QWidget* widget = m_viewStack->widget(m_viewStack->count() - 1);
        m_viewStack->removeWidget(widget);
        widget->hide();
        widget->setParent(nullptr);
    }
}

// ---- Events of the views ---------------------------------------------------

BrowserWebView::Hooks BrowserScreen::hooksFor(int tabId)
{
    BrowserWebView::Hooks hooks;
    hooks.loadStarted = [tabId](const QUrl& url) { tabLoadStarted(tabId, url); };
    hooks.loadStopped = [tabId](const QUrl& url) { tabLoadStopped(tabId, url); };
    hooks.progress = [tabId](int percent) { tabProgress(tabId, percent); };
    hooks.urlChanged = [tabId](const QUrl& url) { tabUrlChanged(tabId, url); };
    hooks.titleChanged = [tabId](const QString& title) { tabTitleChanged(tabId, title); };
    hooks.mainFrameLoadError = [tabId](const QString& description) { tabLoadFailed(tabId, description); };
    hooks.renderProcessGone = [tabId] {
        // Answered after the engine's own handling of the event is over.
        QTimer::singleShot(0, qApp, [tabId] {
            if (BrowserTab* tab = tabById(tabId)) {
                QCoro::Task<void> handling = actions().handleRendererGone(tab);
                Q_UNUSED(handling)
            }
        });
    };
    hooks.contextHit = [](BrowserWebView::HitType type, const QString& extra) {
        if (BrowserScreen* screen = current()) screen->contextHit(type, extra);
    };
    hooks.navigationRequested = [tabId](const QUrl& url, bool isMainFrame, bool userInitiated) {
        return decideNavigation(tabId, url, isMainFrame, userInitiated);
    };
    hooks.newWindowRequested = [](const QUrl& url) {
        const QString text = url.toString();
        if (text.isEmpty()) return;
        QTimer::singleShot(0, qApp, [text] {
            if (BrowserScreen* screen = current()) screen->openNewTab(text);
        });
    };
    hooks.downloadRequested = [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        if (scheme != u"http" && scheme != u"https") return;
        QTimer::singleShot(0, qApp, [url] {
            if (!current()) return;
            QCoro::Task<void> asking = actions().showDownloadDialog(url);
            Q_UNUSED(asking)
        });
    };
    hooks.alert = [](const QString& message) { showBrowserPageDialog(message, false); };
    hooks.confirm = [](const QString& message) { return showBrowserPageDialog(message, true); };
    hooks.findResult = [tabId](int activeMatch, int matches, bool done) {
        BrowserTab* tab = tabById(tabId);
        if (tab && tab->onFindResult) tab->onFindResult(activeMatch, matches, done);
    };
    return hooks;
}

bool BrowserScreen::decideNavigation(int tabId, const QUrl& url, bool isMainFrame, bool userInitiated)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") return true;
    if (!isMainFrame) {
        // A frame's own blank, inline or srcdoc document stays; nothing of a frame leaves for the system.
        return scheme == u"data" || url.toString() == u"about:blank" || url.toString() == u"about:srcdoc";
    }
    const QString text = url.toString();
    if (scheme == u"intent") {
        if (const std::optional<QString> fallback = BrowserService::intentFallbackUrl(text)) {
            const QUrl target(*fallback);
            const QString targetScheme = target.scheme().toLower();
            if (targetScheme == u"http" || targetScheme == u"https") {
                QTimer::singleShot(0, qApp, [tabId, target] {
                    if (BrowserTab* tab = tabById(tabId); tab && tab->view) tab->view->load(target);
                });
                return false;
            }
        }
    }
    if (text.isEmpty()) return false;
    // Only a person's click may hand a link to another program, and only
    // through the confirmation that names its scheme.
    if (!userInitiated) {
        qCInfo(lcBrowserViews).noquote() << "A page's own navigation to a " + scheme + " link was not followed";
        return false;
    }
    QTimer::singleShot(0, qApp, [url] {
        if (!current()) return;
        QCoro::Task<void> opening = actions().openExternalFromPage(url);
        Q_UNUSED(opening)
    });
    return false;
}

void BrowserScreen::updateTabState(int tabId, const std::optional<QString>& title, const QString& url,
                                   bool isLoading, int progress, bool hasError)
{
    BrowserTab* tab = tabById(tabId);
    if (!tab) return;
    BrowserScreen* screen = current();
    tab->progress = std::clamp(progress, 0, 100);
    if (screen && tab == screen->activeTab()) screen->refreshProgress();

    const bool titleChanged = title && (!tab->title || *tab->title != *title);
    const bool urlChanged = !url.isEmpty() && url != tab->url;
    if (!titleChanged && !urlChanged && isLoading == tab->isLoading && hasError == tab->hasError) return;
    if (title) tab->title = title;
    if (urlChanged) {
        tab->url = url;
        if (screen) screen->refreshBookmarkState();
        if (url != u"about:blank") {
            QString visitTitle = title.value_or(QString());
            if (visitTitle.isEmpty()) visitTitle = tab->title.value_or(QString());
            if (visitTitle.isEmpty()) visitTitle = url;
            BrowserStorage::instance().recordVisit(url, visitTitle);
        }
    }
    tab->isLoading = isLoading;
    tab->hasError = hasError;
    if (isLoading) tab->errorDescription.reset();
    if (screen) screen->redraw();
}

void BrowserScreen::readPageScripts(int tabId)
{
    BrowserTab* tab = tabById(tabId);
    if (!tab || !tab->view) return;
    tab->view->runIsolatedScript(kThemeColorScript, [tabId](const QVariant& result) {
        if (result.typeId() != QMetaType::QString) return;
        if (const std::optional<QColor> color = BrowserScreenRules::parseHexColor(result.toString()))
            tabThemeColor(tabId, *color);
    });
    const QWidget* context = current();
    const bool dark = KitStyle::isDark(context ? context->palette() : QApplication::palette());
    if (dark) tab->view->runIsolatedScript(kDarkSchemeScript, [](const QVariant&) {});
}

void BrowserScreen::tabLoadStarted(int tabId, const QUrl& url)
{
    BrowserTab* tab = tabById(tabId);
    if (!tab) return;
    browserViewSettings().failedThisLoad.insert(tabId, false);
    updateTabState(tabId, tab->title, url.isEmpty() ? tab->url : url.toString(), true, 0, false);
    readPageScripts(tabId);
    // A page that sets its colour a little later is read once more.
    QTimer::singleShot(kThemeColorRecheckMs, qApp, [tabId] { readPageScripts(tabId); });
}

void BrowserScreen::tabLoadStopped(int tabId, const QUrl& url)
{
    BrowserTab* tab = tabById(tabId);
    if (!tab) return;
    // A load that failed stays failed when it stops: the error page remains
    // until the next load starts.
    const bool failed = browserViewSettings().failedThisLoad.value(tabId, false);
    updateTabState(tabId, tab->title, url.isEmpty() ? tab->url : url.toString(), false, 100, failed);
    readPageScripts(tabId);
    QTimer::singleShot(kThemeColorRecheckMs, qApp, [tabId] { readPageScripts(tabId); });
}

void BrowserScreen::tabProgress(int tabId, int percent)
{
    BrowserTab* tab = tabById(tabId);
    if (!tab) return;
    updateTabState(tabId, tab->title, tab->url, percent < 100, percent, tab->hasError);
}

void BrowserScreen::tabUrlChanged(int tabId, const QUrl& url)
{
    BrowserTab* tab = tabById(tabId);
    if (!tab) return;
    updateTabState(tabId, tab->title, url.toString(), tab->isLoading, tab->progress, tab->hasError);
}

void BrowserScreen::tabTitleChanged(int tabId, const QString& title)
{
    BrowserTab* tab = tabById(tabId);
    if (!tab) return;
    updateTabState(tabId, title, tab->url, tab->isLoading, tab->progress, tab->hasError);
}

void BrowserScreen::tabLoadFailed(int tabId, const QString& description)
{
    BrowserTab* tab = tabById(tabId);
    if (!tab) return;
    browserViewSettings().failedThisLoad.insert(tabId, true);
    tab->errorDescription = description;
    if (BrowserScreen* screen = current()) screen->redraw();
    updateTabState(tabId, tab->title, tab->url, false, tab->progress, true);
}

void BrowserScreen::tabThemeColor(int tabId, const QColor& color)
{
    BrowserTab* tab = tabById(tabId);
    if (!tab) return;
    tab->themeColor = color;
    if (BrowserScreen* screen = current()) screen->redraw();
}
