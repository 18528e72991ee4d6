#pragma once

#include <QWidget>

class KitButton;

// The end of registration ("/register/success"): the confirmation and the way
// back to the sign-in page, which replaces the registration pages.
class RegisterSuccessScreen : public QWidget
{
    Q_OBJECT
public:
    explicit RegisterSuccessScreen(QWidget* parent = nullptr);

    KitButton* backToLoginButton() const { return m_backToLogin; }

private:
    KitButton* m_backToLogin = nullptr;
};
