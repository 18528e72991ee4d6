#include "features/browser/webengine/browser_engine_page.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEngineContextMenuRequest>

BrowserEnginePage::BrowserEnginePage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

bool BrowserEnginePage::isEngineScheme(const QString& lowerScheme)
{
    static const QStringList engineSchemes{
        QStringLiteral("http"),        QStringLiteral("https"),      QStringLiteral("about"),
        QStringLiteral("blob"),        QStringLiteral("chrome"),     QStringLiteral("chrome-error"),
        QStringLiteral("data"),        QStringLiteral("devtools"),   QStringLiteral("file"),
        QStringLiteral("filesystem"),  QStringLiteral("javascript"), QStringLiteral("qrc"),
        QStringLiteral("view-source"), QStringLiteral("ws"),         QStringLiteral("wss")};
    return engineSchemes.contains(lowerScheme);
}

bool BrowserEnginePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    const QString scheme = url.scheme().toLower();
    const bool webScheme = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    // The engine asks about its own schemes for every navigation, scripted ones
    // included: only a web link's click or a typed address counts as the
    // user's. Any other scheme the engine would hand to the system, and it asks
    // about it here only for a navigation the user started (the unknown-scheme
    // policy); it never opens one itself, because the answer is always no.
    bool userInitiated = false;
    if (webScheme) {
        userInitiated = type == NavigationTypeLinkClicked || type == NavigationTypeTyped;
    } else if (!isEngineScheme(scheme)) {
        userInitiated = true;
    }
    bool allowed = false;
    if (!m_hooks) {
        allowed = false; // the tab is going away
    } else if (m_hooks->navigationRequested) {
        allowed = m_hooks->navigationRequested(url, isMainFrame, userInitiated);
    } else {
        allowed = webScheme;
    }
    if (!isEngineScheme(scheme)) allowed = false;
    if (!allowed) m_lastRefusedUrl = url;
    return allowed;
}

QWebEnginePage* BrowserEnginePage::createWindow(WebWindowType)
{
    // New windows are reported through newWindowRequested and never opened here.
    return nullptr;
}

void BrowserEnginePage::javaScriptAlert(const QUrl&, const QString& msg)
{
    if (m_hooks && m_hooks->alert) m_hooks->alert(msg);
}

bool BrowserEnginePage::javaScriptConfirm(const QUrl&, const QString& msg)
{
    return m_hooks && m_hooks->confirm ? m_hooks->confirm(msg) : false;
}

bool BrowserEnginePage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*)
{
    // Pages get no text input dialog of ours: every prompt is answered as cancelled.
    return false;
}

BrowserEngineWidget::BrowserEngineWidget(BrowserEnginePage* page)
{
    setPage(page);
}

BrowserEnginePage* BrowserEngineWidget::enginePage() const
{
    return qobject_cast<BrowserEnginePage*>(page());
}

void BrowserEngineWidget::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
    BrowserEnginePage* engine = enginePage();
    if (!request || !engine) return;

    BrowserWebView::HitType hit = BrowserWebView::HitType::none;
    QString extra;
    if (request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage) {
        hit = request->linkUrl().isEmpty() ? BrowserWebView::HitType::image : BrowserWebView::HitType::imageInLink;
        extra = request->mediaUrl().toString();
    } else if (!request->linkUrl().isEmpty()) {
        hit = BrowserWebView::HitType::link;
        extra = request->linkUrl().toString();
    }
    if (hit != BrowserWebView::HitType::none && !extra.isEmpty()) {
        const BrowserWebView::Hooks* hooks = engine->hooks();
        if (hooks && hooks->contextHit) hooks->contextHit(hit, extra);
        return;
    }

    // Elsewhere only the editing commands of the text under the pointer.
    const bool editable = request->isContentEditable();
    if (!editable && request->selectedText().isEmpty()) return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (editable) menu->addAction(engine->action(QWebEnginePage::Cut));
    menu->addAction(engine->action(QWebEnginePage::Copy));
    if (editable) menu->addAction(engine->action(QWebEnginePage::Paste));
    menu->addAction(engine->action(QWebEnginePage::SelectAll));
    menu->popup(event->globalPos());
}

QWebEngineView* BrowserEngineWidget::createWindow(QWebEnginePage::WebWindowType)
{
    return nullptr;
}
