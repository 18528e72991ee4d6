#pragma once

#include "features/account/account_form_page.h"

#include <qcoro/qcorotask.h>

class FormField;
class AccountSubmitButton;
class KitButton;
class QTimer;

// "/forgot-password": a new password with a code the server mails to the
// account's registered address. The send button waits 60 seconds between
// codes; a successful reset returns to the sign-in page.
class ForgotPasswordScreen : public AccountFormPage
{
    Q_OBJECT
public:
    static constexpr int kCountdownSeconds = 60;

    explicit ForgotPasswordScreen(QWidget* parent = nullptr);

    FormField* emailField() const { return m_email; }
    FormField* codeField() const { return m_code; }
    FormField* newPasswordField() const { return m_newPassword; }
    FormField* confirmationField() const { return m_confirmation; }
    KitButton* sendButton() const { return m_send; }
    AccountSubmitButton* submitButton() const { return m_submit; }
    bool isBusy() const { return m_busy; }
    bool codeSent() const { return m_codeSent; }
    int countdown() const { return m_countdown; }
    QTimer* countdownTimer() const { return m_timer; }

    QCoro::Task<void> sendCode();
    QCoro::Task<void> submit();
    // One second of the countdown (what the countdown timer runs).
    void countdownTick();

private:
    void startCountdown();
    void setBusy(bool busy);
    void updateSendButton();
    // Checks the four fields together; false when one shows an error.
    bool validate();

    FormField* m_email = nullptr;
    FormField* m_code = nullptr;
    KitButton* m_send = nullptr;
    FormField* m_newPassword = nullptr;
    FormField* m_confirmation = nullptr;
    AccountSubmitButton* m_submit = nullptr;
    QTimer* m_timer = nullptr;
    bool m_busy = false;
    bool m_codeSent = false;
    int m_countdown = 0;
};
