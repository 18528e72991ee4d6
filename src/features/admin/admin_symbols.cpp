/*
 * Builds the fixed list of symbol names in alphabetical order, without duplicates; the spelling
 * has to match the names passed to Symbols::icon, so a hub card given a new symbol needs its name
 * added here as well.
 */
#include "features/admin/admin_symbols.h"

QStringList adminScreenSymbolNames()
{
    return {QStringLiteral("admin_panel_settings"),
            QStringLiteral("campaign"),
            QStringLiteral("chevron_right"),
            QStringLiteral("delete_forever"),
            QStringLiteral("description"),
            QStringLiteral("folder"),
            QStringLiteral("group"),
            QStringLiteral("image"),
            QStringLiteral("inventory_2"),
            QStringLiteral("lock"),
            QStringLiteral("pending_actions"),
            QStringLiteral("refresh"),
            QStringLiteral("support_agent"),
            QStringLiteral("tune"),
            QStringLiteral("visibility"),
            QStringLiteral("warning")};
}
