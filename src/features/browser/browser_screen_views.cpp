// The browser screen's side of the tabs' web views: the settings sync, taking
// the views in and letting them go, and what the screen does with their events.
#include "base/app_localizations.h"
#include "features/browser/browser_glyphs.h"
#include "features/browser/browser_screen.h"
#include "ui/empty_state.h"
#include "ui/kit_style.h"

#include <QApplication>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

namespace {

BrowserWebEngine*& browserScreenTestEngine()
{
    static BrowserWebEngine* engine = nullptr;
    return engine;
}

// The tab's view from the given engine: made the first time and after a
// recycle, else the kept one with the new inputs.
BrowserWebView* attachBrowserTestView(BrowserTab& tab, const BrowserTabViewInputs& inputs, BrowserWebEngine& engine)
{
    if (tab.view && tab.viewGeneration == tab.generation) {
        if (auto* kept = dynamic_cast<BrowserTabWebView*>(tab.view.get())) kept->setInputs(inputs);
        return tab.view.get();
    }
    tab.view.reset();
    tab.view = std::make_unique<BrowserTabWebView>(tab, inputs, engine);
    tab.viewGeneration = tab.generation;
    return tab.view.get();
}

} // namespace

void BrowserScreen::setEngineForTests(BrowserWebEngine* engine)
{
    browserScreenTestEngine() = engine;
}

// ---- Settings sync ---------------------------------------------------------

void BrowserScreen::startSettingsSync()
{
    if (BrowserWebEngine* engine = browserScreenTestEngine()) m_actions->setWebEngine(engine);
    // After the first frame: the first sync opens the web engine, which takes a moment.
    QTimer::singleShot(0, this, [this] {
        BrowserTabWebView::syncSettings(m_controller->services().session);
        redraw();
    });
}

// ---- Taking the views in and letting them go -------------------------------

void BrowserScreen::adoptViews()
{
    if (!BrowserTabWebView::appliedSettings()) return; // the spinner stands in until the first sync
    for (BrowserTab* tab : m_controller->tabs()) {
        const BrowserTabViewInputs inputs = viewInputsFor(tab->id);
        BrowserWebView* view = nullptr;
        if (BrowserWebEngine* engine = browserScreenTestEngine()) {
            view = attachBrowserTestView(*tab, inputs, *engine);
        } else {
            QString error;
            view = BrowserTabWebView::attach(*tab, inputs, &error);
            if (!view && !m_engineFailure) {
                const AppLocalizations& l10n = AppLocalizations::forContext(this);
                m_engineFailure = new EmptyState(
                    {browserGlyphIcon(BrowserGlyph::cloudOff, QColor()), l10n.browserScreenLoadFailed(), error},
                    m_content);
                m_engineFailure->setObjectName(QStringLiteral("browserEngineFailure"));
            }
        }
        if (!view) return;
        QWidget* widget = view->widget();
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

BrowserTabViewInputs BrowserScreen::viewInputsFor(int tabId)
{
    BrowserTabViewInputs inputs;
    // The program's theme, not the screen's own palette, which carries the page colour.
    inputs.isDark = KitStyle::isDark(parentWidget() ? parentWidget()->palette() : QApplication::palette());
    inputs.settings = BrowserTabWebView::appliedSettings().value_or(BrowserWebView::Settings());
    BrowserTabViewCallbacks& on = inputs.callbacks;
    BrowserController::fillPageCallbacks(on, m_controller->services(), m_controller, tabId);
    // What opens a menu or a dialog over the screen.
    QPointer<BrowserScreen> self(this);
    const BrowserControllerServices services = m_controller->services();
    on.onLongPressHit = [self](BrowserWebView::HitType type, const QString& extra) {
        if (!self || extra.isEmpty()) return;
        if (type == BrowserWebView::HitType::image || type == BrowserWebView::HitType::imageInLink) {
            QCoro::Task<void> menu = self->m_actions->showLongPressImageMenu(extra);
            Q_UNUSED(menu)
        } else if (type == BrowserWebView::HitType::link) {
            QCoro::Task<void> menu = self->m_actions->showLongPressLinkMenu(extra);
            Q_UNUSED(menu)
        }
    };
    on.onRenderProcessGone = [self, services, tabId] {
        BrowserTab* tab = BrowserController::tabById(services.session, tabId);
        if (!self || !tab) return;
        QCoro::Task<void> handling = self->m_actions->handleRendererGone(tab);
        Q_UNUSED(handling)
    };
    on.onOpenExternal = [self](const QUrl& url) {
        if (!self) return;
        QCoro::Task<void> opening = self->m_actions->openExternalFromPage(url);
        Q_UNUSED(opening)
    };
    on.onDownloadRequest = [self](const QUrl& url) {
        if (!self) return;
        QCoro::Task<void> asking = self->m_actions->showDownloadDialog(url);
        Q_UNUSED(asking)
    };
    return inputs;
}
