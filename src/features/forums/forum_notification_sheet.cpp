/*
 * Lists the forum notifications of the current feed and turns a tap into a page change. open() has
 * the sidebar build the sheet around a router pointer and a close callback; rebuild() fills the
 * list at construction and again after every notificationsChanged. A tap runs activate(), which
 * works out the route, closes the panel and only then pushes the route.
 */
#include "features/forums/forum_notification_sheet.h"

#include "base/app_localizations.h"
#include "chat/notification_service.h"
#include "chat/session.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "shell/responsive_sidebar.h"
#include "ui/clamped_label.h"
#include "ui/clickable_frame.h"
#include "ui/divider_line.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/layout_items.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace {

constexpr double kSheetHeightShare = 0.75;

// A meta value that names an id: a whole number of zero or more. Text, a
// fraction, a negative number or anything else is no id.
std::optional<qint64> forumNoticeId(const OvJson& meta, const char* key)
{
    if (!meta.is_object()) return std::nullopt;
    const auto it = meta.find(key);
    if (it == meta.end()) return std::nullopt;
    // Values above the qint64 maximum are caught while still unsigned: 9223372036854775807 is
    // accepted and 9223372036854775808 refused, where the cast alone would turn it into a negative
    // id.
    if (it->is_number_unsigned()) {
        const auto value = it->get<quint64>();
        if (value > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(value);
    }
    if (it->is_number_integer()) {
        const qint64 value = it->get<qint64>();
        if (value < 0) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// One notification: the event's symbol, the title, the content and a chevron.
class ForumNoticeRow : public ClickableFrame
{
public:
    ForumNoticeRow(const NotificationInfo& notification, std::function<void()> onTap, QWidget* parent)
        : ClickableFrame(std::move(onTap), parent)
    {
        setObjectName(QStringLiteral("forumNotificationRow"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 10, 12, 10);
        row->setSpacing(12);
        auto* icon = new QLabel(this);
        icon->setPixmap(
            kitGlyphIcon(ForumNotificationSheet::glyphFor(notification.event), KitRole::primary).pixmap(24, 24));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout();
        column->setSpacing(2);
        auto* title = new QLabel(this);
        title->setObjectName(QStringLiteral("forumNotificationTitle"));
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        title->setText(notification.title);
        QFont bold = title->font();
        // Unread titles stand out by their weight. The row is a snapshot, so a notification marked
        // read changes its look only when rebuild() makes a new row.
        bold.setWeight(notification.readAt ? QFont::Normal : QFont::DemiBold);
        title->setFont(bold);
        column->addWidget(title);
        auto* content = new ClampedLabel(3, this);
        content->setObjectName(QStringLiteral("forumNotificationContent"));
        content->setText(notification.content);
        content->setColor(KitStyle::color(this, KitRole::onSurfaceVariant));
        // Hidden when empty, so that a notification without content takes up no blank line under
        // its title.
        content->setVisible(!notification.content.isEmpty());
        column->addWidget(content);
        row->addLayout(column, 1);
        auto* chevron = new QLabel(this);
        chevron->setPixmap(
            kitGlyphIcon(KitGlyph::chevronRight, KitStyle::color(this, KitRole::onSurfaceVariant), 20).pixmap(20, 20));
        row->addWidget(chevron, 0, Qt::AlignVCenter);
    }
};

} // namespace

ForumNotificationSheet::ForumNotificationSheet(QPointer<AppRouter> router, SessionHolder& sessions, Close close,
                                               QWidget* parent)
    : QWidget(parent), m_router(std::move(router)), m_sessions(sessions), m_close(std::move(close))
{
    setObjectName(QStringLiteral("forumNotificationSheet"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 8, 8, 8);
    auto* title = new QLabel(l10n.forumListNotifications(), header);
    title->setObjectName(QStringLiteral("forumNotificationSheetTitle"));
    QFont large = title->font();
    large.setPointSizeF(large.pointSizeF() * 1.25);
    large.setWeight(QFont::DemiBold);
    title->setFont(large);
    headerRow->addWidget(title, 1);
    m_closeButton = new QToolButton(header);
    m_closeButton->setObjectName(QStringLiteral("forumNotificationSheetClose"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setIcon(kitGlyphIcon(KitGlyph::close, KitRole::onSurface));
    m_closeButton->setIconSize(QSize(22, 22));
    m_closeButton->setToolTip(l10n.forumListClose());
    m_closeButton->setAccessibleName(l10n.forumListClose());
    connect(m_closeButton, &QToolButton::clicked, this, [this] {
        if (m_close) m_close();
    });
    headerRow->addWidget(m_closeButton);
    column->addWidget(header);
    column->addWidget(dividerLine(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("forumNotificationList"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The host follows the width of the scroll area, so long titles wrap; the horizontal bar that
    // is switched off below would otherwise be needed to read them.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* host = new QWidget(scroll);
    m_list = new QVBoxLayout(host);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    scroll->setWidget(host);
    column->addWidget(scroll, 1);

    // The signal covers later changes only, so the direct call after it is needed to fill the list
    // the first time.
    connect(&m_sessions, &SessionHolder::notificationsChanged, this, &ForumNotificationSheet::rebuild);
    rebuild();
}

QCoro::Task<> ForumNotificationSheet::open(QWidget* context, SessionHolder& sessions)
{
    // Without a context there is no window to open over; the task completes at once.
    if (!context) co_return;
    QPointer<AppRouter> router(appRouterOf(context));
    SessionHolder* holder = &sessions;
    // The router is held weakly, as it may go away while the panel is open. The session holder is
    // held by plain pointer and must outlive the panel.
    const ResponsiveSidebar::Builder builder = [router, holder](QWidget* host,
                                                                const ResponsiveSidebar::Close& close) -> QWidget* {
        auto* sheet = new ForumNotificationSheet(
            router, *holder, [close] { close(QVariant()); }, nullptr);
        // Keeps a short list from shrinking the panel: in a window 800 high the minimum is 600 -
        // 64 = 536. Without a host no minimum is set.
        if (QWidget* window = host ? host->window() : nullptr)
            sheet->setMinimumHeight(int(window->height() * kSheetHeightShare) - 64);
        return sheet;
    };
    co_await ResponsiveSidebar::show(context, builder);
}

QString ForumNotificationSheet::routeFor(const NotificationInfo& notification)
{
    const QString& event = notification.event;
    // Tested before the ids, so a pending review leads to the review page even when its meta names
    // a forum.
    if (event == u"forum.review.pending") return QStringLiteral("/admin/pending-forums");
    const std::optional<qint64> fid = forumNoticeId(notification.meta, "fid");
    const std::optional<qint64> pid = forumNoticeId(notification.meta, "pid");
    // The route gets less exact as ids are missing: fid 12 with pid 34 gives /forum/12/post/34,
    // fid 12 alone gives /forum/12, and a pid without a fid gives /forum. Zero counts as an id. A
    // deleted post opens its forum, whatever its pid.
    if (!fid) return QStringLiteral("/forum");
    if (event == u"forum.post.deleted" || !pid) return QStringLiteral("/forum/%1").arg(*fid);
    return QStringLiteral("/forum/%1/post/%2").arg(*fid).arg(*pid);
}

KitGlyph ForumNotificationSheet::glyphFor(const QString& event)
{
    // The first match wins, so the order of these tests decides for an event that contains two of
    // the words. "forum.post.deleted" gets the error symbol, and an event with none of them the
    // forum symbol.
    if (event.contains(u"mentioned")) return KitGlyph::alternateEmail;
    if (event.contains(u"approved")) return KitGlyph::check;
    if (event.contains(u"rejected") || event.contains(u"deleted")) return KitGlyph::errorOutline;
    if (event.contains(u"pending")) return KitGlyph::rateReview;
    return KitGlyph::forum;
}

void ForumNotificationSheet::activate(const NotificationInfo& notification)
{
    // Everything needed after close() is copied to locals first. Closing may delete this sheet
    // with its members, and also the row whose callback owns the notification passed in, so
    // neither may be used after that call.
    const QString route = routeFor(notification);
    QPointer<AppRouter> router = m_router;
    const Close close = m_close;
    if (close) close(); // may delete this sheet
    // A tap that leads to the page already shown only closes the panel, without adding a second
    // entry for it.
    if (router && router->currentLocation() != route) router->push(route);
}

void ForumNotificationSheet::rebuild()
{
    // The whole list is made anew, so m_rows and m_empty are reset together with the layout.
    // Pointers taken from rows() or emptyLabel() must not be used after the next feed change.
    clearLayoutItems(m_list);
    m_rows.clear();
    m_empty = nullptr;
    QWidget* host = m_list->parentWidget();
    const NotificationService* feed = m_sessions.notifications();
    // Having no feed looks the same as having no notifications: the empty text is shown.
    const QList<NotificationInfo> notices = feed ? feed->inbox().forumNotifications() : QList<NotificationInfo>();
    if (notices.isEmpty()) {
        auto* empty = new QLabel(AppLocalizations::forContext(this).forumListNoNotifications(), host);
        empty->setObjectName(QStringLiteral("forumNotificationEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        QPalette palette = empty->palette();
        palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
        empty->setPalette(palette);
        m_list->addWidget(empty, 1);
        m_empty = empty;
        return;
    }
    QPointer<ForumNotificationSheet> self(this);
    for (int i = 0; i < notices.size(); ++i) {
        if (i > 0) m_list->addWidget(dividerLine(host));
        // Each row's callback keeps its own copy, so a tap does not depend on the feed's list,
        // which may have changed since.
        const NotificationInfo notice = notices.at(i);
        auto* row = new ForumNoticeRow(
            notice,
            [self, notice] {
                if (self) self->activate(notice);
            },
            host);
        m_list->addWidget(row);
        m_rows.append(row);
    }
    m_list->addStretch(1);
}
