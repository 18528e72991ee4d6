#pragma once

#include "models/user_profile.h"
#include "ui/kit_style.h"

#include <QString>
#include <QStringList>

#include <optional>

class AppLocalizations;

// The account roles of the administration pages, by their wire values
// ("user", "admin", "root", "banned").
namespace AccountRoles {

// The roles the signed-in user may hand out, in the order offered: root may
// give any of the four; everyone else, and nobody signed in, only "user" and
// "banned". The role sheet and the create dialog offer exactly these.
QStringList assignable(const std::optional<UserProfile>& own);

// The display name of a normalised role; any unknown role shows as "User".
QString displayName(const AppLocalizations& l10n, const QString& role);
// The theme role of the role label's colour.
KitRole colorRole(const QString& role);

// Whether ban, delete and role change are withheld for target: the signed-in
// account itself (ownUid), and a root account unless the actor is root.
bool isProtected(const std::optional<UserProfile>& own, std::optional<qint64> ownUid, const UserProfile& target);

// The account's uid as an integer; none when its text is not a decimal integer.
std::optional<qint64> uidOf(const UserProfile& account);

} // namespace AccountRoles
