#pragma once

#include "api/ov_account_records.h"
#include "api/ov_server_config.h"

#include <QVariant>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class InlineLoadingIndicator;
class KitButton;
class QLabel;
class QScrollArea;
class QToolButton;
class RegisterFormField;

// Registration step one ("/register"): user name, password with its
// confirmation and, when the server asks for one, the captcha (a picture, or
// the server's web captcha page). It reads the server's information document
// and hands everything to step two, which does the registration.
class RegisterScreen : public QWidget
{
    Q_OBJECT
public:
    RegisterScreen(std::optional<QString> username, std::optional<QString> password, QWidget* parent = nullptr);

    RegisterFormField* usernameField() const { return m_username; }
    RegisterFormField* passwordField() const { return m_password; }
    RegisterFormField* confirmField() const { return m_confirm; }
    RegisterFormField* captchaField() const { return m_captchaAnswer; }
    KitButton* nextButton() const { return m_next; }
    KitButton* backToLoginButton() const { return m_backToLogin; }
    QWidget* captchaSection() const { return m_captchaSection; }
    QLabel* captchaPicture() const { return m_picture; }
    QToolButton* captchaRefreshButton() const { return m_refresh; }
    QLabel* webCaptchaStatus() const { return m_webStatus; }
    KitButton* webCaptchaButton() const { return m_webButton; }

    bool isLoading() const { return m_loading; }
    bool requiresEmail() const { return m_requiresEmail; }
    bool captchaEnabled() const { return m_captchaEnabled; }
    bool isCaptchaLoading() const { return m_captchaLoading; }
    const std::optional<OvCaptchaInfo>& captcha() const { return m_captcha; }
    const std::optional<QString>& captchaToken() const { return m_captchaToken; }
    // A captcha is required and the server's provider is not its own picture.
    bool isThirdPartyCaptcha() const;

    QCoro::Task<void> fetchServerInfo();
    QCoro::Task<void> refreshCaptcha();
    QCoro::Task<void> openThirdPartyCaptcha();
    // The token the captcha page returned (none: the page was closed).
    void acceptCaptchaToken(const std::optional<QString>& token);
    // "Next": checks every field, then hands over to step two.
    void submit();
    QCoro::Task<void> nextStep();
    // What step two came back with: true when the server refused the captcha.
    QCoro::Task<void> applyStepTwoResult(QVariant result);

private:
    void buildCaptchaSection(QWidget* parent);
    void updateView();
    void close();

    RegisterFormField* m_username = nullptr;
    RegisterFormField* m_password = nullptr;
    RegisterFormField* m_confirm = nullptr;
    RegisterFormField* m_captchaAnswer = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_captchaSection = nullptr;
    QWidget* m_webRow = nullptr;
    QLabel* m_webCheck = nullptr;
    QLabel* m_webStatus = nullptr;
    KitButton* m_webButton = nullptr;
    QWidget* m_imageRow = nullptr;
    QLabel* m_picture = nullptr;
    QLabel* m_placeholderNote = nullptr;
    InlineLoadingIndicator* m_pictureSpinner = nullptr;
    QToolButton* m_refresh = nullptr;
    KitButton* m_next = nullptr;
    InlineLoadingIndicator* m_loadingRing = nullptr;
    KitButton* m_backToLogin = nullptr;

    bool m_loading = true;
    bool m_requiresEmail = false;
    bool m_captchaEnabled = false;
    std::optional<OvServerConfig> m_config;
    std::optional<OvCaptchaInfo> m_captcha;
    bool m_captchaLoading = false;
    std::optional<QString> m_captchaToken;
    bool m_stepTwoOpen = false;
};
