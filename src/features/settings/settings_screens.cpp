/*
 * Connects the settings page to the parts that open it or extend it. The lambdas registered here
 * create nothing during registration: each one builds a new widget, or opens a screen, when it is
 * called later.
 */
#include "features/settings/settings_screens.h"

#include "features/files/storage_management_screen.h"
#include "features/settings/appearance_setting_editors.h"
#include "features/settings/connection_setting_editors.h"
#include "features/settings/local_storage_block.h"
#include "features/settings/lock_setting_editors.h"
#include "features/settings/setting_editor_registry.h"
#include "features/settings/settings_screen.h"
#include "features/updates/update_info_card.h"
#include "shell/route_screen_registry.h"

void registerSettingsScreens()
{
    RouteScreenRegistry::instance().registerScreen(
        QStringLiteral("/settings"),
        [](const RouteState&, const QVariantMap&) -> QWidget* { return new SettingsScreen(); });
    // The entries that bring editors of their own.
    registerAppearanceSettingEditors();
    registerConnectionSettingEditors();
    registerLocalStorageSettingEditors();
    registerLockSettingEditors();
    // The registry finds an editor by its key, here "checkUpdateNow". The item and parent
    // arguments are ignored, so the card is returned without a parent.
    SettingEditorRegistry::instance().registerEditor(
        QStringLiteral("checkUpdateNow"),
        [](const SettingItem&, QWidget*) -> QWidget* { return new UpdateInfoCard(); });
    // The block gets the way to open the storage screen as a callback.
    LocalStorageBlock::setOpenCloudFiles([](QWidget* context) { StorageManagementScreen::open(context); });
}
