#include "features/people/invite_sheet.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "chat/notification_service.h"
#include "chat/session.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/app_sheet.h"
#include "ui/divider_line.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/setting_nav_tile.h"
#include "ui/sheet_scaffold.h"
#include "ui/symbol_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel* inviteRowLine(const QString& text, KitRole role, QWidget* parent, double scale = 1.0)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, role));
    label->setPalette(palette);
    if (scale != 1.0) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
    }
    return label;
}

QToolButton* inviteRowButton(const QIcon& icon, const QString& tip, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

InviteSheet::Actions InviteSheet::actionsFor(const NotificationInfo& notification)
{
    Actions actions;
    const QString& event = notification.event;
    if (event == u"friend.request" || event == u"group.join.request") {
        actions.accept = true;
        actions.reject = true;
    } else if (event == u"group.invited" || event == u"group.join.approved") {
        const std::optional<qint64> gid = notification.groupEventGid();
        if (gid && *gid > 0 && !notification.groupRequestRid()) actions.openGid = gid;
    }
    return actions;
}

QString InviteSheet::formatTime(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    return QString::number(local.date().year()) + local.toString(QStringLiteral("-MM-dd HH:mm"));
}

InviteSheet::InviteSheet(SessionHolder& sessions, QWidget* parent) : QWidget(parent), m_sessions(sessions)
{
    setObjectName(QStringLiteral("inviteSheet"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);

    m_refresh = inviteRowButton(kitGlyphIcon(KitGlyph::refresh, KitRole::onSurfaceVariant), l10n.inviteRetry(),
                                QStringLiteral("inviteRefresh"), this);
    connect(m_refresh, &QToolButton::clicked, this, [this] { refresh(); });
    m_refreshSpinner = new InlineLoadingIndicator(18, 0, this);
    m_refreshSpinner->setObjectName(QStringLiteral("inviteRefreshSpinner"));

    auto* requests = new SettingNavTile(
        kitGlyphIcon(KitGlyph::person), l10n.inviteFriendRequests(), QString(), [this] { openFriendRequests(); }, true,
        this);
    requests->setObjectName(QStringLiteral("inviteFriendRequests"));
    column->addWidget(requests);
    auto* line = dividerLine(this);
    column->addWidget(line);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    scroll->setWidget(content);
    scroll->setMinimumHeight(200);
    column->addWidget(scroll, 1);

    connect(&m_sessions, &SessionHolder::notificationsChanged, this, &InviteSheet::rebuild);
    // Opening the sheet fetches the feed afresh.
    refresh();
}

SheetScaffold* InviteSheet::build(const AppLocalizations& l10n, SessionHolder& sessions)
{
    auto* sheet = new SheetScaffold(l10n.inviteTitle(), 0.8);
    sheet->setObjectName(QStringLiteral("inviteSheetScaffold"));
    auto* body = new InviteSheet(sessions, sheet);
    sheet->addHeaderAction(body->m_refresh);
    sheet->setBody(body);
    return sheet;
}

QCoro::Task<> InviteSheet::open(QWidget* context, SessionHolder& sessions)
{
    QPointer<QWidget> guarded(context);
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    const std::optional<QString> link =
        co_await showAppSheet<QString>(context, [&l10n, &sessions] { return InviteSheet::build(l10n, sessions); });
    if (!guarded || !link) co_return;
    AppRouter* router = appRouterOf(guarded);
    if (!router) co_return;
    if (link->startsWith(u"go:")) {
        router->go(link->mid(3));
    } else if (link->startsWith(u"push:")) {
        QCoro::Task<QVariant> pushed = router->push(link->mid(5));
        Q_UNUSED(pushed)
    }
}

void InviteSheet::closeWith(const QString& location)
{
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget()) {
        if (auto* sheet = qobject_cast<SheetScaffold*>(widget)) {
            AppSheet::closeWith(sheet, QVariant(location));
            return;
        }
    }
}

QCoro::Task<> InviteSheet::refresh()
{
    rebuild();
    if (NotificationService* feed = m_sessions.notifications()) co_await whileAlive(this, feed->inbox().forceRefresh());
    // The session of after the refresh: none when the user signed out meanwhile.
    if (NotificationService* feed = m_sessions.notifications()) {
        QCoro::Task<bool> marking = feed->actions().markInviteRead();
        Q_UNUSED(marking)
    }
    rebuild();
}

QCoro::Task<> InviteSheet::answerFriend(NotificationInfo notification, bool accept)
{
    NotificationService* notifications = m_sessions.notifications();
    // One wait a statement: a co_await inside ?: is miscompiled by GCC 12.
    bool ok = false;
    if (!notifications) {
        // Signed out: nothing is answered.
    } else if (accept)
        ok = co_await whileAlive(this, notifications->actions().acceptFriendRequest(notification));
    else
        ok = co_await whileAlive(this, notifications->actions().rejectFriendRequest(notification));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (ok)
        OrvaneSnackbarService::instance().show(accept ? l10n.inviteAccept() : l10n.inviteReject());
    else
        OrvaneSnackbarService::instance().showError(accept ? l10n.inviteAcceptFailed() : l10n.inviteRejectFailed());
    Q_EMIT answerSettled();
}

QCoro::Task<> InviteSheet::answerJoinRequest(NotificationInfo notification, bool approve)
{
    bool ok = false;
    if (NotificationService* feed = m_sessions.notifications())
        ok = co_await whileAlive(this, feed->actions().handleGroupJoinRequest(notification, approve));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (ok)
        OrvaneSnackbarService::instance().show(approve ? l10n.inviteAccept() : l10n.inviteReject());
    else
        OrvaneSnackbarService::instance().showError(l10n.convOperationFailed());
    Q_EMIT answerSettled();
}

void InviteSheet::openGroup(qint64 gid)
{
    if (gid <= 0) return;
    closeWith(QStringLiteral("go:/chat/G") + QString::number(gid));
}

void InviteSheet::openFriendRequests()
{
    closeWith(QStringLiteral("push:/friends/requests"));
}

void InviteSheet::rebuild()
{
    const NotificationService* notifications = m_sessions.notifications();
    const bool loading = notifications && notifications->inbox().isLoading();
    m_refresh->setEnabled(!loading);
    m_refresh->setIcon(loading ? QIcon() : kitGlyphIcon(KitGlyph::refresh, KitRole::onSurfaceVariant));
    m_refreshSpinner->setVisible(false);
    m_refreshSpinner->setParent(m_refresh);
    m_refreshSpinner->setGeometry(QRect(QPoint(0, 0), m_refresh->sizeHint()));
    m_refreshSpinner->setVisible(loading);

    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    const QList<NotificationInfo> items =
        notifications ? notifications->inbox().inviteNotifications() : QList<NotificationInfo>();
    auto* content = m_rows->parentWidget();
    if (items.isEmpty() && loading) {
        m_bodyKind = QStringLiteral("loading");
        auto* spinner = new InlineLoadingIndicator(24, 24, content);
        spinner->setObjectName(QStringLiteral("inviteLoading"));
        m_rows->addWidget(spinner, 1, Qt::AlignCenter);
        return;
    }
    if (items.isEmpty()) {
        m_bodyKind = QStringLiteral("empty");
        auto* empty = new QWidget(content);
        empty->setObjectName(QStringLiteral("inviteEmpty"));
        auto* column = new QVBoxLayout(empty);
        column->setContentsMargins(16, 32, 16, 32);
        auto* icon = new QLabel(empty);
        icon->setPixmap(Symbols::icon({"inbox"}, KitRole::onSurfaceVariant).pixmap(64, 64));
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon);
        auto* text = inviteRowLine(AppLocalizations::forContext(this).inviteEmpty(), KitRole::onSurfaceVariant, empty);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        m_rows->addWidget(empty);
        m_rows->addStretch(1);
        return;
    }
    m_bodyKind = QStringLiteral("list");
    for (int i = 0; i < items.size(); ++i) {
        if (i > 0) {
            auto* divider = dividerLine(content);
            m_rows->addWidget(divider);
        }
        m_rows->addWidget(rowFor(items.at(i), content));
    }
    m_rows->addStretch(1);
}

