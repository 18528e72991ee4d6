/*
 * Supplies the texts, icon and dismiss action of one notice to its base class and decides when it
 * is visible. The dismiss action only calls SecurityNoticeService; the banner rereads its
 * condition whenever that service signals a change.
 */
#include "shell/https_fallback_banner.h"

#include "api/security_notice_service.h"
#include "base/app_localizations.h"
#include "ui/kit_glyphs.h"

namespace {

SecurityNoticeSwitcher::Notice fallbackNotice(QWidget* parent)
{
    const AppLocalizations* scoped = AppLocalizations::of(parent);
    const AppLocalizations& l10n = scoped ? *scoped : AppLocalizations::forKind(AppLocalizations::Kind::En);
    return {QStringLiteral("https-fallback-banner"),
            kitGlyphIcon(KitGlyph::noEncryption),
            l10n.kitHttpsFallbackTitle(),
            l10n.kitHttpsFallbackMessage(),
            l10n.kitDismiss(),
            [] { SecurityNoticeService::instance().dismissHttpsFallback(); }};
}

} // namespace

HttpsFallbackBanner::HttpsFallbackBanner(QWidget* parent)
    : SecurityNoticeSwitcher(fallbackNotice(parent), shouldShow(), parent)
{
    connect(&SecurityNoticeService::instance(), &SecurityNoticeService::changed, this, &HttpsFallbackBanner::refresh);
}

// Static, so the constructor can pass the result to the base class before this object is fully
// built.
bool HttpsFallbackBanner::shouldShow()
{
    const SecurityNoticeService& notices = SecurityNoticeService::instance();
    return notices.httpsFallbackActive() && !notices.httpsFallbackDismissed();
}

void HttpsFallbackBanner::refresh()
{
    setNoticeVisible(shouldShow());
}
