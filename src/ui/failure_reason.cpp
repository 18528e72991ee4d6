/*
 * Maps a send failure code to localised text by exact, case-sensitive comparison; an empty code is
 * handled like an absent one.
 */
#include "ui/failure_reason.h"

#include "base/app_localizations.h"

QString localizeFailureReason(const AppLocalizations& l10n, const std::optional<QString>& code)
{
    if (!code || code->isEmpty()) return l10n.kitSendFailedRetry();
    if (*code == u"send.timeout") return l10n.kitSendTimeout();
    if (*code == u"send.network") return l10n.kitSendNetwork();
    if (*code == u"send.rejected") return l10n.kitSendRejected();
    if (*code == u"send.upload") return l10n.kitSendUpload();
    return *code;
}
