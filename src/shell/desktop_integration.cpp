#include "shell/desktop_integration.h"

#include "platform/platform_services.h"
#include "platform/single_instance_channel.h"
#include "shell/desktop_app_lifecycle_service.h"
#include "shell/lock_gate.h"
#include "shell/lock_service.h"
#include "shell/route_screen_registry.h"
#include "shell/start_up.h"
#include "shell/start_up_services.h"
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

// The start-up's window steps on the desktop: the platform's single-instance
// channel, the app lock, and the window and tray lifecycle.
class DesktopStartUpServices final : public StartUpServices
{
public:
    bool tryAcquireSingleInstance() override
    {
        return PlatformServices::current().singleInstanceChannel().tryAcquireSingleInstance();
    }
    void setOnShowWindow(std::function<void()> show) override
    {
        PlatformServices::current().singleInstanceChannel().onShowWindow = std::move(show);
    }
    QCoro::Task<void> lockServiceInit() override
    {
        LockService::instance().init();
        co_return;
    }
    void desktopLifecycleInitialize(QWidget* window) override
    {
        WindowFrame::hideSystemTitleBar(window);
        DesktopAppLifecycleService::instance().initialize(window);
    }
    bool wasInTray() override { return DesktopAppLifecycleService::instance().startsHidden(); }
    void afterWindowReady(QWidget*) override { DesktopAppLifecycleService::instance().afterWindowReady(); }
    void restoreWindowState(QWidget*) override { DesktopAppLifecycleService::instance().restoreWindowState(); }
    void showWindow(QWidget*) override { DesktopAppLifecycleService::instance().showWindow(); }
};

} // namespace

void installDesktopIntegration()
{
    static DesktopStartUpServices desktop;
    StartUp::setServices(&desktop);

    RouteScreenRegistry::instance().setFrame([](QWidget* routedArea, AppRouter*) -> QWidget* {
        auto* holder = new RoutedAreaHolder(routedArea);
        auto* gate = new LockGate([holder = QPointer<RoutedAreaHolder>(holder)](QWidget* parent) {
            return holder ? holder->build(parent) : new QWidget(parent);
        });
        return new WindowFrame(gate);
    });
}
