#pragma once

#include <QString>

#include <optional>

class AppLocalizations;

// The failure line of an outgoing message that could not be sent: the text of a
// known code ("send.timeout", "send.network", "send.rejected", "send.upload"), the
// general retry text without a code, and any other code unchanged.
QString localizeFailureReason(const AppLocalizations& l10n, const std::optional<QString>& code);
