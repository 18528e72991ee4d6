/*
 * Shows a tool button whose popup offers forum actions according to the viewer's role and
 * membership. A click goes through openMenu and buildMenu, which takes its entries from items and
 * so from itemsFor. Edit and pin only call back into the page, while leave and delete run here as
 * coroutines: ask, read the account and forum id, send the request, then call onChanged. All of
 * them read m_inputs at the moment they need it, so a later setInputs affects the next step taken.
 */
#include "features/forums/forum_action_menu.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"

#include <QLoggingCategory>
#include <QMenu>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcForumActionMenu, "ForumActionMenu")

namespace {

// Limits the id to 18 digits because the largest qint64 has 19, so the conversion cannot overflow.
// An empty text, "-5" or "12a" gives nullopt, and the handlers then send no request.
std::optional<qint64> menuForumId(const QString& text)
{
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,18}$"));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    return text.toLongLong();
}

// Leaves the forum; a refusal is logged whether or not the menu is still shown.
QCoro::Task<bool> leaveForumLogged(qint64 uid, QString password, qint64 fid)
{
    // The arguments are taken by value, so they live in this coroutine's frame and stay valid
    // through the await even if the menu button is destroyed meanwhile.
    const bool left = co_await OvApiClient::instance().forums().leaveForumApi(uid, password, fid);
    if (!left) qCInfo(lcForumActionMenu) << "ForumActionMenu: leave refused for forum" << fid;
    co_return left;
}

} // namespace

ForumActionMenu::ForumActionMenu(Inputs inputs, QWidget* parent) : QToolButton(parent), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("forumActionMenu"));
    setAutoRaise(true);
    setIcon(kitGlyphIcon(KitGlyph::moreVert, KitRole::onSurface));
    setToolTip(AppLocalizations::forContext(this).forumPageMore());
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, &ForumActionMenu::openMenu);
}

// The role decides edit, pin and delete; isMember matters only for leave. An owner is never
// offered leave, member or not. With a role that is neither admin nor owner, a member gets just
// leave and a non-member gets an empty list.
QList<ForumActionMenu::Item> ForumActionMenu::itemsFor(qint64 role, bool isMember)
{
    QList<Item> items;
    if (ForumRole::isAdmin(role)) items << Item::edit << Item::pin;
    if (ForumRole::isOwner(role)) items << Item::deleteForum;
    if (!ForumRole::isOwner(role) && isMember) items << Item::leave;
    return items;
}

QList<ForumActionMenu::Item> ForumActionMenu::items() const
{
    // A missing membership record counts as role 0, but isMember is passed on separately, so a
    // member whose record is absent can still be offered leave.
    const qint64 role = m_inputs.ownMembership ? m_inputs.ownMembership->role : 0;
    return itemsFor(role, m_inputs.isMember);
}

// Builds a fresh menu on each call, so the entries follow the current inputs. The menu is also a
// child of this button and is destroyed with it at the latest.
QMenu* ForumActionMenu::buildMenu()
{
    const QList<Item> allowed = items();
    if (allowed.isEmpty()) return nullptr;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("forumActionMenuPopup"));
    QPointer<ForumActionMenu> self(this);
    for (const Item item : allowed) {
        QAction* action = nullptr;
        switch (item) {
        case Item::edit:
            action = menu->addAction(kitGlyphIcon(KitGlyph::edit, KitRole::onSurface), l10n.forumPageEditForum());
            connect(action, &QAction::triggered, this, [self] {
                // The callback is looked up when the entry is chosen, not when the menu is built;
                // an unset one makes the entry do nothing.
                if (self && self->m_inputs.onEdit) self->m_inputs.onEdit();
            });
            break;
        case Item::pin:
            action = menu->addAction(kitGlyphIcon(KitGlyph::pushPin, KitRole::onSurface), l10n.forumPagePinPost());
            connect(action, &QAction::triggered, this, [self] {
                if (self && self->m_inputs.onPin) self->m_inputs.onPin();
            });
            break;
        case Item::deleteForum:
            action =
                menu->addAction(kitGlyphIcon(KitGlyph::deleteOutline, KitRole::error), l10n.forumMenuDeleteForum());
            connect(action, &QAction::triggered, this, [self] {
                // The returned task is dropped on purpose: a QCoro task starts at once and runs on
                // without being awaited.
                if (self) self->handleDelete();
            });
            break;
        case Item::leave:
            action =
                menu->addAction(kitGlyphIcon(KitGlyph::bookmarkRemove, KitRole::error), l10n.forumMenuLeaveForum());
            connect(action, &QAction::triggered, this, [self] {
                if (self) self->handleLeave();
            });
            break;
        }
        // Keeps the Item on the action, so an entry can be told apart without its translated text.
        action->setData(static_cast<int>(item));
    }
    return menu;
}

