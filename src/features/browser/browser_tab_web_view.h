#pragma once

#include "features/browser/browser_session.h"
#include "features/browser/browser_web_view.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// What the browser screen does with the events of a tab's web view. Each
// callback that changes the screen checks first that the screen is still shown.
struct BrowserTabViewCallbacks {
    // The tab's new load state; the screen applies it with applyTabState.
    std::function<void(const std::optional<QString>& title, const QString& url, bool isLoading, int progress,
                       bool hasError)>
        onStateChanged;
    std::function<void(const QColor& color)> onThemeColor;
    // A context-menu request over a link or an image; extra is its URL.
    std::function<void(BrowserWebView::HitType type, const QString& extra)> onLongPressHit;
    std::function<void()> onRenderProcessGone;
    std::function<void(const QString& description)> onErrorDescription;
    // The user clicked a link of another scheme in the page itself: the screen
    // confirms it before the system opens it.
    std::function<void(const QUrl& url)> onOpenExternal;
    // An http or https download the page started (the engine saved nothing).
    std::function<void(const QUrl& url)> onDownloadRequest;
    std::function<void(const QString& url)> onOpenInNewTab;
};

// What the screen gives a tab's view each time it builds it.
struct BrowserTabViewInputs {
    bool isDark = false;
    // Only for a view made now; a settings sync changes a live one through applySettings.
    BrowserWebView::Settings settings;
    BrowserTabViewCallbacks callbacks;
};

// The result of one state update of a tab (applyTabState).
struct BrowserTabStateChange {
    // The title, address, loading or error flag changed: the screen redraws.
    bool redraw = false;
    // The address changed: the screen refreshes its bookmark flag and, unless
    // the address is "about:blank", records a visit with visitTitle.
    bool urlChanged = false;
    QString visitTitle;
};

// One tab's web view as the browser uses it: the engine's view with the tab's
// rules on top (which navigations stay inside, new windows, downloads, page
// dialogs, the page's theme colour). It belongs to the tab (BrowserTab::view).
class BrowserTabWebView final : public QObject, public BrowserWebView
{
    Q_OBJECT
public:
    // The tab's view: made the first time and again after a recycle (a new
    // generation); a view kept alive takes the new inputs. nullptr with the
    // reason in error when the engine cannot be loaded.
    static BrowserWebView* attach(BrowserTab& tab, const BrowserTabViewInputs& inputs, QString* error);

    BrowserTabWebView(BrowserTab& tab, BrowserTabViewInputs inputs, BrowserWebEngine& engine);
    ~BrowserTabWebView() override;

    void setInputs(const BrowserTabViewInputs& inputs);

    QWidget* widget() const override { return m_view->widget(); }
    QUrl url() const override { return m_view->url(); }
    QString title() const override { return m_view->title(); }
    void load(const QUrl& url) override { m_view->load(url); }
    void reload() override { m_view->reload(); }
    void stop() override { m_view->stop(); }
    void back() override { m_view->back(); }
    void forward() override { m_view->forward(); }
    bool canGoBack() const override { return m_view->canGoBack(); }
    bool canGoForward() const override { return m_view->canGoForward(); }
    void runIsolatedScript(const QString& script, std::function<void(const QVariant& result)> done) override
    {
        m_view->runIsolatedScript(script, std::move(done));
    }
    void applySettings(const Settings& settings) override { m_view->applySettings(settings); }
    void findText(const QString& text, bool backward) override { m_view->findText(text, backward); }
    qint64 renderProcessId() const override { return m_view->renderProcessId(); }

    // The navigation rule. Web pages load inside; another scheme never does:
    // an intent link with a web fallback loads the fallback instead, and the
    // user's own click in the main frame goes to the screen for confirmation.
    // Frames may also hold blank, srcdoc and data documents.
    struct NavigationDecision {
        bool loadInside = false;
        std::optional<QUrl> loadInstead;  // in the same view
        std::optional<QUrl> openExternal; // through the screen's confirmation
    };
    static NavigationDecision decideNavigation(const QUrl& url, bool isMainFrame, bool userInitiated);

    // The settings browserUserAgent and browserMixedContent as the tabs use them.
    static QString resolveUserAgent();
    // The engine's own user agent with " Orvane/<version>", built once per
    // process; empty (the engine's default) when it cannot be built.
    static QString buildDefaultUserAgent();
    static bool isMixedContentAllowed();
    // The settings last pushed to the tabs; none before the first sync of the process.
    static std::optional<BrowserWebView::Settings> appliedSettings();
    // Run each time the browser screen opens: when the user agent or the
    // mixed-content choice differs from the last push (the first time always),
    // every tab with a view takes the new settings and reloads once. True when
    // something was pushed.
    static bool syncSettings(BrowserSession& session);

    // "#RRGGBB" (opaque) or "#AARRGGBB" (alpha first); anything else is no colour.
    static std::optional<QColor> parseHexColor(const QString& text);

    // The screen's part of a state update: the progress always, the title,
    // address and flags only when one of them changed.
    static BrowserTabStateChange applyTabState(BrowserTab& tab, const std::optional<QString>& title, const QString& url,
                                               bool isLoading, int progress, bool hasError);

private:
    Hooks makeHooks();
    bool followNavigation(const QUrl& url, bool isMainFrame, bool userInitiated);
    void reportState(const std::optional<QString>& title, const QString& url, bool isLoading, int progress,
                     bool hasError);
    void injectScripts();
    void reportThemeColor();
    void showAlert(const QString& message);
    bool showConfirm(const QString& message);

    BrowserTab& m_tab;
    BrowserTabViewInputs m_inputs;
    std::unique_ptr<BrowserWebView> m_view;
};
