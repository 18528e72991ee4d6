// The in-app browser's engine on QtWebEngine, built as its own library and
// opened by BrowserWebEngine::instance the first time a tab needs a page.
#include "features/browser/browser_web_view.h"
#include "features/browser/webengine/browser_engine_page.h"
#include "platform/shared_gl_context.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QPointer>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFindTextResult>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

#include <memory>

namespace {

// Chromium's code for a load that was cancelled (stopped, or refused by the tab).
constexpr int kAbortedLoadCode = -3;
// How long a cookie delete waits for the store to report the cookies gone.
constexpr int kCookieRemovalLimitMs = 5000;

// Notes the host of every request the pages make, with its time: the hosts
// outside the history (frames, pictures, redirects) set cookies as well.
class ContactedHosts final : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString host = info.requestUrl().host().toLower();
        if (!host.isEmpty()) m_lastContact.insert(host, QDateTime::currentDateTimeUtc());
    }

    QStringList since(const QDateTime& since) const
    {
        QStringList hosts;
        for (auto it = m_lastContact.cbegin(); it != m_lastContact.cend(); ++it) {
            if (it.value() >= since) hosts << it.key();
        }
        hosts.sort();
        return hosts;
    }

private:
    QHash<QString, QDateTime> m_lastContact;
};

// True when a page of host can see a cookie of domain: the same domain, a
// subdomain of the host, or a domain above it.
bool cookieOfHost(const QNetworkCookie& cookie, const QString& host)
{
    QString domain = cookie.domain().toLower();
    if (domain.startsWith(u'.')) domain.remove(0, 1);
    if (domain.isEmpty()) return false;
    return domain == host || domain.endsWith(u'.' + host) || host.endsWith(u'.' + domain);
}

void applyPageSettings(QWebEngineSettings* settings, const BrowserWebView::Settings& wanted)
{
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    // Scripts may ask for windows: every request reaches the tab, which opens a tab of its own.
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, wanted.allowMixedContent);
    // Another scheme reaches the tab's navigation decision only from the user's
    // own click, and the page never opens it itself (BrowserEnginePage).
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
}

class QtBrowserWebEngine;

class QtBrowserWebView final : public BrowserWebView
{
public:
    QtBrowserWebView(QtBrowserWebEngine& engine, QWebEngineProfile* profile, Hooks hooks, const Settings& settings,
                     const QUrl& initialUrl);
    ~QtBrowserWebView() override;

    QWidget* widget() const override { return m_widget.data(); }
    QUrl url() const override { return m_page ? m_page->url() : QUrl(); }
    QString title() const override { return m_page ? m_page->title() : QString(); }

    void load(const QUrl& url) override
    {
        if (m_page) m_page->load(url);
    }
    void reload() override
    {
        if (m_page) m_page->triggerAction(QWebEnginePage::Reload);
    }
    void stop() override
    {
        if (m_page) m_page->triggerAction(QWebEnginePage::Stop);
    }
    void back() override
    {
        if (m_page) m_page->triggerAction(QWebEnginePage::Back);
    }
    void forward() override
    {
        if (m_page) m_page->triggerAction(QWebEnginePage::Forward);
    }
    bool canGoBack() const override { return m_page && m_page->action(QWebEnginePage::Back)->isEnabled(); }
    bool canGoForward() const override { return m_page && m_page->action(QWebEnginePage::Forward)->isEnabled(); }

    void runIsolatedScript(const QString& script, std::function<void(const QVariant& result)> done) override
    {
        if (!m_page) {
            if (done) done(QVariant());
            return;
        }
        QPointer<QObject> alive = m_guard.get();
        m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                              [alive, done = std::move(done)](const QVariant& result) {
                                  if (alive && done) done(result);
                              });
    }
    void applySettings(const Settings& settings) override;
    void findText(const QString& text, bool backward) override
    {
        if (!m_page) return;
        m_page->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags());
    }
    qint64 renderProcessId() const override { return m_page ? m_page->renderProcessPid() : 0; }

private:
    void connectPage();
    void onLoadingChanged(const QWebEngineLoadingInfo& info);

    QtBrowserWebEngine& m_engine;
    Hooks m_hooks;
    // The context of every connection to the page: gone with this object, so
    // no event reaches a view that has ended.
    std::unique_ptr<QObject> m_guard = std::make_unique<QObject>();
    QPointer<BrowserEngineWidget> m_widget;
    QPointer<BrowserEnginePage> m_page;
};

