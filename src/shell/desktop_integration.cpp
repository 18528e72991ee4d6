#include "shell/desktop_integration.h"

#include "platform/platform_services.h"
#include "platform/single_instance_channel.h"
#include "shell/desktop_app_lifecycle_service.h"
#include "shell/lock_gate.h"
#include "shell/lock_service.h"
#include "shell/route_screen_registry.h"
#include "shell/start_up_hooks.h"
#include "shell/window_frame.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The routed area lives as long as the window: the lock gate disposes of its
// content when it locks and asks for new content after the unlock. The content
// is a host the routed area is moved into; before the gate deletes a host the
// area is taken out again, hidden, so open pages keep their state but are
// neither shown nor reachable while locked.
class RoutedAreaHolder : public QObject
{
public:
    explicit RoutedAreaHolder(QWidget* routedArea) : QObject(routedArea), m_area(routedArea) {}

    QWidget* build(QWidget* parent)
    {
        auto* host = new QWidget(parent);
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        if (m_area) {
            m_area->setParent(host);
            layout->addWidget(m_area);
            m_area->show();
            host->installEventFilter(this);
        }
        return host;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::DeferredDelete && m_area && m_area->parent() == watched) {
            m_area->hide();
            m_area->setParent(nullptr);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_area;
};

} // namespace

void installDesktopIntegration()
{
    auto& hooks = StartUpHooks::instance();
    hooks.tryAcquireSingleInstance = [] {
        return PlatformServices::current().singleInstanceChannel().tryAcquireSingleInstance();
    };
    hooks.setOnShowWindow = [](std::function<void()> show) {
        PlatformServices::current().singleInstanceChannel().onShowWindow = std::move(show);
    };
    hooks.lockServiceInit = []() -> QCoro::Task<void> {
        LockService::instance().init();
        co_return;
    };
    hooks.desktopLifecycleInitialize = [](QWidget* window) {
        WindowFrame::hideSystemTitleBar(window);
        DesktopAppLifecycleService::instance().initialize(window);
    };
    hooks.wasInTray = [] { return DesktopAppLifecycleService::instance().startsHidden(); };
    hooks.afterWindowReady = [](QWidget*) { DesktopAppLifecycleService::instance().afterWindowReady(); };
    hooks.restoreWindowState = [](QWidget*) { DesktopAppLifecycleService::instance().restoreWindowState(); };
    hooks.showWindow = [](QWidget*) { DesktopAppLifecycleService::instance().showWindow(); };

    RouteScreenRegistry::instance().setFrame([](QWidget* routedArea, AppRouter*) -> QWidget* {
        auto* holder = new RoutedAreaHolder(routedArea);
        auto* gate = new LockGate([holder = QPointer<RoutedAreaHolder>(holder)](QWidget* parent) {
            return holder ? holder->build(parent) : new QWidget(parent);
        });
        return new WindowFrame(gate);
    });
}
