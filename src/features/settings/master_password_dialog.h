#pragma once

#include <QFrame>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class AppLocalizations;
class FormField;
class KitButton;
class QLabel;
class QLineEdit;

// The dialog behind the master password entries: set a first password, change
// it, or remove it. It only checks what was typed (filled in, long enough, the
// same twice); whether the current password is right is LockService's answer.
// The typed passwords live only in the fields and in the result: the fields
// are emptied when the dialog closes, however it closes.
class MasterPasswordDialog : public QFrame
{
    Q_OBJECT
public:
    enum class Mode { set, change, disable };

    // What a submit hands back, exactly as typed: no current password in set
    // mode, no new one in disable mode.
    struct Result {
        Mode mode = Mode::set;
        std::optional<QString> currentPassword;
        std::optional<QString> newPassword;
    };

    static constexpr int kMinimumLength = 4;

    MasterPasswordDialog(Mode mode, const AppLocalizations& l10n, QWidget* parent = nullptr);
    ~MasterPasswordDialog() override;

    // Shows the dialog over the context's window; none for Cancel, a click
    // outside or Escape. A set or change dialog follows LockService when the
    // password was set or removed while it was open (see trySubmit).
    static QCoro::Task<std::optional<Result>> ask(QWidget* context, Mode mode);

    static QString titleFor(Mode mode, const AppLocalizations& l10n);

    Mode mode() const { return m_mode; }
    std::optional<QString> errorText() const { return m_error; }
    QLineEdit* currentField() const;
    QLineEdit* newField() const;
    QLineEdit* confirmField() const;
    QLabel* titleLabel() const { return m_title; }
    QLabel* errorLabel() const { return m_errorLabel; }
    KitButton* cancelButton() const { return m_cancel; }
    KitButton* submitButton() const { return m_submit; }

    // The submit checks, in order; the result when the dialog may close. A set
    // or change dialog first takes the mode LockService calls for now.
    std::optional<Result> trySubmit();
    // Empties the three fields (their undo history too).
    void clearFields();

    QSize sizeHint() const override;

public Q_SLOTS:
    void submit();

Q_SIGNALS:
    void submitted(const MasterPasswordDialog::Result& result);
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyMode();
    // Grows or shrinks the shown dialog around its centre after a row appeared or went.
    void refit();
    void setError(std::optional<QString> error);

    const AppLocalizations& m_l10n;
    Mode m_mode;
    QLabel* m_title = nullptr;
    FormField* m_current = nullptr;
    FormField* m_new = nullptr;
    FormField* m_confirm = nullptr;
    QLabel* m_errorLabel = nullptr;
    KitButton* m_cancel = nullptr;
    KitButton* m_submit = nullptr;
    std::optional<QString> m_error;
};
