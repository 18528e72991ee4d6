#pragma once

#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class ExternalAuthWeb;
class QLabel;

// The server's web captcha page in the embedded browser (a private profile of
// its own). The page hands its token back with captchaDone(token); a call is
// taken only while the top-level page shows the captcha page's origin (scheme,
// host and port). The top-level page stays on that origin: any other address
// is refused and named in a strip above the page.
class ThirdPartyCaptchaSheet : public QWidget
{
    Q_OBJECT
public:
    // withBrowser false builds the page without a browser (the hand-back rules alone).
    explicit ThirdPartyCaptchaSheet(const QUrl& url, QWidget* parent = nullptr, bool withBrowser = true);
    ~ThirdPartyCaptchaSheet() override;

    // Opens the page over the window; the token, or none when it was closed.
    static QCoro::Task<std::optional<QString>> show(QWidget* context, QUrl url);

    // The token in captchaDone's arguments (a JSON array): the first argument
    // as text (a number or other value in its JSON form); none for no
    // argument, null or an empty text.
    static std::optional<QString> tokenOf(const QString& arguments);
    // Same scheme, host and port (default ports filled in).
    static bool isSameOrigin(const QUrl& address, const QUrl& origin);

    // A captchaDone call made while the top-level page showed pageUrl.
    void handleCaptchaDone(const QString& arguments, const QUrl& pageUrl);
    // The navigation rule: true to allow.
    bool acceptNavigation(const QUrl& address, bool isMainFrame);
    void showLoadError(const QString& description);

    QUrl url() const { return m_url; }
    QString loadError() const { return m_loadError; }
    QString blockedAddress() const { return m_blockedAddress; }
    QWidget* webView() const;

Q_SIGNALS:
    void finished(const QString& token);

private:
    QUrl m_url;
    QString m_loadError;
    QString m_blockedAddress;
    std::unique_ptr<ExternalAuthWeb> m_web;
    QLabel* m_strip = nullptr;
    QLabel* m_errorLabel = nullptr;
    bool m_finished = false;
};
