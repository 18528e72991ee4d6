/*
 * Holds the role rules as stateless functions: which roles may be given, how a role is named and
 * coloured, and which accounts are off limits. Roles are compared as exact lowercase strings.
 */
#include "features/admin/account_roles.h"

#include "base/app_localizations.h"

#include <QRegularExpression>

namespace AccountRoles {

// A missing own profile counts as not root and gets the short list.
QStringList assignable(const std::optional<UserProfile>& own)
{
    if (own && own->normalizedStat() == u"root")
        return {QStringLiteral("user"), QStringLiteral("admin"), QStringLiteral("root"), QStringLiteral("banned")};
    return {QStringLiteral("user"), QStringLiteral("banned")};
}

QString displayName(const AppLocalizations& l10n, const QString& role)
{
    if (role == u"root") return l10n.accountManageRoleRoot();
    if (role == u"admin") return l10n.accountManageRoleAdmin();
    if (role == u"banned") return l10n.accountManageRoleBanned();
    // Any unknown role is named as a plain user.
    return l10n.accountManageRoleUser();
}

KitRole colorRole(const QString& role)
{
    if (role == u"root") return KitRole::error;
    if (role == u"admin") return KitRole::primary;
    if (role == u"banned") return KitRole::outline;
    return KitRole::onSecondaryContainer; // the secondary family
}

// Numeric comparison comes first, so "007" and 7 are the same account; the text comparison still
// covers ids that are not numbers or a missing ownUid.
bool isProtected(const std::optional<UserProfile>& own, std::optional<qint64> ownUid, const UserProfile& target)
{
    const std::optional<qint64> targetUid = uidOf(target);
    if (targetUid && ownUid && *targetUid == *ownUid) return true;
    if (own && target.uid.trimmed() == own->uid.trimmed()) return true;
    const bool actorIsRoot = own && own->normalizedStat() == u"root";
    return target.normalizedStat() == u"root" && !actorIsRoot;
}

std::optional<qint64> uidOf(const UserProfile& account)
{
    // Eighteen digits always fit a qint64, so the conversion cannot overflow; longer ids give
    // none.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]{1,18}$"));
    const QString text = account.uid.trimmed();
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    return text.toLongLong();
}

} // namespace AccountRoles