QWidget* InviteSheet::rowFor(const NotificationInfo& notification, QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("invite-%1").arg(notification.id));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 10, 12, 10);
    layout->setSpacing(12);

    auto* avatar = new QLabel(row);
    const bool group = notification.event.startsWith(u"group.");
    avatar->setPixmap(kitGlyphBadge(row, group ? KitGlyph::groups : KitGlyph::person, 40, 22));
    layout->addWidget(avatar, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = inviteRowLine(notification.title, KitRole::onSurface, row);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    texts->addWidget(title);
    if (!notification.content.isEmpty())
        texts->addWidget(inviteRowLine(notification.content, KitRole::onSurfaceVariant, row));
    texts->addWidget(inviteRowLine(formatTime(notification.dateTime()), KitRole::onSurfaceVariant, row, 0.85));
    if (notification.event == u"group.invited" && notification.groupRequestRid()) {
        auto* pending = inviteRowLine(l10n.invitePending(), KitRole::primary, row, 0.9);
        pending->setObjectName(QStringLiteral("invitePendingLine"));
        texts->addWidget(pending);
    }
    layout->addLayout(texts, 1);

    const Actions actions = actionsFor(notification);
    const bool friendEvent = notification.event.startsWith(u"friend.");
    if (actions.accept || actions.reject) {
        auto* reject = inviteRowButton(kitGlyphIcon(KitGlyph::close, KitRole::error), l10n.inviteReject(),
                                       QStringLiteral("inviteReject"), row);
        auto* accept = inviteRowButton(kitGlyphIcon(KitGlyph::check, KitRole::onPrimary), l10n.inviteAccept(),
                                       QStringLiteral("inviteAccept"), row);
        accept->setAutoRaise(false);
        accept->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 16px; padding: 4px; }")
                                  .arg(KitStyle::color(this, KitRole::primary).name()));
        QPointer<InviteSheet> self(this);
        connect(reject, &QToolButton::clicked, this, [self, notification, friendEvent] {
            if (!self) return;
            if (friendEvent)
                self->answerFriend(notification, false);
            else
                self->answerJoinRequest(notification, false);
        });
        connect(accept, &QToolButton::clicked, this, [self, notification, friendEvent] {
            if (!self) return;
            if (friendEvent)
                self->answerFriend(notification, true);
            else
                self->answerJoinRequest(notification, true);
        });
        layout->addWidget(reject, 0, Qt::AlignVCenter);
        layout->addWidget(accept, 0, Qt::AlignVCenter);
    } else if (actions.openGid) {
        auto* open = inviteRowButton(kitGlyphIcon(KitGlyph::arrowForward, KitRole::onSurfaceVariant),
                                     l10n.inviteOpenGroup(), QStringLiteral("inviteOpenGroup"), row);
        const qint64 gid = *actions.openGid;
        connect(open, &QToolButton::clicked, this, [this, gid] { openGroup(gid); });
        layout->addWidget(open, 0, Qt::AlignVCenter);
    }
    return row;
}