class QtBrowserWebEngine final : public BrowserWebEngine
{
public:
    explicit QtBrowserWebEngine(const QString& dataFolder)
    {
        const QString home = QDir(dataFolder).filePath(QStringLiteral("browser"));
        m_profile = new QWebEngineProfile(QStringLiteral("browser"), QCoreApplication::instance());
        m_profile->setPersistentStoragePath(home);
        m_profile->setCachePath(QDir(home).filePath(QStringLiteral("cache")));
        m_profile->setSpellCheckEnabled(false);
        m_defaultUserAgent = m_profile->httpUserAgent();
        applyPageSettings(m_profile->settings(), BrowserWebView::Settings());

        QObject::connect(m_profile, &QWebEngineProfile::downloadRequested, m_profile,
                         [](QWebEngineDownloadRequest* download) {
                             // Nothing is saved by the engine: the tab offers the file to the user instead.
                             const QUrl url = download->url();
                             auto* page = qobject_cast<BrowserEnginePage*>(download->page());
                             download->cancel();
                             const BrowserWebView::Hooks* hooks = page ? page->hooks() : nullptr;
                             if (hooks && hooks->downloadRequested) hooks->downloadRequested(url);
                         });

        // A copy of the store's cookies, for deleting those of one host.
        QWebEngineCookieStore* store = m_profile->cookieStore();
        QObject::connect(store, &QWebEngineCookieStore::cookieAdded, m_profile, [this](const QNetworkCookie& cookie) {
            m_cookies.removeIf([&](const QNetworkCookie& known) { return known.hasSameIdentifier(cookie); });
            m_cookies.append(cookie);
        });
        QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, m_profile, [this](const QNetworkCookie& cookie) {
            m_cookies.removeIf([&](const QNetworkCookie& known) { return known.hasSameIdentifier(cookie); });
        });
        store->loadAllCookies();
        m_contacted = new ContactedHosts(m_profile);
        m_profile->setUrlRequestInterceptor(m_contacted);
    }

    std::unique_ptr<BrowserWebView> createView(BrowserWebView::Hooks hooks, const BrowserWebView::Settings& settings,
                                               const QUrl& initialUrl) override
    {
        return std::make_unique<QtBrowserWebView>(*this, m_profile, std::move(hooks), settings, initialUrl);
    }

    QString defaultUserAgent() const override { return m_defaultUserAgent; }

    // The user agent belongs to the profile: every tab shares the last one set.
    void setUserAgent(const QString& userAgent)
    {
        if (!m_profile) return;
        const QString wanted = userAgent.isEmpty() ? m_defaultUserAgent : userAgent;
        if (m_profile->httpUserAgent() != wanted) m_profile->setHttpUserAgent(wanted);
    }

    void deleteAllCookies(std::function<void(bool ok)> done) override
    {
        if (!m_profile) {
            if (done) done(false);
            return;
        }
        const QList<QNetworkCookie> known = m_cookies;
        awaitRemoval(known, std::move(done));
        m_profile->cookieStore()->deleteAllCookies();
    }

    void deleteCookiesOfHost(const QString& host, std::function<void(bool ok)> done) override
    {
        const QString wanted = host.trimmed().toLower();
        if (!m_profile || wanted.isEmpty()) {
            if (done) done(false);
            return;
        }
        QWebEngineCookieStore* store = m_profile->cookieStore();
        QList<QNetworkCookie> targets;
        for (const QNetworkCookie& cookie : std::as_const(m_cookies)) {
            if (cookieOfHost(cookie, wanted)) targets << cookie;
        }
        awaitRemoval(targets, std::move(done));
        for (const QNetworkCookie& cookie : std::as_const(targets))
            store->deleteCookie(cookie);
    }

    void clearHttpCache(std::function<void(bool ok)> done) override
    {
        if (m_profile) m_profile->clearHttpCache();
        if (done) done(m_profile != nullptr);
    }

    QStringList hostsContactedSince(const QDateTime& since) const override
    {
        return m_contacted ? m_contacted->since(since) : QStringList();
    }

private:
    // Answers done(true) once the store reported every target removed, and
    // done(false) when some are still there after the limit.
    void awaitRemoval(const QList<QNetworkCookie>& targets, std::function<void(bool ok)> done)
    {
        if (targets.isEmpty()) {
            if (done) done(true);
            return;
        }
        struct Waiting {
            QList<QNetworkCookie> left;
            std::function<void(bool)> done;
            QMetaObject::Connection removals;
        };
        auto waiting = std::make_shared<Waiting>();
        waiting->left = targets;
        waiting->done = std::move(done);
        const auto finish = [](const std::shared_ptr<Waiting>& state, bool ok) {
            QObject::disconnect(state->removals);
            std::function<void(bool)> answer = std::exchange(state->done, nullptr);
            if (answer) answer(ok);
        };
        waiting->removals = QObject::connect(
            m_profile->cookieStore(), &QWebEngineCookieStore::cookieRemoved, m_profile,
            [weak = std::weak_ptr<Waiting>(waiting), finish](const QNetworkCookie& cookie) {
                const std::shared_ptr<Waiting> state = weak.lock();
                if (!state) return;
                state->left.removeIf([&](const QNetworkCookie& left) { return left.hasSameIdentifier(cookie); });
                if (state->left.isEmpty()) finish(state, true);
            });
        // The timer holds the wait until the limit; the answer comes once.
        QTimer::singleShot(kCookieRemovalLimitMs, m_profile, [waiting, finish] { finish(waiting, false); });
    }

    QPointer<QWebEngineProfile> m_profile;
    QString m_defaultUserAgent;
    QList<QNetworkCookie> m_cookies;
    QPointer<ContactedHosts> m_contacted;
};

