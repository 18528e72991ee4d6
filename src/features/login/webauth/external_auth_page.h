#pragma once

#include <QWebEnginePage>

#include <functional>

// The web page of the in-app sign-in: every navigation is put to the sheet's rule first.
class ExternalAuthPage : public QWebEnginePage
{
    Q_OBJECT
public:
    using Policy = std::function<bool(const QUrl& url, bool isMainFrame)>;

    ExternalAuthPage(QWebEngineProfile* profile, Policy policy, QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    Policy m_policy;
};
