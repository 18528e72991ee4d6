/*
 * Gathers the places a user can jump to and offers them in a dialog. Each item carries a
 * ready-made action, so the dialog needs no knowledge of routes. show() builds the list anew for
 * each opening and waits until the dialog has closed.
 */
#include "features/main/command_palette.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "features/main/command_palette_dialog.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/feature_flags.h"
#include "ui/kit_navigation.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace CommandPalette {

bool isEnabled()
{
    return SettingsService::instance().getValue(QStringLiteral("commandPaletteEnabled"), true);
}

QList<CommandPaletteItem> buildDefaultCommands(QWidget* context, AppRouter* router)
{
    // A context without a localization scope gets English titles instead of none.
    const AppLocalizations* found = AppLocalizations::of(context);
    const AppLocalizations& l10n = found ? *found : AppLocalizations::forKind(AppLocalizations::Kind::En);
    // The actions are stored in items and may run after the router is gone; the guarded pointer
    // then turns them into no-ops.
    QPointer<AppRouter> target(router);
    const auto go = [target](const QString& location) {
        return [target, location] {
            if (target) target->go(location);
        };
    };
    const auto push = [target](const QString& location) {
        return [target, location] {
            if (target) target->push(location);
        };
    };
    const OvFeatureFlags& flags = FeatureFlags::instance().flags();
    const auto& profile = AuthState::instance().profile();

    QList<CommandPaletteItem> items;
    items.append({KitGlyph::chatBubble, l10n.mainNavChat(), {}, go(QStringLiteral("/chat"))});
    if (flags.announcement)
        items.append({KitGlyph::campaign, l10n.mainNavAnnouncement(), {}, go(QStringLiteral("/announcement"))});
    if (flags.forum) items.append({KitGlyph::forum, l10n.mainNavForum(), {}, go(QStringLiteral("/forum"))});
    items.append({KitGlyph::accountCircle, l10n.mainNavAccount(), {}, go(QStringLiteral("/account"))});
    // The profile can be absent, so it is tested before its rights are read.
    if (profile && profile->hasAdminAccess())
        items.append({KitGlyph::adminPanel, l10n.mainNavAdmin(), {}, go(QStringLiteral("/admin"))});
    items.append({KitGlyph::search, l10n.paletteSearch(), {}, push(QStringLiteral("/search"))});
    items.append({KitGlyph::groups, l10n.paletteSearchGroups(), {}, push(QStringLiteral("/group/search"))});
    items.append({KitGlyph::personAdd, l10n.paletteFriendRequests(), {}, push(QStringLiteral("/friends/requests"))});
    items.append({KitGlyph::settings, l10n.paletteSettings(), {}, push(QStringLiteral("/settings"))});
    items.append({KitGlyph::info, l10n.paletteAbout(), {}, push(QStringLiteral("/about"))});
    // Names, last messages and routes are copied, so the items are a snapshot that later changes
    // to the list do not touch. A room with id 42 leads to /chat/42.
    for (const ChatRoom& room : ChatDataService::instance().list().rooms()) {
        items.append({room.type == ChatType::group ? KitGlyph::groups : KitGlyph::person, room.name,
                      room.lastMessage.value_or(QString()), go(QStringLiteral("/chat/") + room.id)});
    }
    return items;
}

QCoro::Task<void> show(QWidget* context, AppRouter* router)
{
    if (!context || !isEnabled()) co_return;
    QWidget* host = KitNavigation::rootOverlay(context);
    if (!host) co_return;
    auto* dialog = new CommandPaletteDialog(host, buildDefaultCommands(context, router));
    dialog->open();
    // The dialog emits closed before it runs the chosen action, so a caller must not take
    // completion to mean that navigation has happened.
    co_await qCoro(dialog, &CommandPaletteDialog::closed);
}

} // namespace CommandPalette
