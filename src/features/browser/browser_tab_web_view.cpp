/*
 * Joins one tab to the engine's view of its page. Events come in through the hooks, pass the tab's
 * rules and leave through the screen's callbacks; the hooks do not write the load state
 * themselves, applyTabState does that when it is given what reportState sent. attach decides
 * whether a tab keeps its view or gets a new one. A callback may end with this object destroyed,
 * so code that goes on after one checks a QPointer first. User agent and mixed-content choice are
 * worked out here too, and syncSettings compares them with one process-wide record before pushing
 * them to the tabs.
 */
#include "features/browser/browser_tab_web_view.h"

#include "base/app_localizations.h"
#include "features/messages/browser_service.h"
#include "models/settings_service.h"
#include "platform/app_identity.h"
#include "ui/orvane_dialogs.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <cctype>

Q_LOGGING_CATEGORY(lcBrowserTabWebView, "BrowserTabWebView")

namespace {

// The page's theme colour, read in a script world of the program's own: the
// page's scripts see nothing of it and cannot call into the program.
const char* const kThemeColorScript = R"JS(
(function () {
  var meta = document.querySelector('meta[name="theme-color"]');
  var content = meta ? meta.getAttribute('content') : null;
  return content ? String(content) : '';
})()
)JS";

// In a dark theme, a page that does not name its colour schemes gets "dark".
const char* const kDarkSchemeScript = R"JS(
(function () {
  if (document.querySelector('meta[name="color-scheme"]')) return true;
  if (!document.head) return true;
  var meta = document.createElement('meta');
  meta.name = 'color-scheme';
  meta.content = 'dark';
  document.head.appendChild(meta);
  return true;
})()
)JS";

// The second look at the theme colour, for pages that set it a little later.
constexpr int kThemeColorRecheckMs = 600;

// Expects the scheme already in lower case; an empty scheme, as an empty URL has, is not a web
// one.
bool isWebScheme(const QString& lowerScheme)
{
    return lowerScheme == QLatin1String("http") || lowerScheme == QLatin1String("https");
}

// The address a load event gives the tab: only a web page's; another scheme
// never loads inside a tab, so its address is not the tab's.
QString tabAddressOf(const QUrl& url)
{
    return isWebScheme(url.scheme().toLower()) ? url.toString() : QString();
}

const AppLocalizations& pageTextsOf(const QWidget* widget)
{
    const AppLocalizations* l10n = widget ? AppLocalizations::of(widget) : nullptr;
    return l10n ? *l10n : AppLocalizations::forContext(widget);
}

} // namespace

BrowserWebView* BrowserTabWebView::attach(BrowserTab& tab, const BrowserTabViewInputs& inputs, QString* error)
{
    // Both tests are needed: a new tab has no view and viewGeneration -1, and a view made for
    // generation 0 no longer fits once the generation is 1.
    if (tab.view && tab.viewGeneration == tab.generation) {
        if (auto* kept = dynamic_cast<BrowserTabWebView*>(tab.view.get())) kept->setInputs(inputs);
        return tab.view.get();
    }
    BrowserWebEngine* engine = BrowserWebEngine::instance(error);
    // Returns before the tab is touched, so a failed engine load changes neither its view nor its
    // viewGeneration.
    if (!engine) return nullptr;
    // The old view goes before the new one is built; assigning alone would have both alive for a
    // moment.
    tab.view.reset();
    tab.view = std::make_unique<BrowserTabWebView>(tab, inputs, *engine);
    tab.viewGeneration = tab.generation;
    return tab.view.get();
}

// Keeps a reference to the tab, not a copy, so the tab must outlive the view. The hooks read its
// current fields through that reference.
BrowserTabWebView::BrowserTabWebView(BrowserTab& tab, BrowserTabViewInputs inputs, BrowserWebEngine& engine)
    : m_tab(tab), m_inputs(std::move(inputs))
{
    // A blank tab starts empty, without a request.
    const QUrl initial = m_tab.url == QLatin1String("about:blank") ? QUrl() : QUrl(m_tab.url);
    m_view = engine.createView(makeHooks(), m_inputs.settings, initial);
}