QtBrowserWebView::QtBrowserWebView(QtBrowserWebEngine& engine, QWebEngineProfile* profile, Hooks hooks,
                                   const Settings& settings, const QUrl& initialUrl)
    : m_engine(engine), m_hooks(std::move(hooks))
{
    auto* page = new BrowserEnginePage(profile, nullptr);
    page->setHooks(&m_hooks);
    m_page = page;
    m_widget = new BrowserEngineWidget(page);
    // The page lives and ends with its view.
    page->setParent(m_widget);
    applySettings(settings);
    connectPage();
    if (!initialUrl.isEmpty() && initialUrl != QUrl(QStringLiteral("about:blank"))) m_page->load(initialUrl);
}

QtBrowserWebView::~QtBrowserWebView()
{
    if (m_page) {
        m_page->setHooks(nullptr);
        m_page->triggerAction(QWebEnginePage::Stop);
    }
    m_guard.reset();
    if (m_widget) {
        // Possibly inside one of the page's own signals: the view and its page end later.
        m_widget->hide();
        m_widget->deleteLater();
    }
}

void QtBrowserWebView::applySettings(const Settings& settings)
{
    m_engine.setUserAgent(settings.userAgent);
    if (m_page) applyPageSettings(m_page->settings(), settings);
}

void QtBrowserWebView::connectPage()
{
    QObject* guard = m_guard.get();
    BrowserEnginePage* page = m_page.data();
    QObject::connect(page, &QWebEnginePage::loadingChanged, guard,
                     [this](const QWebEngineLoadingInfo& info) { onLoadingChanged(info); });
    QObject::connect(page, &QWebEnginePage::loadProgress, guard, [this](int percent) {
        if (m_hooks.progress) m_hooks.progress(qBound(0, percent, 100));
    });
    QObject::connect(page, &QWebEnginePage::urlChanged, guard, [this](const QUrl& url) {
        if (m_hooks.urlChanged) m_hooks.urlChanged(url);
    });
    QObject::connect(page, &QWebEnginePage::titleChanged, guard, [this](const QString& title) {
        if (m_hooks.titleChanged) m_hooks.titleChanged(title);
    });
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, guard,
                     [this](QWebEnginePage::RenderProcessTerminationStatus, int) {
                         if (m_hooks.renderProcessGone) m_hooks.renderProcessGone();
                     });
    QObject::connect(page, &QWebEnginePage::newWindowRequested, guard, [this](QWebEngineNewWindowRequest& request) {
        // Never opened here (no openIn): the tab decides what to do with the address.
        const QUrl url = request.requestedUrl();
        if (m_hooks.newWindowRequested) m_hooks.newWindowRequested(url);
    });
    QObject::connect(page, &QWebEnginePage::findTextFinished, guard, [this](const QWebEngineFindTextResult& result) {
        if (m_hooks.findResult) m_hooks.findResult(result.activeMatch(), result.numberOfMatches(), true);
    });
}

void QtBrowserWebView::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    // The engine's own error page is not a load of the tab's; a failure comes
    // with it, and is the tab's.
    if (info.isErrorPage() && info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
    const QUrl url = info.url();
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        if (m_hooks.loadStarted) m_hooks.loadStarted(url);
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        if (m_hooks.loadStopped) m_hooks.loadStopped(url);
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus: {
        // A cancelled load (stopped, or refused by the tab) and another
        // scheme's hand-off are no failure of the page shown.
        const bool refused = !m_page || url == m_page->lastRefusedUrl() ||
                             !BrowserEnginePage::isEngineScheme(url.scheme().toLower()) ||
                             info.errorCode() == kAbortedLoadCode;
        const QString description = info.errorString();
        QPointer<QObject> alive = m_guard.get();
        // The stop first: the error that follows stays shown until the next load.
        if (m_hooks.loadStopped) m_hooks.loadStopped(url);
        if (!alive || refused) return;
        if (m_hooks.mainFrameLoadError) m_hooks.mainFrameLoadError(description);
        return;
    }
    }
}

} // namespace

extern "C" Q_DECL_EXPORT BrowserWebEngine* orvane_browser_web_engine_create(const char* dataFolder)
{
    ensureSharedOpenGlContext();
    return new QtBrowserWebEngine(QString::fromUtf8(dataFolder ? dataFolder : ""));
}