void ForumActionMenu::openMenu()
{
    QMenu* menu = buildMenu();
    if (!menu) return; // nothing this viewer may do
    // Set here and not in buildMenu, whose other callers own their menu. Without it every click
    // would leave one more hidden menu under the button.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPoint(0, height())));
}

QCoro::Task<> ForumActionMenu::handleLeave()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.icon = kitGlyphIcon(KitGlyph::logout, KitRole::error);
    options.actions = {{l10n.forumPageCancel(), false, false, false}, {l10n.forumMenuLeaveForum(), true, true, true}};
    const std::optional<bool> answer =
        co_await whileAlive(this, showOrvaneErrorDialog<bool>(this, l10n.forumMenuLeaveQuestion(),
                                                              l10n.forumMenuLeaveForum(), options, false));
    // A dialog that ends without an answer counts as a refusal.
    if (!answer.value_or(false)) co_return;
    // The account is read after the question is answered, so the request uses whoever is signed in
    // by then.
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    const std::optional<qint64> fid = menuForumId(m_inputs.forum.id);
    if (!uid || !password || !fid) co_return;
    co_await whileAlive(this, leaveForumLogged(*uid, *password, *fid));
    // The page's reload shows what the server now says, whatever the answer.
    if (const std::function<void()> changed = m_inputs.onChanged) changed();
}

QCoro::Task<> ForumActionMenu::handleDelete()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.icon = kitGlyphIcon(KitGlyph::deleteOutline, KitRole::error);
    options.actions = {{l10n.forumPageCancel(), false, false, false}, {l10n.forumMenuDeleteForum(), true, true, true}};
    const std::optional<bool> answer =
        co_await whileAlive(this, showOrvaneErrorDialog<bool>(this, l10n.forumMenuDeleteQuestion(),
                                                              l10n.forumMenuDeleteForum(), options, false));
    if (!answer.value_or(false)) co_return;
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    const std::optional<qint64> fid = menuForumId(m_inputs.forum.id);
    if (!uid || !password || !fid) co_return;
    const bool removed = co_await whileAlive(this, OvApiClient::instance().forums().removeForum(*uid, *password, *fid));
    // Unlike leaving, a failed deletion keeps the page open and does not call onChanged.
    if (!removed) {
        OrvaneSnackbarService::instance().show(l10n.forumMenuDeleteFailed());
        co_return;
    }
    // Copied before navigating, because leaving the page may destroy this button and m_inputs with
    // it. Nothing after the navigation touches a member.
    const std::function<void()> changed = m_inputs.onChanged;
    if (AppRouter* router = appRouterOf(this)) {
        // Without a page to go back to, the forum route is opened instead. If no router is found
        // the page stays, and the message and the callback still follow.
        if (router->canPop())
            router->pop();
        else
            router->go(QStringLiteral("/forum"));
    }
    OrvaneSnackbarService::instance().show(l10n.forumMenuDeleted());
    if (changed) changed();
}
