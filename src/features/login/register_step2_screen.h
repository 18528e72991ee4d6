#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class InlineLoadingIndicator;
class KitButton;
class RegisterFormField;

// Registration step two ("/register/step2"): the e-mail address when the
// server verifies one, then the registration itself. A refused captcha goes
// back to step one with true; with e-mail the activation step follows, without
// it the success page.
class RegisterStep2Screen : public QWidget
{
    Q_OBJECT
public:
    struct Params {
        QString username;
        QString password;
        bool requiresEmail = false;
        std::optional<QString> captchaCode;
        std::optional<QString> captchaStamp;
        std::optional<QString> captchaToken;
    };

    explicit RegisterStep2Screen(Params params, QWidget* parent = nullptr);

    RegisterFormField* emailField() const { return m_email; }
    KitButton* submitButton() const { return m_submit; }
    KitButton* previousButton() const { return m_previous; }
    bool isSubmitting() const { return m_submitting; }

    void submit();
    QCoro::Task<void> nextStep();

private:
    void setSubmitting(bool submitting);

    Params m_params;
    RegisterFormField* m_email = nullptr;
    KitButton* m_submit = nullptr;
    InlineLoadingIndicator* m_spinner = nullptr;
    KitButton* m_previous = nullptr;
    bool m_submitting = false;
};
