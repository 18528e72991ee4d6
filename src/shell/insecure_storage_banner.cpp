/*
 * Builds one notice for the base class and shows or hides it from two inputs: the status of
 * SecureCredentials and the dismissal kept by SecurityNoticeService. The state lives in those two
 * services, and the banner recomputes its visibility from them.
 */
#include "shell/insecure_storage_banner.h"

#include "api/security_notice_service.h"
#include "base/app_localizations.h"
#include "session/secure_credentials.h"
#include "ui/kit_glyphs.h"

namespace {

SecurityNoticeSwitcher::Notice insecureNotice(QWidget* parent)
{
    const AppLocalizations* scoped = AppLocalizations::of(parent);
    const AppLocalizations& l10n = scoped ? *scoped : AppLocalizations::forKind(AppLocalizations::Kind::En);
    return {QStringLiteral("insecure-storage-banner"),
            kitGlyphIcon(KitGlyph::lockOpen),
            l10n.kitInsecureStorageTitle(),
            l10n.kitInsecureStorageMessage(),
            l10n.kitDismiss(),
            [] { SecurityNoticeService::instance().dismissInsecureContext(); }};
}

} // namespace

InsecureStorageBanner::InsecureStorageBanner(QWidget* parent)
    : SecurityNoticeSwitcher(insecureNotice(parent), shouldShow(), parent)
{
    connect(&SecureCredentials::instance(), &SecureCredentials::changed, this, &InsecureStorageBanner::refresh);
    // Both connections are needed because shouldShow() reads both objects; with one missing, a
    // change on that side would leave the banner as it was.
    connect(&SecurityNoticeService::instance(), &SecurityNoticeService::changed, this, &InsecureStorageBanner::refresh);
}

bool InsecureStorageBanner::shouldShow()
{
    return SecureCredentials::instance().status() == SecureStorageStatus::insecureWebContext &&
           !SecurityNoticeService::instance().insecureContextDismissed();
}

void InsecureStorageBanner::refresh()
{
    setNoticeVisible(shouldShow());
}