BrowserTabWebView::~BrowserTabWebView()
{
    // The inner view ends while this object is still whole, because its hooks capture this and
    // read m_tab and m_inputs.
    m_view.reset();
}

// The settings in inputs are left out, since syncSettings is what brings a live view up to date. A
// changed isDark has its effect at the next injectScripts, not on the page as it stands.
void BrowserTabWebView::setInputs(const BrowserTabViewInputs& inputs)
{
    m_inputs.isDark = inputs.isDark;
    m_inputs.callbacks = inputs.callbacks;
}

// The hooks capture a bare this, which holds because the view they are given to belongs to this
// object. Each screen callback is copied into a local before the call: the call may replace
// m_inputs or destroy this object, and the function being run must survive that.
BrowserWebView::Hooks BrowserTabWebView::makeHooks()
{
    Hooks hooks;
    hooks.loadStarted = [this](const QUrl& url) {
        QPointer<BrowserTabWebView> alive(this);
        const QString address = tabAddressOf(url);
        // A start clears the error flag and sets progress to 0. When the address is not a web one,
        // the tab's present URL is passed again, so it stays.
        reportState(m_tab.title, address.isEmpty() ? m_tab.url : address, true, 0, false);
        if (alive) injectScripts();
    };
    hooks.loadStopped = [this](const QUrl& url) {
        QPointer<BrowserTabWebView> alive(this);
        const QString address = tabAddressOf(url);
        reportState(m_tab.title, address.isEmpty() ? m_tab.url : address, false, 100, false);
        if (alive) injectScripts();
    };
    hooks.progress = [this](int percent) {
        // 99 percent still counts as loading, 100 does not. The error flag is passed on unchanged,
        // so progress alone cannot clear it.
        reportState(m_tab.title, m_tab.url, percent < 100, percent, m_tab.hasError);
    };
    hooks.urlChanged = [this](const QUrl& url) {
        // An address outside the web arrives here as an empty string, which applyTabState takes as
        // no change of URL.
        reportState(m_tab.title, tabAddressOf(url), m_tab.isLoading, m_tab.progress, m_tab.hasError);
    };
    hooks.titleChanged = [this](const QString& title) {
        reportState(title, m_tab.url, m_tab.isLoading, m_tab.progress, m_tab.hasError);
    };
    hooks.mainFrameLoadError = [this](const QString& description) {
        QPointer<BrowserTabWebView> alive(this);
        // The description goes out before the error flag, so the receiver has the text by the time
        // the flag asks for a redraw.
        if (const auto callback = m_inputs.callbacks.onErrorDescription) callback(description);
        if (!alive) return;
        reportState(m_tab.title, m_tab.url, false, m_tab.progress, true);
    };
    hooks.renderProcessGone = [this] {
        if (const auto callback = m_inputs.callbacks.onRenderProcessGone) callback();
    };
    hooks.contextHit = [this](HitType type, const QString& extra) {
        if (type == HitType::none || extra.isEmpty()) return;
        if (const auto callback = m_inputs.callbacks.onLongPressHit) callback(type, extra);
    };
    hooks.navigationRequested = [this](const QUrl& url, bool isMainFrame, bool userInitiated) {
        return followNavigation(url, isMainFrame, userInitiated);
    };
    hooks.newWindowRequested = [this](const QUrl& url) {
        const QString address = url.toString();
        if (address.isEmpty()) return;
        if (const auto callback = m_inputs.callbacks.onOpenInNewTab) callback(address);
    };
    hooks.downloadRequested = [this](const QUrl& url) {
        if (!isWebScheme(url.scheme().toLower())) return;
        if (const auto callback = m_inputs.callbacks.onDownloadRequest) callback(url);
    };
    hooks.alert = [this](const QString& message) { showAlert(message); };
    hooks.confirm = [this](const QString& message) { return showConfirm(message); };
    hooks.findResult = [this](int activeMatch, int matches, bool done) {
        // Answers go to the callback stored in the tab, not to one in m_inputs, so a rebuilt view
        // reports to the same place.
        if (m_tab.onFindResult) m_tab.onFindResult(activeMatch, matches, done);
    };
    return hooks;
}

