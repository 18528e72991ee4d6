#pragma once

#include <QObject>

// The two security banners: HTTPS fell back to HTTP, and credentials are kept
// in an insecure place. Dismissals are kept for good.
class SecurityNoticeService : public QObject
{
    Q_OBJECT
public:
    static SecurityNoticeService& instance();

    void init();
    bool loaded() const { return m_loaded; }
    bool insecureContextDismissed() const { return m_insecureContextDismissed; }
    bool httpsFallbackDismissed() const { return m_httpsFallbackDismissed; }
    bool httpsFallbackActive() const { return m_httpsFallbackActive; }

    void reportHttpsFallback();
    void clearHttpsFallback();
    void dismissInsecureContext();
    void dismissHttpsFallback();

    void resetForTests();

Q_SIGNALS:
    void changed();

private:
    SecurityNoticeService() = default;

    bool m_loaded = false;
    bool m_insecureContextDismissed = false;
    bool m_httpsFallbackDismissed = false;
    bool m_httpsFallbackActive = false;
};
