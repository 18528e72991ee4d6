#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class QWidget;

// One tab's embedded web page and its view. QtWebEngine is large and only the
// in-app browser needs it, so the engine lives in a library of its own
// (liborvane_webbrowser.so in the data folder beside the application module,
// like the sign-in's browser), opened the first time a tab is made. Everything
// above this interface (tabs, the screen, its actions) is ordinary program code.
//
// All calls and hooks run on the UI thread. A hook left empty ignores its event.
class BrowserWebView
{
public:
    // The settings a view is made with and that a settings sync replaces.
    struct Settings {
        QString userAgent;              // empty: the engine's own default
        bool allowMixedContent = false; // http content inside https pages
    };

    // What a context-menu request (the desktop's long press) hit.
    enum class HitType { none, link, image, imageInLink };

    struct Hooks {
        std::function<void(const QUrl& url)> loadStarted;
        // Also after a failed load, before mainFrameLoadError: the error stays the last word.
        std::function<void(const QUrl& url)> loadStopped;
        std::function<void(int percent)> progress; // 0..100
        // The page's address changed, also without a load (history.pushState, fragments).
        std::function<void(const QUrl& url)> urlChanged;
        std::function<void(const QString& title)> titleChanged;
        // The main frame failed to load; subframe errors are never reported.
        std::function<void(const QString& description)> mainFrameLoadError;
        std::function<void()> renderProcessGone;
        // A context-menu request over a link or an image; extra is its URL.
        std::function<void(HitType type, const QString& extra)> contextHit;
        // Every navigation about to start; answer true to let it load inside.
        // userInitiated: a click or typed address, not a script or a redirect.
        // A scheme the engine does not load itself is asked about only for the
        // user's own click, and never opened by the engine, whatever the answer.
        std::function<bool(const QUrl& url, bool isMainFrame, bool userInitiated)> navigationRequested;
        // A page asked for a new window; the engine never opens one itself.
        std::function<void(const QUrl& url)> newWindowRequested;
        // A page started a download; the engine has already cancelled it.
        std::function<void(const QUrl& url)> downloadRequested;
        // The page's alert and confirm: the program shows the one dialog and answers.
        std::function<void(const QString& message)> alert;
        std::function<bool(const QString& message)> confirm;
        // A find request's answer: the 1-based active match (0 when none), the
        // number of matches, and whether counting is done.
        std::function<void(int activeMatch, int matches, bool done)> findResult;
    };

    virtual ~BrowserWebView() = default;

    // The view, reparentable: the screen adopts it while shown and lets it go
    // when it closes; page, scroll position and history stay with this object.
    virtual QWidget* widget() const = 0;
    virtual QUrl url() const = 0;
    virtual QString title() const = 0;

    virtual void load(const QUrl& url) = 0;
    virtual void reload() = 0;
    virtual void stop() = 0;
    virtual void back() = 0;
    virtual void forward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;

    // Runs a script in a world of its own, apart from the page's scripts: the
    // page cannot reach anything defined there. done gets the script's value.
    virtual void runIsolatedScript(const QString& script, std::function<void(const QVariant& result)> done) = 0;
    virtual void applySettings(const Settings& settings) = 0;
    // Finds text in the page (empty text clears the highlight); the answer
    // comes through Hooks::findResult.
    virtual void findText(const QString& text, bool backward) = 0;
    // The page's render process id, 0 when none (tests end it to see the crash page).
    virtual qint64 renderProcessId() const = 0;
};

// The engine of every tab: one persistent profile (cookies, cache) kept under
// the application-data folder, shared by all views.
class BrowserWebEngine
{
public:
    virtual ~BrowserWebEngine() = default;

    // Loads the library on the first call; nullptr with the reason in error when
    // it cannot be loaded. The engine lives until the process ends.
    static BrowserWebEngine* instance(QString* error);

    // A new view; it starts empty when initialUrl is empty or "about:blank".
    virtual std::unique_ptr<BrowserWebView>
    createView(BrowserWebView::Hooks hooks, const BrowserWebView::Settings& settings, const QUrl& initialUrl) = 0;
    // The engine's own user agent.
    virtual QString defaultUserAgent() const = 0;

    // Cookie and cache maintenance; done(ok) reports whether it worked: a
    // cookie delete answers true only once the store has let go of them all.
    virtual void deleteAllCookies(std::function<void(bool ok)> done) = 0;
    // Every cookie the host can see: its domain is the host, one of its
    // subdomains or a domain above it.
    virtual void deleteCookiesOfHost(const QString& host, std::function<void(bool ok)> done) = 0;
    virtual void clearHttpCache(std::function<void(bool ok)> done) = 0;
    // The hosts the pages asked anything of (a page, a frame, a picture, a
    // redirect) at or after since, in this run: they set cookies too, whether
    // or not they are in the history.
    virtual QStringList hostsContactedSince(const QDateTime& since) const = 0;
};

// The library's one entry point.
extern "C" {
using OrvaneBrowserWebEngineFactory = BrowserWebEngine* (*)(const char* dataFolder);
}
#define ORVANE_BROWSER_WEB_ENGINE_FACTORY "orvane_browser_web_engine_create"
