#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class LockException;

// The screen a locked program shows: it asks for the master password (or, when
// biometric unlock is on, offers the biometric check on the user's request) and
// unlocks through LockService. One attempt at a time; the typed text, the error
// and the busy flag live only as long as the screen.
class LockScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char* kKey = "lock-screen";

    explicit LockScreen(QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    std::optional<QString> errorText() const { return m_error; }

    // The two attempts (the button, Enter in the field, the biometric button).
    QCoro::Task<void> _unlockWithPassword();
    QCoro::Task<void> _unlockWithBiometrics();

    // The text shown for a LockException code.
    static QString _biometricErrorMessage(const class AppLocalizations& l10n, const QString& code);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void applyTexts();
    const AppLocalizations& l10n() const;

    QLineEdit* m_field = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_fieldLabel = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_unlockButton = nullptr;
    QWidget* m_spinner = nullptr;
    QAction* m_biometricAction = nullptr;
    bool m_busy = false;
    std::optional<QString> m_error;
};