// Depends on its arguments alone and starts from a decision that refuses everything; each branch
// grants at most one outcome. A mailto link clicked in the main frame ends in openExternal unless
// isRefusedScheme rejects it, while the same address requested by a script or a frame ends with
// nothing granted.
BrowserTabWebView::NavigationDecision BrowserTabWebView::decideNavigation(const QUrl& url, bool isMainFrame,
                                                                          bool userInitiated)
{
    NavigationDecision decision;
    const QString scheme = url.scheme().toLower();
    if (isWebScheme(scheme)) {
        decision.loadInside = true;
        return decision;
    }
    if (!isMainFrame) {
        // Documents a frame makes of its own; a frame never hands anything to the system.
        const QString address = url.toString();
        decision.loadInside = address == QLatin1String("about:blank") || address == QLatin1String("about:srcdoc") ||
                              scheme == QLatin1String("data");
        return decision;
    }
    if (scheme == QLatin1String("intent")) {
        const std::optional<QString> fallback = BrowserService::intentFallbackUrl(url.toString());
        // Without a fallback the target is an empty URL and fails the web test below. The intent
        // address then falls through to the same check for a user's click as other schemes.
        const QUrl target = fallback ? QUrl(*fallback) : QUrl();
        // Only a web page loads in its place: another scheme here would skip the confirmation.
        if (isWebScheme(target.scheme().toLower())) {
            decision.loadInstead = target;
            return decision;
        }
    }
    // Schemes that run code or read local files never leave; the screen confirms the rest.
    if (userInitiated && !url.isEmpty() && !BrowserService::isRefusedScheme(scheme)) decision.openExternal = url;
    return decision;
}

bool BrowserTabWebView::followNavigation(const QUrl& url, bool isMainFrame, bool userInitiated)
{
    const NavigationDecision decision = decideNavigation(url, isMainFrame, userInitiated);
    // The engine waits for the answer: what is loaded or opened instead happens after it.
    QPointer<BrowserTabWebView> self(this);
    if (decision.loadInstead) {
        const QUrl target = *decision.loadInstead;
        // A zero timer runs once control is back in the event loop. By then the view may be gone,
        // hence the guard in both branches.
        QTimer::singleShot(0, this, [self, target] {
            if (self) self->load(target);
        });
    } else if (decision.openExternal) {
        const QUrl target = *decision.openExternal;
        QTimer::singleShot(0, this, [self, target] {
            if (const auto callback = self ? self->m_inputs.callbacks.onOpenExternal : nullptr) callback(target);
        });
    }
    // False for both deferred cases, so the original navigation is dropped and only its
    // replacement goes ahead.
    return decision.loadInside;
}

// Sends a full snapshot each time: a hook passes the tab's current values for whatever its event
// did not change. Nothing is stored here.
void BrowserTabWebView::reportState(const std::optional<QString>& title, const QString& url, bool isLoading,
                                    int progress, bool hasError)
{
    if (const auto callback = m_inputs.callbacks.onStateChanged) callback(title, url, isLoading, progress, hasError);
}

// Runs at the start and at the stop of a load, as the head may not exist yet at the start. Each
// run asks for the colour twice, now and after 600 ms, so one load can ask four times. Repeating
// the dark script adds no second tag, because it returns early once a color-scheme tag is there.
void BrowserTabWebView::injectScripts()
{
    reportThemeColor();
    QPointer<BrowserTabWebView> self(this);
    QTimer::singleShot(kThemeColorRecheckMs, this, [self] {
        if (self) self->reportThemeColor();
    });
    if (!m_inputs.isDark) return;
    m_view->runIsolatedScript(QString::fromUtf8(kDarkSchemeScript), [](const QVariant& result) {
        // The script returns true on each of its paths, so an empty result means that it did not
        // run to its end.
        if (!result.isValid() || result.isNull()) qCCritical(lcBrowserTabWebView) << "Failed to inject browser scripts";
    });
}

