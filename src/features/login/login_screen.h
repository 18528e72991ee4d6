/*
 * Declares a page widget whose longer work runs as coroutines behind its controls. An external
 * sign-in loads the configuration, asks for a channel, checks the server key, runs one of three
 * channel routines and ends in exchangeAndFinish and finishExternalLogin. m_busy holds back new
 * attempts while the network is awaited, and m_waitingForBrowser marks the longer wait for a
 * browser return. m_waitGeneration lets a routine that resumes late see that its wait was
 * cancelled or replaced.
 */
#pragma once

#include "base/app_localizations.h"
#include "models/external_auth_config.h"
#include "platform/connectivity_monitor.h"

#include <QList>
#include <QMetaObject>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AppRouter;
class InlineLoadingIndicator;
class KitButton;
class LoginServerKeyCheck;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class ServerSelector;
class SessionHolder;

// The sign-in page ("/login"): the server selector, user name and password,
// the external sign-in block, registration and password-reset links, and the
// network indicator. The server-key checks (LoginServerKeyCheck) run around
// every sign-in.
class LoginScreen : public QWidget
{
    Q_OBJECT
public:
    // The channel sheet returns the choice as an int inside a QVariant, and
    // pickExternalAuthChannel casts it back, so both ends depend on these enumerators.
    enum class ExternalAuthChannel { inApp, systemBrowser, manual };

    // sessions: the signed-in session a server switch ends.
    explicit LoginScreen(SessionHolder& sessions, QWidget* parent = nullptr);
    // Defined out of line because m_keyCheck is a unique_ptr to a type that is only declared here;
    // destroying it needs the complete type.
    ~LoginScreen() override;

    // The snackbar text of a password sign-in failure key.
    static QString loginErrorText(const AppLocalizations& l10n, const QString& key);
    // The snackbar text of an external sign-in failure key.
    static QString externalLoginErrorText(const AppLocalizations& l10n, const QString& key);
    // 16 random bytes as 32 lower-case hexadecimal digits.
    static QString randomStateToken();

