#include "features/people/group_management_screen.h"

#include "base/app_localizations.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "shell/route_page_completer.h"
#include "ui/kit_navigation.h"
#include "ui/page_title_bar.h"
#include "ui/plain_page_overlay.h"

#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

GroupManagementScreen::GroupManagementScreen(qint64 groupId, QString groupName, QWidget* parent)
    : QWidget(parent), m_groupId(groupId), m_groupName(std::move(groupName)),
      m_completer(std::make_shared<RoutePageCompleter>())
{
    setObjectName(QStringLiteral("groupManagementScreen"));
    setAutoFillBackground(true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = new PageTitleBar(m_groupName, PageTitleBar::Back::own, l10n.convBack(), this);
    connect(bar, &PageTitleBar::backClicked, this, &GroupManagementScreen::leave);
    column->addWidget(bar);
    column->addStretch();
}

GroupManagementScreen::~GroupManagementScreen()
{
    m_completer->complete(QVariant());
}

QCoro::Task<> GroupManagementScreen::open(QWidget* context, qint64 groupId, QString groupName)
{
    QWidget* root = KitNavigation::rootOverlay(context);
    if (!root) co_return;
    auto* screen = new GroupManagementScreen(groupId, std::move(groupName), root);
    QWidget* area = nullptr;
    if (auto* app = qobject_cast<OrvaneApp*>(context ? context->window() : nullptr); app && app->router())
        area = app->router()->rootNavigator();
    QPointer<GroupManagementScreen> guarded(screen);
    screen->m_overlay = PlainPageOverlay::installOnLayer(screen, root, area, [guarded] {
        if (guarded) guarded->leave();
    });
    const std::shared_ptr<RoutePageCompleter> completer = screen->m_completer;
    if (!completer->isCompleted()) co_await qCoro(completer.get(), &RoutePageCompleter::completed);
}

void GroupManagementScreen::leave()
{
    if (m_closed) return;
    m_closed = true;
    if (m_overlay) m_overlay->release();
    hide();
    deleteLater();
    m_completer->complete(QVariant());
}
