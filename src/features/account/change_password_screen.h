#pragma once

#include "features/account/account_form_page.h"

#include <qcoro/qcorotask.h>

class FormField;
class AccountSubmitButton;

// "/change-password": replaces the signed-in user's password. The current
// password goes with the request; after a success the page closes when there
// is a page to go back to.
class ChangePasswordScreen : public AccountFormPage
{
    Q_OBJECT
public:
    explicit ChangePasswordScreen(QWidget* parent = nullptr);

    FormField* currentField() const { return m_current; }
    FormField* newPasswordField() const { return m_newPassword; }
    FormField* confirmationField() const { return m_confirmation; }
    AccountSubmitButton* submitButton() const { return m_submit; }
    bool isBusy() const { return m_busy; }

    QCoro::Task<void> submit();

private:
    bool validate();

    FormField* m_current = nullptr;
    FormField* m_newPassword = nullptr;
    FormField* m_confirmation = nullptr;
    AccountSubmitButton* m_submit = nullptr;
    bool m_busy = false;
};
