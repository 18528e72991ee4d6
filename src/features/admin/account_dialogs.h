#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class FormField;
class KitButton;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

// What the create dialog collects. The user name and the optional fields are
// trimmed; the password is kept exactly as typed.
struct AccountCreateData {
    QString username;
    QString password;
    QString role = QStringLiteral("user");
    QString email;
    QString sign;
    QString introduction;

    bool operator==(const AccountCreateData&) const = default;
};

// What the edit dialog collects; an empty password leaves the old one.
struct AccountEditData {
    QString username;
    QString password;
    QString email;
    QString sign;
    QString introduction;

    bool operator==(const AccountEditData&) const = default;
};

// The frame both dialogs share: icon and title, a muted explanation, the
// scrolled form, and Cancel beside the confirm button. Errors show under the
// fields only after the confirm button was pressed.
class AccountFormDialog : public QFrame
{
    Q_OBJECT
public:
    KitButton* cancelButton() const { return m_cancel; }
    KitButton* confirmButton() const { return m_confirm; }
    QLabel* explanationLabel() const { return m_explanation; }
    FormField* usernameField() const { return m_username; }
    FormField* emailField() const { return m_email; }
    FormField* signField() const { return m_sign; }
    QPlainTextEdit* introductionField() const { return m_introduction; }

Q_SIGNALS:
    // The confirm button with valid input (accepted) or Cancel (not accepted).
    void finished(bool accepted);

protected:
    AccountFormDialog(const QString& title, const QString& iconName, const QString& explanation,
                      const QString& confirmLabel, const QString& confirmIconName, QWidget* parent);

    // Adds the user-name field first in the form.
    void addUsername(const QString& text);
    // Adds the three optional fields last in the form.
    void addOptionalFields(const QString& email, const QString& sign, const QString& introduction);
    void addToForm(QWidget* widget);
    // Marks the required user name; true when the whole form may be sent.
    virtual bool validate();
    // Enter in a single-line field moves to the next one.
    void chainFocus(const QList<FormField*>& fields);

    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refit();

    QLabel* m_explanation = nullptr;
    QVBoxLayout* m_form = nullptr;
    QScrollArea* m_scroll = nullptr;
    FormField* m_username = nullptr;
    FormField* m_email = nullptr;
    FormField* m_sign = nullptr;
    QPlainTextEdit* m_introduction = nullptr;
    KitButton* m_cancel = nullptr;
    KitButton* m_confirm = nullptr;
};

// "Create account": user name, password and its confirmation (shown or
// hidden together), the role among roles, and the optional fields.
class AccountCreateDialog : public AccountFormDialog
{
    Q_OBJECT
public:
    AccountCreateDialog(const QStringList& roles, const AccountCreateData& prefill, QWidget* parent = nullptr);

    FormField* passwordField() const { return m_password; }
    FormField* confirmField() const { return m_confirmPassword; }
    QComboBox* roleBox() const { return m_role; }
    QStringList roles() const { return m_roles; }
    AccountCreateData data() const;
    // Runs the checks as the confirm button does; true when nothing is wrong.
    bool check() { return validate(); }

protected:
    bool validate() override;

private:
    QStringList m_roles;
    FormField* m_password = nullptr;
    FormField* m_confirmPassword = nullptr;
    QComboBox* m_role = nullptr;
};

// "Edit Account": user name, an optional new password and the optional fields.
class AccountEditDialog : public AccountFormDialog
{
    Q_OBJECT
public:
    explicit AccountEditDialog(const AccountEditData& prefill, QWidget* parent = nullptr);

    FormField* passwordField() const { return m_password; }
    AccountEditData data() const;
    bool check() { return validate(); }

private:
    FormField* m_password = nullptr;
};

// Shows the create dialog over context's window, prefilled; the entered data
// on "Create account", none for Cancel, Escape or a click beside it.
QCoro::Task<std::optional<AccountCreateData>> showAccountCreateDialog(QWidget* context, QStringList roles,
                                                                      AccountCreateData prefill = {});
// The same for the edit dialog.
QCoro::Task<std::optional<AccountEditData>> showAccountEditDialog(QWidget* context, AccountEditData prefill);