    QLineEdit* usernameField() const { return m_username; }
    QLineEdit* passwordField() const { return m_password; }
    QAbstractButton* revealButton() const { return m_reveal; }
    KitButton* loginButton() const { return m_loginButton; }
    InlineLoadingIndicator* loginSpinner() const { return m_loginSpinner; }
    KitButton* registerButton() const { return m_registerButton; }
    KitButton* forgotButton() const { return m_forgotButton; }
    QToolButton* settingsButton() const { return m_settingsButton; }
    QToolButton* networkButton() const { return m_networkButton; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* nameLabel() const { return m_name; }
    ServerSelector* serverSelector() const { return m_selector; }
    QWidget* externalBlock() const { return m_externalBlock; }
    // Null while the external block is hidden. Each rebuild of the block replaces the button, so
    // fetch it again after a state change and do not keep the pointer.
    KitButton* externalMainButton() const { return m_externalMain; }
    // Null except while the page waits for a browser return.
    KitButton* cancelWaitButton() const { return m_cancelWait; }
    QList<QAbstractButton*> providerButtons() const { return m_providerButtons; }
    bool isBusy() const { return m_busy; }
    bool isWaitingForBrowser() const { return m_waitingForBrowser; }
    std::optional<bool> registrationAllowed() const { return m_registrationAllowed; }
    const QList<ConnectivityKind>& connectivity() const { return m_connectivity; }
    bool isConnectedToInternet() const { return ConnectivityMonitor::isOnline(m_connectivity); }

    // The operations behind the controls.
    QCoro::Task<void> login();
    // Without a providerId the general authorize page is opened; with one, the start page of that
    // provider.
    QCoro::Task<void> loginWithExternalAuth(std::optional<QString> providerId);
    void cancelExternalAuthWait();
    QCoro::Task<void> showNetworkStatus();
    void openRegister();
    void openSettings();
    void openForgotPassword();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildCard();
    void applyBranding();
    void setBusy(bool busy);
    void updateRegisterVisibility();
    void rebuildExternalBlock();
    void setWaitingForBrowser(bool waiting);
    void clearPending();
    void onServerChanged();
    QCoro::Task<void> refreshServerDependent();
    QCoro::Task<void> initConnectivity();
    QCoro::Task<void> fetchRegistrationSwitch();
    AppRouter* router() const;
    void go(const QString& location);
    void push(const QString& location, const QVariant& extra = {});

    // Gives no value when the sheet closes without a choice.
    QCoro::Task<std::optional<ExternalAuthChannel>> pickExternalAuthChannel();
    // The coroutines take their arguments by value: the copies live in the coroutine frame, while
    // a reference could dangle after the first suspension.
    QCoro::Task<void> loginWithExternalWebView(ExternalAuthConfig config, std::optional<QString> providerId);
    QCoro::Task<void> loginWithExternalBrowser(std::optional<QString> providerId);
    QCoro::Task<void> loginWithExternalManual(std::optional<QString> providerId);
    QCoro::Task<void> openManualTicketDialog(QString baseUrl, std::optional<QString> providerId, QString state);
    QCoro::Task<bool> openManualAuthorizePage(QString baseUrl, std::optional<QString> providerId, QString state);
    QCoro::Task<void> exchangeAndFinish(QString ticket, std::optional<QString> codeVerifier);
    QCoro::Task<void> finishExternalLogin(QString externalToken);
    // Only the system browser channel passes redirect and challenge; the other two leave them out.
    // Gives no value when the service cannot build an address.
    std::optional<QUrl> startAddress(const std::optional<QString>& providerId, const QString& state,
                                     const QString& baseUrl, const std::optional<QString>& redirect = std::nullopt,
                                     const std::optional<QString>& challenge = std::nullopt) const;

    QLineEdit* m_username = nullptr;
    QLineEdit* m_password = nullptr;
    QAbstractButton* m_reveal = nullptr;
    KitButton* m_loginButton = nullptr;
    InlineLoadingIndicator* m_loginSpinner = nullptr;
    KitButton* m_registerButton = nullptr;
    KitButton* m_forgotButton = nullptr;
    QToolButton* m_settingsButton = nullptr;
    QToolButton* m_networkButton = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_logo = nullptr;
    ServerSelector* m_selector = nullptr;
    QWidget* m_externalBlock = nullptr;
    QVBoxLayout* m_externalLayout = nullptr;
    KitButton* m_externalMain = nullptr;
    KitButton* m_cancelWait = nullptr;
    // Non-owning: the buttons are children of m_externalBlock, and the list is emptied and
    // refilled by each rebuild.
    QList<QAbstractButton*> m_providerButtons;

    bool m_obscure = true;
    bool m_busy = false;
    bool m_waitingForBrowser = false;
    // Raised when a browser wait starts, when it is cancelled and when the ticket dialog opens. A
    // waiting routine compares its own copy with this after it resumes.
    int m_waitGeneration = 0;
    // The three pending values describe one browser attempt. They are set together when the wait
    // begins and cleared together by clearPending, so the ticket dialog can continue that same
    // attempt.
    std::optional<QString> m_pendingState;
    std::optional<QString> m_pendingBaseUrl;
    std::optional<QString> m_pendingProviderId;
    // Starts with the single entry none, not as an empty list.
    QList<ConnectivityKind> m_connectivity{ConnectivityKind::none};
    QMetaObject::Connection m_connectivitySubscription;
    // Held by reference, so the session holder has to outlive the page.
    SessionHolder& m_sessions;
    // One object serves the checks before and after a sign-in, because the first leaves a result
    // that the second picks up.
    std::unique_ptr<LoginServerKeyCheck> m_keyCheck;
    std::optional<bool> m_registrationAllowed;
};
