#pragma once

#include "models/merged_forward_preview.h"

#include <QList>
#include <QString>

#include <optional>

class AppLocalizations;

// Names and avatars of merged forwards (forwarded histories).

// The source conversation: its name, else "Group chat" or "Chat".
QString redirectRoomDisplayName(const AppLocalizations& l10n, const MergedForwardPreview& preview);
// A forwarded message's sender: the given name, "Unknown" without a uid, the
// cached profile's name, else "UID:{uid}".
QString redirectSenderName(std::optional<qint64> uid, const AppLocalizations& l10n,
                           const std::optional<QString>& senderName);
// The avatar of a sender's cached (or own) profile, if any.
std::optional<QString> redirectSenderAvatar(std::optional<qint64> uid);
// "1 message" or "{n} messages".
QString redirectCountText(const AppLocalizations& l10n, qint64 count);
// Asks in the background for every sender profile that is not cached yet.
void prefetchRedirectSenders(const MergedForwardPreview& preview);
