#include "features/people/inbox_summary_card.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/forum_pending_service.h"
#include "chat/notification_service.h"
#include "chat/session.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/empty_state.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/symbol_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* inboxRowButton(const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
    return button;
}

QLabel* inboxLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

AppRouter* inboxRouter(QWidget* from)
{
    return appRouterOf(from);
}

} // namespace

InboxSummaryCard::InboxSummaryCard(SessionHolder& sessions, QWidget* parent) : QFrame(parent), m_sessions(sessions)
{
    setObjectName(QStringLiteral("inboxSummaryCard"));
    setFrameShape(QFrame::NoFrame);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(4, 4, 4, 4);
    m_column->setSpacing(0);
    connect(&m_sessions, &SessionHolder::notificationsChanged, this, &InboxSummaryCard::redraw);
    connect(&ChatDataService::instance(), &ChatDataService::delivered, this, [this](const ChatChanges& changes) {
        if (changes.entities & EntityChangeFlag::roomList || changes.anyRoom(RoomChangeFlag::unread)) redraw();
    });
    connect(&m_sessions, &SessionHolder::forumPendingChanged, this, &InboxSummaryCard::redraw);
    redraw();
}

QList<InboxSummaryCard::Item> InboxSummaryCard::currentItems() const
{
    const NotificationService* notifications = m_sessions.notifications();
    const NotificationInbox* feed = notifications ? &notifications->inbox() : nullptr;
    const ForumPendingService* forums = m_sessions.forumPending();
    const QList<Item> all = {
        {QStringLiteral("chat"), ChatDataService::instance().readState().totalUnreadCount(), QStringLiteral("/chat")},
        {QStringLiteral("announce"), feed ? feed->announcementUnreadCount() : 0, QStringLiteral("/announcement")},
        {QStringLiteral("notifications"), feed ? feed->unreadCount() : 0, QStringLiteral("/notifications")},
        {QStringLiteral("forum"), feed ? feed->forumUnreadCount() : 0, QStringLiteral("/forum")},
        {QStringLiteral("admin"), forums ? forums->pendingCount() : 0, QStringLiteral("/admin/pending-forums")}};
    QList<Item> shown;
    for (const Item& item : all) {
        if (item.count > 0) shown.append(item);
    }
    return shown;
}

QString InboxSummaryCard::countText(qint64 count)
{
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

void InboxSummaryCard::openRoute(const QString& route)
{
    if (AppRouter* router = inboxRouter(this)) router->go(route);
}

void InboxSummaryCard::openAllNotifications()
{
    if (AppRouter* router = inboxRouter(this)) {
        QCoro::Task<QVariant> pushed = router->push(QStringLiteral("/notifications"));
        Q_UNUSED(pushed)
    }
}

void InboxSummaryCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitStyle::color(this, KitRole::surfaceContainerLow));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

void InboxSummaryCard::redraw()
{
    m_items = currentItems();
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (m_items.isEmpty()) {
        QPushButton* clear = inboxRowButton(QStringLiteral("inboxAllClear"), this);
        auto* column = new QVBoxLayout(clear);
        column->setContentsMargins(8, 4, 8, 8);
        EmptyState::Params params;
        params.icon = kitGlyphIcon(KitGlyph::checkCircle, KitRole::onSurfaceVariant);
        params.title = l10n.inboxAllClear();
        params.compact = true;
        auto* empty = new EmptyState(params, clear);
        empty->setFixedHeight(88);
        empty->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(empty);
        auto* link = new QHBoxLayout();
        link->addStretch();
        QLabel* text = inboxLabel(l10n.inboxViewAll(), clear);
        QPalette primary = text->palette();
        primary.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::primary));
        text->setPalette(primary);
        link->addWidget(text);
        auto* chevron = new KitIcon(kitGlyphIcon(KitGlyph::chevronRight), 18, KitRole::primary, clear);
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        link->addWidget(chevron);
        link->addStretch();
        column->addLayout(link);
        clear->setMinimumHeight(88 + 40);
        connect(clear, &QPushButton::clicked, this, &InboxSummaryCard::openAllNotifications);
        m_column->addWidget(clear);
        return;
    }
    for (const Item& item : std::as_const(m_items)) {
        Symbols::Symbol symbol{"chat_bubble"};
        QString label = l10n.inboxChat();
        if (item.key == u"announce") {
            symbol = {"campaign"};
            label = l10n.inboxAnnounce();
        } else if (item.key == u"notifications") {
            symbol = {"notifications"};
            label = l10n.inboxNotifications();
        } else if (item.key == u"forum") {
            symbol = {"forum"};
            label = l10n.inboxForum();
        } else if (item.key == u"admin") {
            symbol = kitGlyphSymbol(KitGlyph::pendingActions);
            label = l10n.inboxAdmin();
        }
        QPushButton* row = inboxRowButton(QStringLiteral("inbox-") + item.key, this);
        row->setMinimumHeight(48);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 6, 8, 6);
        layout->setSpacing(12);
        auto* icon = new KitIcon(Symbols::icon(symbol), 22, KitRole::onSurfaceVariant, row);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(icon);
        layout->addWidget(inboxLabel(label, row), 1);
        QLabel* count = inboxLabel(countText(item.count), row);
        count->setObjectName(QStringLiteral("inboxCount"));
        QFont bold = count->font();
        bold.setWeight(QFont::DemiBold);
        count->setFont(bold);
        QPalette primary = count->palette();
        primary.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::primary));
        count->setPalette(primary);
        layout->addWidget(count);
        auto* chevron = new KitIcon(kitGlyphIcon(KitGlyph::chevronRight), 18, KitRole::outline, row);
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(chevron);
        const QString route = item.route;
        connect(row, &QPushButton::clicked, this, [this, route] { openRoute(route); });
        m_column->addWidget(row);
    }
}