void BrowserTabWebView::reportThemeColor()
{
    QPointer<BrowserTabWebView> self(this);
    m_view->runIsolatedScript(QString::fromUtf8(kThemeColorScript), [self](const QVariant& result) {
        if (!self) return;
        // A page without a theme colour still gives a string, an empty one, which parses to no
        // colour and calls nobody. Another type means the script itself failed.
        if (result.typeId() != QMetaType::QString) {
            qCCritical(lcBrowserTabWebView) << "Failed to inject browser scripts";
            return;
        }
        const std::optional<QColor> color = parseHexColor(result.toString().trimmed());
        if (const auto callback = color ? self->m_inputs.callbacks.onThemeColor : nullptr) callback(*color);
    });
}

void BrowserTabWebView::showAlert(const QString& message)
{
    QWidget* context = m_view->widget();
    const AppLocalizations& l10n = pageTextsOf(context);
    OrvaneDialogOptions<bool> options;
    // waitFor runs a nested event loop until the dialog closes, so other events can be handled
    // meanwhile. Nothing after it touches this object; showConfirm keeps to the same by using only
    // its local answer.
    options.actions = {OrvaneDialogAction<bool>{l10n.browserPageConfirm(), true, false, false}};
    // The page waits for its answer; closing by the button or by dismissal both confirm.
    QCoro::waitFor(showOrvaneInfoDialog<bool>(context, message, std::nullopt, std::move(options)));
}

bool BrowserTabWebView::showConfirm(const QString& message)
{
    QWidget* context = m_view->widget();
    const AppLocalizations& l10n = pageTextsOf(context);
    OrvaneDialogOptions<bool> options;
    options.actions = {OrvaneDialogAction<bool>{l10n.browserPageCancel(), false, false, false},
                       OrvaneDialogAction<bool>{l10n.browserPageConfirm(), true, true, false}};
    const std::optional<bool> answer =
        QCoro::waitFor(showOrvaneInfoDialog<bool>(context, message, std::nullopt, std::move(options)));
    // A dismissal counts as cancel.
    return answer.value_or(false);
}

// The value is trimmed first, so a setting of spaces alone counts as not set and gives the
// default.
QString BrowserTabWebView::resolveUserAgent()
{
    const QString chosen =
        SettingsService::instance().getValue<QString>(QStringLiteral("browserUserAgent"), QString()).trimmed();
    return chosen.isEmpty() ? buildDefaultUserAgent() : chosen;
}

QString BrowserTabWebView::buildDefaultUserAgent()
{
    static std::optional<QString> cache;
    // A failed build is cached as well, as an empty string inside a filled optional, so it is
    // logged once and not tried again in this process.
    if (cache) return *cache;
    QString error;
    BrowserWebEngine* engine = BrowserWebEngine::instance(&error);
    const QString version = AppIdentity::buildVersion();
    QString engineAgent = engine ? engine->defaultUserAgent() : QString();
    if (engineAgent.isEmpty() || version.isEmpty()) {
        // An engine that failed to load has already put its reason in error; the general text is
        // for an engine that loaded but lacks a user agent, or for a missing version.
        if (error.isEmpty()) error = engine ? QStringLiteral("no version or engine user agent") : error;
        qCCritical(lcBrowserTabWebView).noquote() << "Failed to build custom user agent" << error;
        cache = QString();
        return *cache;
    }
    // Takes out the mark an Android WebView puts in its user agent: "(X; wv)" becomes "(X)". An
    // agent without it stays as it is.
    engineAgent.replace(QStringLiteral("; wv)"), QStringLiteral(")"));
    cache = engineAgent + QStringLiteral(" Orvane/") + version;
    return *cache;
}

