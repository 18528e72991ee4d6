/*
 * Keeps the banner state in flags: two dismissals that are also stored through SettingsService,
 * and an active fallback that lives only in memory. init() loads the stored dismissals once, and
 * the getters then answer from the flags. The report, clear and dismiss methods return early when
 * the flag already has the wanted value, so they emit changed() only on a real change.
 */
#include "api/security_notice_service.h"

#include "models/settings_service.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSecurityNotice, "SecurityNoticeService")

namespace {
const QString kInsecureContextKey = QStringLiteral("securityNoticeInsecureContextDismissedV1");
const QString kHttpsFallbackKey = QStringLiteral("securityNoticeHttpsFallbackDismissedV1");
} // namespace

SecurityNoticeService& SecurityNoticeService::instance()
{
    // Created on first use and not deleted, so it stays usable during static destruction at exit.
    static SecurityNoticeService* service = new SecurityNoticeService();
    return *service;
}

void SecurityNoticeService::resetForTests()
{
    // Emits no signal and leaves the stored settings alone, so the next init() reads them again.
    m_loaded = m_insecureContextDismissed = m_httpsFallbackDismissed = m_httpsFallbackActive = false;
}

void SecurityNoticeService::init()
{
    if (m_loaded) return;
    auto& settings = SettingsService::instance();
    settings.init();
    m_insecureContextDismissed = settings.getValue(kInsecureContextKey, false);
    m_httpsFallbackDismissed = settings.getValue(kHttpsFallbackKey, false);
    m_loaded = true;
    Q_EMIT changed();
}

void SecurityNoticeService::reportHttpsFallback()
{
    if (m_httpsFallbackActive) return;
    m_httpsFallbackActive = true;
    Q_EMIT changed();
    qCWarning(lcSecurityNotice) << "SecurityNotice: HTTPS was requested but unreachable, fell back to HTTP";
}

void SecurityNoticeService::clearHttpsFallback()
{
    if (!m_httpsFallbackActive) return;
    m_httpsFallbackActive = false;
    Q_EMIT changed();
}

void SecurityNoticeService::dismissInsecureContext()
{
    if (m_insecureContextDismissed) return;
    // The flag is set first, so a changed() listener already reads the banner as dismissed.
    m_insecureContextDismissed = true;
    Q_EMIT changed();
    SettingsService::instance().setValue(kInsecureContextKey, true);
    qCInfo(lcSecurityNotice) << "SecurityNotice: insecure context banner dismissed for good";
}

void SecurityNoticeService::dismissHttpsFallback()
{
    if (m_httpsFallbackDismissed) return;
    m_httpsFallbackDismissed = true;
    Q_EMIT changed();
    SettingsService::instance().setValue(kHttpsFallbackKey, true);
    qCInfo(lcSecurityNotice) << "SecurityNotice: https fallback banner dismissed for good";
}
