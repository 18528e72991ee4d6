#pragma once

#include "api/ov_account_records.h"
#include "models/user_profile.h"
#include "session/shared_pending.h"
#include "storage/signed_in_uid_source.h"

#include <QObject>
#include <QString>

#include <optional>

class SessionClock;

enum class SavedSessionRestoreStatus { idle, restoring, succeeded, failed };
// secureStorageUnavailable: nothing could be read back because the platform's
// secure storage does not work here, so the last session's secrets were kept in
// memory only and are gone.
enum class RestoreFailureReason {
    none,
    credentials,
    tokenExpired,
    network,
    duplicateSession,
    secureStorageUnavailable
};

// The second notifier of the session: fires, before the listeners of
// AuthState, on every session edge (sign-in, restore start and end, sign-out,
// the expiry notice, the first server note).
class AuthSessionNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void notify() { Q_EMIT changed(); }
Q_SIGNALS:
    void changed();
};

// The signed-in session: who is signed in, how requests authenticate, the
// tokens and their expiry, the own profile, what is stored for the next start,
// restore at start-up, re-login, token refresh and sign-out. The only writer
// of the API client's authentication context. Secrets (token, refresh token,
// password) live in the secure store or, without one, in memory only: never in
// the preferences file, never in a log.
class AuthState : public QObject, public SignedInUidSource
{
    Q_OBJECT
public:
    static AuthState& instance();

    // How a renewal ended. Only a rejection (an answer of the server, or a
    // refresh token past its own expiry) may end the session; a transport
    // failure keeps it. superseded: a sign-in or sign-out overtook the
    // attempt, and nothing was installed.
    enum class RenewOutcome { renewed, rejected, transportFailed, superseded };

    // --- fields -------------------------------------------------------------
    const std::optional<UserProfile>& profile() const { return m_profile; }
    std::optional<qint64> uid() const { return m_uid; }
    std::optional<qint64> signedInUid() const override { return m_uid; }
    // The typed password; else "" in a token session; else null.
    std::optional<QString> password() const;
    std::optional<QString> token() const { return m_token; }
    std::optional<qint64> tokenExpiresAt() const { return m_tokenExpiresAt; }
    std::optional<QString> refreshToken() const { return m_refreshToken; }
    std::optional<qint64> refreshExpiresAt() const { return m_refreshExpiresAt; }
    OvAuthMode authMode() const { return m_authMode; }
    qint64 sessionEpoch() const { return m_sessionEpoch; }
    bool legacyFallback() const { return m_legacyFallback; }
    std::optional<QString> authNote() const { return m_authNote; }
    std::optional<qint64> savedUid() const { return m_savedUid; }
    std::optional<QString> savedUsername() const { return m_savedUsername; }
    SavedSessionRestoreStatus restoreStatus() const { return m_restoreStatus; }
    RestoreFailureReason restoreFailureReason() const { return m_restoreFailureReason; }
    bool sessionExpired() const { return m_sessionExpired; }
    int avatarVersion() const { return m_avatarVersion; }
    AuthSessionNotifier& sessionNotifier() { return m_sessionNotifier; }

    bool hasSavedSession() const;
    bool isSignedIn() const { return m_uid && m_profile; }
    bool isAdmin() const;
    // The uid and password value of a signed-in administrator, read at the
    // moment of acting; none without either, or for an account without
    // administrator access.
    struct StaffCredentials {
        qint64 uid = 0;
        QString password;
    };
    std::optional<StaffCredentials> adminCredentials() const;
    bool isBanned() const;

    // --- operations ---------------------------------------------------------
    QCoro::Task<void> init();
    // null on success, else a code for the sign-in screen.
    QCoro::Task<std::optional<QString>> login(QString username, QString password);
    QCoro::Task<std::optional<QString>> loginWithExternalSession(QString externalToken);
    QCoro::Task<bool> restoreSavedSession();
    QCoro::Task<bool> relogin();
    QCoro::Task<bool> refreshAccessToken(std::optional<qint64> uid = std::nullopt);
    QCoro::Task<RenewOutcome> refreshAccessTokenOutcome(std::optional<qint64> uid = std::nullopt);
    QCoro::Task<void> logout();
    QCoro::Task<void> refreshProfile();
    // After the server accepted a new password: a legacy session signs every
    // request (and the next re-login) with it, so it holds and stores the new
    // one from now on. A token session keeps everything as it is.
    QCoro::Task<void> adoptChangedPassword(QString newPassword);
    void bumpAvatarVersion() { ++m_avatarVersion; }
    void clearSavedSessionRestoreFailure();
    void clearSessionExpiredNotice();

    // Test-only: forget every field and in-flight attempt; use this clock
    // (nullptr: the system clock).
    void resetForTests(SessionClock* clock = nullptr);

Q_SIGNALS:
    void changed();
    // Sign-out begins: whatever keeps the session alive stops now.
    void signingOut();

private:
    AuthState();
    SessionClock& clock() const;
    void registerWithLowerFolders();

    QCoro::Task<void> _loadSecrets();
    QCoro::Task<bool> _reloadSecretsFromSecure();
    QCoro::Task<void> _persistCredentials(std::optional<QString> password, qint64 uid, QString username);
    QCoro::Task<void> _writeSecret(QString key, QString value, bool storeAvailable);
    QCoro::Task<void> _deleteSecret(QString key, bool storeAvailable);
    QCoro::Task<void> _clearStorage();
    QCoro::Task<void> _handleSessionExpired();
    void _handleAuthNote(const QString& note);
    void _notifySessionChanged();
    void _applyModeToClient();
    QCoro::Task<RenewOutcome> _doRelogin();
    QCoro::Task<RenewOutcome> _refreshAccessTokenOnce(qint64 uid);
    QCoro::Task<bool> _applyTokenResult(OvLoginResult result, std::optional<qint64> uid = std::nullopt);
    bool _failRestore(RestoreFailureReason reason);
    void _clearAfterRejectedRestore();
    void _setScope(const QString& baseUrl, qint64 uid);

    std::optional<UserProfile> m_profile;
    std::optional<qint64> m_uid;
    std::optional<QString> m_currentPassword;
    std::optional<QString> m_token;
    std::optional<qint64> m_tokenExpiresAt;
    std::optional<QString> m_refreshToken;
    std::optional<qint64> m_refreshExpiresAt;
    OvAuthMode m_authMode = OvAuthMode::jwt;
    qint64 m_sessionEpoch = 0;
    bool m_legacyFallback = false;
    std::optional<QString> m_authNote;
    bool m_authNoteRaised = false;
    std::optional<SharedPending<RenewOutcome>> m_reloginInFlight;
    std::optional<qint64> m_savedUid;
    std::optional<QString> m_savedUsername;
    std::optional<QString> m_savedPassword;
    SavedSessionRestoreStatus m_restoreStatus = SavedSessionRestoreStatus::idle;
    RestoreFailureReason m_restoreFailureReason = RestoreFailureReason::none;
    bool m_sessionExpired = false;
    int m_avatarVersion = 0;
    AuthSessionNotifier m_sessionNotifier;
    std::optional<SharedPending<RenewOutcome>> m_refreshInFlight;

    SessionClock* m_clock = nullptr;
};
