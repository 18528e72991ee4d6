#pragma once

#include "features/browser/browser_web_view.h"

#include <QWebEnginePage>
#include <QWebEngineView>

// One tab's page. Every decision goes to the tab's hooks; with no hooks (the
// tab is going away) the page refuses what it is asked.
class BrowserEnginePage final : public QWebEnginePage
{
    Q_OBJECT
public:
    BrowserEnginePage(QWebEngineProfile* profile, QObject* parent);

    // Not owned; nullptr once the owner is gone.
    void setHooks(const BrowserWebView::Hooks* hooks) { m_hooks = hooks; }
    const BrowserWebView::Hooks* hooks() const { return m_hooks; }

    // The address of the last navigation this page refused, so its aborted
    // load is not taken for a failure.
    const QUrl& lastRefusedUrl() const { return m_lastRefusedUrl; }

    // Schemes the engine loads itself; a navigation to any other scheme reaches
    // this page only when the user started it (a click), never from a script.
    static bool isEngineScheme(const QString& lowerScheme);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;

private:
    const BrowserWebView::Hooks* m_hooks = nullptr;
    QUrl m_lastRefusedUrl;
};

// The tab's view: a context-menu request over a link or an image goes to the
// tab instead of the engine's own menu.
class BrowserEngineWidget final : public QWebEngineView
{
    Q_OBJECT
public:
    explicit BrowserEngineWidget(BrowserEnginePage* page);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;

private:
    BrowserEnginePage* enginePage() const;
};