namespace {

// The one record of what was last pushed, created on first use. It is returned by reference so
// that syncSettings can write to it, while appliedSettings hands out a copy.
std::optional<BrowserWebView::Settings>& appliedBrowserSettings()
{
    static std::optional<BrowserWebView::Settings> applied;
    return applied;
}

} // namespace

std::optional<BrowserWebView::Settings> BrowserTabWebView::appliedSettings()
{
    return appliedBrowserSettings();
}

bool BrowserTabWebView::syncSettings(BrowserSession& session)
{
    BrowserWebView::Settings wanted;
    wanted.userAgent = resolveUserAgent();
    wanted.allowMixedContent = isMixedContentAllowed();
    std::optional<BrowserWebView::Settings>& applied = appliedBrowserSettings();
    // Fields are compared one by one, so a field added to Settings needs its own test here, or a
    // change to it alone would not be pushed.
    if (applied && applied->userAgent == wanted.userAgent && applied->allowMixedContent == wanted.allowMixedContent)
        return false;
    // Recorded even if no tab has a view yet: such tabs are skipped below and take the settings
    // from their inputs when attach builds them.
    applied = wanted;
    for (BrowserTab* tab : session.tabs()) {
        if (!tab->view) continue;
        tab->view->applySettings(wanted);
        tab->view->reload();
    }
    return true;
}

// Only the exact text "allow" permits it; a missing or unknown value blocks.
bool BrowserTabWebView::isMixedContentAllowed()
{
    return SettingsService::instance().getValue<QString>(QStringLiteral("browserMixedContent"),
                                                         QStringLiteral("block")) == QLatin1String("allow");
}

// "#336699" becomes "FF336699" and gives alpha 255 with 51, 102, 153; "#80336699" gives alpha 128.
// The short form "#fff" and names such as "red" fail the length test.
std::optional<QColor> BrowserTabWebView::parseHexColor(const QString& text)
{
    QString hex = text;
    hex.remove(u'#');
    if (hex.size() == 6) hex.prepend(QStringLiteral("FF"));
    if (hex.size() != 8) return std::nullopt;
    for (const QChar c : hex) {
        // The range test comes first because isxdigit is defined only for values that fit an
        // unsigned char. Checking each digit also keeps out signs and spaces that the number parse
        // could accept.
        if (c.unicode() > 0x7f || !std::isxdigit(c.unicode())) return std::nullopt;
    }
    bool ok = false;
    const uint value = hex.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    // fromRgba keeps the alpha byte, which the plain QColor constructor from a QRgb ignores.
    return QColor::fromRgba(static_cast<QRgb>(value));
}

BrowserTabStateChange BrowserTabWebView::applyTabState(BrowserTab& tab, const std::optional<QString>& title,
                                                       const QString& url, bool isLoading, int progress, bool hasError)
{
    BrowserTabStateChange change;
    // Stored before the early return, so a step from 40 to 60 percent is kept although it asks for
    // no redraw. A value of 130 is held at 100.
    tab.progress = qBound(0, progress, 100);
    const bool titleChanged = title && title != tab.title;
    const bool urlChanged = !url.isEmpty() && url != tab.url;
    if (!titleChanged && !urlChanged && isLoading == tab.isLoading && hasError == tab.hasError) return change;

    change.redraw = true;
    // The title goes in before the address is handled, because visitTitle reads tab.title. A
    // missing title means not known and leaves the old one.
    if (title) tab.title = title;
    if (urlChanged) {
        tab.url = url;
        change.urlChanged = true;
        // The title known now: the given one, else the tab's, else the address.
        change.visitTitle = tab.title.value_or(url);
    }
    tab.isLoading = isLoading;
    tab.hasError = hasError;
    // A new load drops the old message. An error report comes with isLoading false, so it leaves
    // the description alone.
    if (isLoading) tab.errorDescription.reset();
    return change;
}
