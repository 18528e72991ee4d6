/*
 * Puts each navigation request, subframes included, to a caller's function; with an empty policy
 * the navigation is accepted.
 */
#include "features/login/webauth/external_auth_page.h"

ExternalAuthPage::ExternalAuthPage(QWebEngineProfile* profile, Policy policy, QObject* parent)
    : QWebEnginePage(profile, parent), m_policy(std::move(policy))
{}

bool ExternalAuthPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(type)
    return m_policy ? m_policy(url, isMainFrame) : true;
}
