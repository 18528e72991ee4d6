// Sign-in with a password or an external token, the restore of the stored
// session at start-up, re-login after an expired-token reply and the renewal
// of the access token.
#include "session/auth_state.h"

#include "api/ov_api_client.h"
#include "api/rsa_key_trust_service.h"
#include "models/settings_service.h"
#include "session/multi_instance_guard.h"
#include "session/secure_credentials.h"
#include "session/session_clock.h"
#include "session/token_refresh_manager.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAuthState)

namespace {

// Accepts surrounding blanks, so " 42 " gives 42. Empty text, other characters or a number beyond
// the qint64 range give nullopt, which both sign-ins report as "serverError".
std::optional<qint64> uidOf(const UserProfile& profile)
{
    bool ok = false;
    const qint64 uid = profile.uid.trimmed().toLongLong(&ok);
    // toLongLong() returns 0 on failure, so without this test an unreadable uid would go on as
    // user 0.
    if (!ok) return std::nullopt;
    return uid;
}

// Read from the settings on each call, with an absent value counting as false. login() passes it
// on to the server call, while restoreSavedSession() uses it to choose the password route even
// when a token is held.
bool legacyAuthMode()
{
    return SettingsService::instance().getValue<bool>(QStringLiteral("legacyAuthMode"), false);
}

// Logs out a token that was issued but will not be kept. A QCoro task starts at once and runs on
// after its task object is dropped, so the caller neither waits for the reply nor learns of a
// failure.
void revokeInBackground(const QString& token)
{
    QCoro::Task<void> revoke = OvApiClient::instance().accounts().logoutCurrentToken(token);
    Q_UNUSED(revoke)
}

// Separates "no verdict on the credentials" from a refusal. An error such as "authFailed" gives
// false, and the callers then treat the credentials as rejected.
bool isTransportFailure(const OvLoginResult& result)
{
    return result.error && (*result.error == u"networkError" || *result.error == u"insecureTransport");
}

// A password or an external sign-in token never goes out over a plain-HTTP
// fallback of an HTTPS server unless the server's key is pinned (the transport
// refuses it as well).
QCoro::Task<bool> credentialTransportRefused()
{
    auto& client = OvApiClient::instance();
    const QString baseUrl = co_await client.transport().getBaseUrl();
    if (!client.transport().isInsecureFallback()) co_return false;
    const auto pinned = RsaKeyTrustService::instance().savedKeyFor(RsaKeyTrustService::authorityOfBaseUrl(baseUrl));
    // A saved key of blanks only counts as no key, so the fallback is still refused.
    co_return !pinned || pinned->trimmed().isEmpty();
}

} // namespace

// --- password sign-in -------------------------------------------------------------------

QCoro::Task<std::optional<QString>> AuthState::login(QString username, QString password)
{
    // Returns nullopt on success and an error code otherwise. The order is: find the uid by name,
    // let the server check the password, claim the account for this instance, then replace the
    // members. The early returns all come before the first member is written, so they leave the
    // current session as it was.
    try {
        auto& client = OvApiClient::instance();
        if (co_await credentialTransportRefused()) {
            qCWarning(lcAuthState) << "AuthState.login: refusing to send a password over an unverified plain-HTTP "
                                      "fallback";
            co_return QStringLiteral("insecureTransport");
        }
        // A server that gave no answer is a network failure, not an unknown user.
        bool unreachable = false;
        const std::optional<UserProfile> profile = co_await client.users().getUserByUsername(username, &unreachable);
        if (!profile) co_return unreachable ? QStringLiteral("networkError") : QStringLiteral("userNotFound");
        const std::optional<qint64> uid = uidOf(*profile);
        if (!uid) co_return QStringLiteral("serverError");

        const bool legacy = legacyAuthMode();
        const OvLoginResult result = co_await client.accounts().login(*uid, password, legacy);
        if (result.error) {
            const QString& error = *result.error;
            // Server codes become the codes that callers of this method get, for example
            // "tokenLimitReached" turns into "sessionLimitReached". A code not listed here ends as
            // "networkError".
            if (error == u"authFailed") co_return QStringLiteral("invalidCredentials");
            if (error == u"tokenLimitReached") co_return QStringLiteral("sessionLimitReached");
            if (error == u"pendingActivation") co_return QStringLiteral("pendingActivation");
            if (error == u"accountBanned") co_return QStringLiteral("accountBanned");
            if (error == u"insecureTransport") co_return QStringLiteral("insecureTransport");
            co_return QStringLiteral("networkError");
        }

        // The claim comes after the server has accepted the password, so a mistyped password
        // claims nothing. When the claim is refused, a token just issued has no owner and is
        // revoked.
        if (!co_await MultiInstanceGuard::instance().acquire(*uid, profile->username)) {
            if (result.isJwtWithToken()) revokeInBackground(*result.token);
            qCInfo(lcAuthState).noquote()
                << QStringLiteral("AuthState.login: (server, uid=%1) already held by another instance; rejecting.")
                       .arg(*uid);
            co_return QStringLiteral("duplicateLogin");
        }

        // The members are replaced from here on. The mode follows the reply and not the setting:
        // without a token in the reply the session is a legacy one, even if legacy was false.
        m_legacyFallback = result.legacyFallback;
        if (result.isJwtWithToken()) {
            m_token = result.token;
            m_tokenExpiresAt = result.expiresAt;
            m_refreshToken = result.refreshToken;
            m_refreshExpiresAt = result.refreshExpiresAt;
            m_authMode = OvAuthMode::jwt;
        } else {
            // Tokens of an earlier session have to go, because restoreSavedSession() takes the
            // token route whenever m_token is set and the legacy setting is off.
            m_token.reset();
            m_tokenExpiresAt.reset();
            m_refreshToken.reset();
            m_refreshExpiresAt.reset();
            m_authMode = OvAuthMode::legacy;
        }
        // Held in memory in both modes: _doRelogin() signs in with it when the refresh token no
        // longer helps.
        m_currentPassword = password;
        client.transport().setAuthContext(m_authMode == OvAuthMode::legacy, m_token);

        const QString baseUrl = co_await client.transport().getBaseUrl();
        // Coroutines that were suspended with the old epoch recognise by it that their result is
        // out of date. If a renewal started at epoch 4, it finds 5 after its await and returns
        // superseded without touching the new tokens.
        ++m_sessionEpoch;
        _setScope(baseUrl, *uid);

        m_uid = uid;
        m_profile = profile;
        m_savedUid = uid;
        m_savedUsername = profile->username;
        // Only a legacy session is restored from a password. For a token session the saved
        // password is cleared, so the call below persists nullopt in its place.
        if (m_authMode == OvAuthMode::legacy)
            m_savedPassword = password;
        else
            m_savedPassword.reset();
        m_restoreStatus = SavedSessionRestoreStatus::idle;
        m_restoreFailureReason = RestoreFailureReason::none;

        // Other code can run while this is suspended, so the members are complete before it
        // starts. Listeners are notified only after it has finished.
        co_await _persistCredentials(m_savedPassword, *uid, profile->username);
        if (m_authMode == OvAuthMode::jwt) TokenRefreshManager::instance().startAutoRefresh(m_tokenExpiresAt);
        _notifySessionChanged();
        co_return std::nullopt;
    } catch (const std::exception& e) {
        qCCritical(lcAuthState) << "AuthState.login failed" << e.what();
        co_return QStringLiteral("networkError");
    }
}

// --- external sign-in ----------------------------------------------------------------------

QCoro::Task<std::optional<QString>> AuthState::loginWithExternalSession(QString externalToken)
{
    // The user is known only once the new token has fetched its own profile, so the transport must
    // switch to that token before the account can be claimed. The previous token, mode and
    // fallback flag are saved first, so that a failure on the way can put them back.
    auto& client = OvApiClient::instance();
    const std::optional<QString> previousToken = m_token;
    const OvAuthMode previousMode = m_authMode;
    const bool previousFallback = m_legacyFallback;
    std::optional<QString> receivedToken;
    // Captures by reference and so sees receivedToken as it is when called: empty before the
    // server has issued a token, which revokes nothing, and set afterwards, which logs the new
    // token out. The client is updated only after the three members are back.
    const auto rollBack = [&] {
        m_token = previousToken;
        m_authMode = previousMode;
        m_legacyFallback = previousFallback;
        _applyModeToClient();
        if (receivedToken) revokeInBackground(*receivedToken);
    };

    try {
        if (co_await credentialTransportRefused()) {
            qCWarning(lcAuthState) << "AuthState.loginWithExternalSession: refusing to send an external token over an "
                                      "unverified plain-HTTP fallback";
            co_return QStringLiteral("insecureTransport");
        }
        const OvLoginResult result = co_await client.accounts().loginWithExternalToken(externalToken);
        if (result.error) {
            const QString& error = *result.error;
            if (error == u"insecureTransport") co_return error;
            // These codes reach the caller unchanged, while the ones below are translated and an
            // unlisted one becomes "networkError".
            if (error == u"externalNotLinked" || error == u"externalTokenInvalid" || error == u"userBanned")
                co_return error;
            if (error == u"pendingActivation") co_return QStringLiteral("pendingActivation");
            if (error == u"tokenLimitReached") co_return QStringLiteral("sessionLimitReached");
            co_return QStringLiteral("networkError");
        }
        // Neither the members nor the transport have changed yet, so no rollback is needed here.
        if (!result.isJwtWithToken()) co_return QStringLiteral("serverError");

        receivedToken = result.token;
        // Makes getSelfProfile() run as the new user. m_token keeps the earlier value until the
        // profile has been read and the account claimed.
        client.transport().setAuthContext(false, result.token);
        const std::optional<UserProfile> profile =
            co_await client.users().getSelfProfile(std::nullopt, std::nullopt, m_avatarVersion);
        const std::optional<qint64> uid = profile ? uidOf(*profile) : std::nullopt;
        if (!profile || !uid) {
            rollBack();
            co_return QStringLiteral("serverError");
        }
        // Unlike in login(), a refused claim must also undo the transport switch, not just revoke
        // the token.
        if (!co_await MultiInstanceGuard::instance().acquire(*uid, profile->username)) {
            rollBack();
            co_return QStringLiteral("duplicateLogin");
        }

        // Same order as in login(): tokens and transport, then epoch and scope, then the user's
        // fields, then persisting, with the notification last.
        m_token = result.token;
        m_tokenExpiresAt = result.expiresAt;
        m_refreshToken = result.refreshToken;
        m_refreshExpiresAt = result.refreshExpiresAt;
        m_authMode = OvAuthMode::jwt;
        m_legacyFallback = false;
        client.transport().setAuthContext(false, m_token);
        const QString baseUrl = co_await client.transport().getBaseUrl();
        ++m_sessionEpoch;
        _setScope(baseUrl, *uid);
        m_uid = uid;
        m_profile = profile;
        m_savedUid = uid;
        m_savedUsername = profile->username;
        // No password took part in this sign-in. One left from an earlier session would otherwise
        // be sent by _doRelogin() together with the new uid.
        m_currentPassword.reset();
        m_savedPassword.reset();
        m_restoreStatus = SavedSessionRestoreStatus::idle;
        m_restoreFailureReason = RestoreFailureReason::none;
        co_await _persistCredentials(std::nullopt, *uid, profile->username);
        TokenRefreshManager::instance().startAutoRefresh(m_tokenExpiresAt);
        _notifySessionChanged();
        co_return std::nullopt;
    } catch (const std::exception& e) {
        rollBack();
        qCCritical(lcAuthState) << "AuthState.loginWithExternalSession failed" << e.what();
        co_return QStringLiteral("networkError");
    }
}

// --- restore at start-up ----------------------------------------------------------------------

bool AuthState::_failRestore(RestoreFailureReason reason)
{
    // Reason and status are both set before the notification, so a listener reads a matching pair.
    // The fixed false lets a caller finish with a single co_return.
    m_restoreFailureReason = reason;
    m_restoreStatus = SavedSessionRestoreStatus::failed;
    _notifySessionChanged();
    return false;
}

// Drops the session held in memory but leaves m_savedUid, m_savedUsername and m_savedPassword
// alone. It does not notify; the callers go on to _failRestore(), which does.
void AuthState::_clearAfterRejectedRestore()
{
    // The stored session stays as it is, so that the user can retry.
    m_uid.reset();
    m_currentPassword.reset();
    m_token.reset();
    m_tokenExpiresAt.reset();
    m_refreshToken.reset();
    m_refreshExpiresAt.reset();
    m_profile.reset();
    // Takes the rejected token out of the transport, so that later requests do not carry it.
    OvApiClient::instance().transport().setAuthContext(true, std::nullopt);
}

QCoro::Task<bool> AuthState::restoreSavedSession()
{
    // There are two routes: a password sign-in if no token is held or the legacy setting is on,
    // otherwise validation of the token, with one renewal if it is refused. A false result can
    // also mean that a newer sign-in took over, and then status and reason are left to that one.
    if (!m_savedUid) co_return false;
    // Both values are taken before the first suspension, since a sign-in during an await can
    // change the members. If the epoch was 0 here and login() raises it to 1, overtaken() turns
    // true.
    const qint64 epoch = m_sessionEpoch;
    const qint64 savedUid = *m_savedUid;
    m_restoreStatus = SavedSessionRestoreStatus::restoring;
    _notifySessionChanged();

    // A sign-in or sign-out that overtook the restore owns the state now.
    const auto overtaken = [this, epoch] { return m_sessionEpoch != epoch; };

    // The secure store is read only when memory holds neither secret, and the test is repeated
    // below because the reload may find nothing.
    if (!m_savedPassword && !m_token) {
        co_await _reloadSecretsFromSecure();
        if (overtaken()) co_return false;
    }
    if (!m_savedPassword && !m_token) {
        qCWarning(lcAuthState).noquote()
            << QStringLiteral("AuthState.restoreSavedSession: no readable credentials for uid=%1").arg(savedUid);
        // Without a secure store the secrets never left memory: say so rather than
        // blame the server or the network.
        if (SecureCredentials::instance().status() == SecureStorageStatus::unavailable)
            co_return _failRestore(RestoreFailureReason::secureStorageUnavailable);
        co_return _failRestore(RestoreFailureReason::credentials);
    }

    auto& client = OvApiClient::instance();
    try {
        const bool legacySetting = legacyAuthMode();
        // A missing profile is not acted on yet. It counts only after the sign-in or the
        // validation has answered, so a network failure there is still reported as one.
        const std::optional<UserProfile> profile = co_await client.users().getUserByUid(savedUid, m_avatarVersion);
        if (overtaken()) co_return false;

        // With a token and the setting off this block is skipped. With no token, or with the
        // setting on, the saved password decides.
        if (!m_token || legacySetting) {
            if (!m_savedPassword) {
                // A token is held but the setting asks for a password session,
                // and none is stored: nothing usable for this mode.
                _clearAfterRejectedRestore();
                co_return _failRestore(RestoreFailureReason::credentials);
            }
            // Copied before the await, so that the password the server accepts is the very one
            // kept in memory and persisted below.
            const QString savedPassword = *m_savedPassword;
            // The last argument asks for a legacy sign-in whatever the setting says, since this
            // route also serves a stored password with the setting off.
            const OvLoginResult result = co_await client.accounts().login(savedUid, savedPassword, true);
            if (overtaken()) co_return false;
            if (isTransportFailure(result)) {
                // No answer is not a rejection: the stored session stays usable.
                qCWarning(lcAuthState) << "AuthState.restoreSavedSession: network failure during legacy sign-in.";
                co_return _failRestore(RestoreFailureReason::network);
            }
            // Transport failures have been taken out above, so an error here is the server's
            // verdict. Without a profile the restore cannot go on either, as the claim below needs
            // its username.
            if (result.error || !profile) {
                qCWarning(lcAuthState) << "AuthState.restoreSavedSession: saved session was rejected by the server.";
                _clearAfterRejectedRestore();
                co_return _failRestore(RestoreFailureReason::credentials);
            }
            if (!co_await MultiInstanceGuard::instance().acquire(savedUid, profile->username)) {
                if (overtaken()) co_return false;
                qCInfo(lcAuthState).noquote()
                    << QStringLiteral(
                           "AuthState.restoreSavedSession: (server, uid=%1) already held by another instance.")
                           .arg(savedUid);
                co_return _failRestore(RestoreFailureReason::duplicateSession);
            }
            const QString baseUrl = co_await client.transport().getBaseUrl();
            if (overtaken()) {
                co_await MultiInstanceGuard::instance().release();
                qCInfo(lcAuthState) << "AuthState.restoreSavedSession: session changed during legacy restore, "
                                       "dropped.";
                co_return false;
            }
            _setScope(baseUrl, savedUid);
            m_uid = savedUid;
            m_currentPassword = savedPassword;
            m_profile = profile;
            // A token can still be held here when the setting chose this route, so the token
            // fields are cleared to match the legacy mode.
            m_token.reset();
            m_refreshToken.reset();
            m_tokenExpiresAt.reset();
            m_refreshExpiresAt.reset();
            m_authMode = OvAuthMode::legacy;
            // A stored username wins; the profile's name only fills a missing or empty one.
            if (!m_savedUsername || m_savedUsername->isEmpty()) m_savedUsername = profile->username;
            client.transport().setAuthContext(true, std::nullopt);
            m_restoreStatus = SavedSessionRestoreStatus::succeeded;
            m_restoreFailureReason = RestoreFailureReason::none;
            co_await _persistCredentials(savedPassword, savedUid, m_savedUsername.value_or(QString()));
            _notifySessionChanged();
            // Runs on after this coroutine has returned true. The session is already usable with
            // the profile fetched above.
            QCoro::Task<void> profileRefresh = refreshProfile();
            Q_UNUSED(profileRefresh)
            co_return true;
        }

        // Token restore.
        client.transport().setAuthContext(false, m_token);
        // There are three answers: nullopt means the server could not be asked, false that it
        // refused the token, true that it accepted it. Only false leads to a renewal.
        const std::optional<bool> valid = co_await client.accounts().validateToken();
        if (overtaken()) co_return false;
        if (!valid) {
            qCWarning(lcAuthState) << "AuthState.restoreSavedSession: network failure during JWT validation.";
            co_return _failRestore(RestoreFailureReason::network);
        }
        bool usable = *valid;
        if (!usable && m_refreshToken && !m_refreshToken->isEmpty()) {
            // The renewal persists a username through _applyTokenResult(), and m_profile is
            // assigned only further down, so the name is filled in first.
            if ((!m_savedUsername || m_savedUsername->isEmpty()) && profile) m_savedUsername = profile->username;
            // The uid is passed explicitly because m_uid is set only after the account has been
            // claimed.
            const RenewOutcome renewal = co_await refreshAccessTokenOutcome(savedUid);
            if (overtaken()) co_return false;
            if (renewal == RenewOutcome::transportFailed) {
                qCWarning(lcAuthState) << "AuthState.restoreSavedSession: network failure during token renewal.";
                co_return _failRestore(RestoreFailureReason::network);
            }
            usable = renewal == RenewOutcome::renewed;
        }
        if (usable && profile) {
            if (!co_await MultiInstanceGuard::instance().acquire(savedUid, profile->username)) {
                if (overtaken()) co_return false;
                qCInfo(lcAuthState).noquote()
                    << QStringLiteral(
                           "AuthState.restoreSavedSession: (server, uid=%1) already held by another instance.")
                           .arg(savedUid);
                co_return _failRestore(RestoreFailureReason::duplicateSession);
            }
            const QString baseUrl = co_await client.transport().getBaseUrl();
            if (overtaken()) {
                co_await MultiInstanceGuard::instance().release();
                qCInfo(lcAuthState) << "AuthState.restoreSavedSession: session changed during restore, dropped.";
                co_return false;
            }
            _setScope(baseUrl, savedUid);
            m_uid = savedUid;
            m_profile = profile;
            m_currentPassword.reset();
            m_authMode = OvAuthMode::jwt;
            if (!m_savedUsername || m_savedUsername->isEmpty()) m_savedUsername = profile->username;
            // Nothing is persisted on this route: the token is either the stored one or was
            // already persisted by the renewal.
            m_restoreStatus = SavedSessionRestoreStatus::succeeded;
            m_restoreFailureReason = RestoreFailureReason::none;
            TokenRefreshManager::instance().startAutoRefresh(m_tokenExpiresAt);
            _notifySessionChanged();
            QCoro::Task<void> profileRefresh = refreshProfile();
            Q_UNUSED(profileRefresh)
            co_return true;
        }
        qCWarning(lcAuthState) << "AuthState.restoreSavedSession: saved JWT was rejected by the server.";
        _clearAfterRejectedRestore();
        co_return _failRestore(RestoreFailureReason::tokenExpired);
    } catch (const std::exception& e) {
        qCCritical(lcAuthState) << "AuthState.restoreSavedSession failed" << e.what();
    }
    // Reached only after an exception. It counts as a network failure, so the members are not
    // cleared and the restore can be tried again.
    if (overtaken()) co_return false;
    co_return _failRestore(RestoreFailureReason::network);
}

// --- re-login and renewal ---------------------------------------------------------------------------

QCoro::Task<bool> AuthState::relogin()
{
    // The first caller does the work, and callers that arrive meanwhile wait for the same outcome,
    // so ten requests failing on one expired token cause a single _doRelogin(). A legacy session
    // has no token to renew and gets false at once.
    if (!m_uid || m_authMode != OvAuthMode::jwt) co_return false;
    if (m_reloginInFlight) {
        // Copied out of the member, because the first caller resets it while this one may still be
        // waiting.
        const SharedPending<RenewOutcome> pending = *m_reloginInFlight;
        const RenewOutcome shared = co_await pending;
        co_return shared == RenewOutcome::renewed;
    }
    SharedPending<RenewOutcome> pending;
    // Published before the first suspension, otherwise a second caller would find nothing to join
    // and start its own attempt.
    m_reloginInFlight = pending;
    const RenewOutcome outcome = co_await _doRelogin();
    pending.complete(outcome);
    // By now a newer attempt may have taken the member, so it is cleared only if it still holds
    // this one.
    if (m_reloginInFlight && *m_reloginInFlight == pending) m_reloginInFlight.reset();
    // Only a rejection ends the session; without an answer the request just fails.
    if (outcome == RenewOutcome::rejected) {
        // Callers that joined have returned above, so a shared rejection expires the session once
        // and not once per request.
        QCoro::Task<void> expire = _handleSessionExpired();
        Q_UNUSED(expire)
    }
    co_return outcome == RenewOutcome::renewed;
}

// Tries the refresh token first and then the password in memory. Both a rejected and an unanswered
// renewal go on to the password; if none is held, the renewal's own outcome is returned. relogin()
// has checked that m_uid is set.
QCoro::Task<AuthState::RenewOutcome> AuthState::_doRelogin()
{
    try {
        const qint64 uid = *m_uid;
        const RenewOutcome refreshed = co_await refreshAccessTokenOutcome(uid);
        if (refreshed == RenewOutcome::renewed) {
            TokenRefreshManager::instance().startAutoRefresh(m_tokenExpiresAt);
            co_return RenewOutcome::renewed;
        }
        if (refreshed == RenewOutcome::superseded || !m_currentPassword) co_return refreshed;

        const qint64 epoch = m_sessionEpoch;
        const QString password = *m_currentPassword;
        const OvLoginResult result = co_await OvApiClient::instance().accounts().login(uid, password, false);
        // Tested before the reply is read, so a late refusal of the old password cannot end a
        // newer session.
        if (epoch != m_sessionEpoch) co_return RenewOutcome::superseded;
        if (isTransportFailure(result)) co_return RenewOutcome::transportFailed;
        // A reply without a token counts as a rejection, since a token session cannot continue on
        // it.
        if (result.error || !result.isJwtWithToken()) co_return RenewOutcome::rejected;
        const bool applied = co_await _applyTokenResult(result);
        if (!applied) co_return RenewOutcome::rejected;
        TokenRefreshManager::instance().startAutoRefresh(m_tokenExpiresAt);
        co_return RenewOutcome::renewed;
    } catch (const std::exception& e) {
        qCCritical(lcAuthState) << "AuthState.relogin failed" << e.what();
        // Reported as no answer, which keeps relogin() from expiring the session.
        co_return RenewOutcome::transportFailed;
    }
}

// Only renewed gives true. A caller that must tell a rejection from a missing answer needs
// refreshAccessTokenOutcome().
QCoro::Task<bool> AuthState::refreshAccessToken(std::optional<qint64> uid)
{
    const RenewOutcome outcome = co_await refreshAccessTokenOutcome(uid);
    co_return outcome == RenewOutcome::renewed;
}

// Shares one running renewal among its callers, as relogin() does, but through its own member. A
// re-login thus joins a renewal already under way and does not send the same refresh token twice.
QCoro::Task<AuthState::RenewOutcome> AuthState::refreshAccessTokenOutcome(std::optional<qint64> uid)
{
    if (!uid) uid = m_uid;
    // Rejected without a request when no user is known or the session is not a token session.
    if (!uid || m_authMode != OvAuthMode::jwt) co_return RenewOutcome::rejected;
    if (m_refreshInFlight) {
        const SharedPending<RenewOutcome> pending = *m_refreshInFlight;
        const RenewOutcome shared = co_await pending;
        co_return shared;
    }
    SharedPending<RenewOutcome> pending;
    m_refreshInFlight = pending;
    const RenewOutcome outcome = co_await _refreshAccessTokenOnce(*uid);
    pending.complete(outcome);
    if (m_refreshInFlight && *m_refreshInFlight == pending) m_refreshInFlight.reset();
    co_return outcome;
}

QCoro::Task<AuthState::RenewOutcome> AuthState::_refreshAccessTokenOnce(qint64 uid)
{
    try {
        if (!m_refreshToken || m_refreshToken->isEmpty()) co_return RenewOutcome::rejected;
        // The expiry second itself is already too late: with an expiry of 1000 the token is sent
        // at 999 and refused at 1000. Without a known expiry the server decides.
        if (m_refreshExpiresAt && clock().nowSeconds() >= *m_refreshExpiresAt) co_return RenewOutcome::rejected;
        const qint64 epoch = m_sessionEpoch;
        const QString refreshToken = *m_refreshToken;
        const OvAccountEndpoints::RefreshTokenOutcome reply =
            co_await OvApiClient::instance().accounts()._refreshTokenOutcome(refreshToken);
        if (epoch != m_sessionEpoch) {
            qCInfo(lcAuthState) << "AuthState.refreshAccessToken: session changed, dropped.";
            co_return RenewOutcome::superseded;
        }
        // Tested before the result, because a missing result would otherwise read as a rejection
        // and could end the session.
        if (reply.transportFailed) co_return RenewOutcome::transportFailed;
        if (!reply.result || reply.result->error || !reply.result->token) co_return RenewOutcome::rejected;
        const bool applied = co_await _applyTokenResult(*reply.result, uid);
        if (!applied) co_return RenewOutcome::rejected;
        co_return RenewOutcome::renewed;
    } catch (const std::exception& e) {
        qCCritical(lcAuthState) << "AuthState.refreshAccessToken failed" << e.what();
        co_return RenewOutcome::transportFailed;
    }
}

// Takes over the tokens of a renewal or a password re-login. Without a token or a uid it returns
// false and changes nothing. The epoch stays as it is, because the session is the same and only
// its token is new. Starting the automatic refresh is left to the callers.
QCoro::Task<bool> AuthState::_applyTokenResult(OvLoginResult result, std::optional<qint64> uid)
{
    if (!uid) uid = m_uid;
    if (!result.token || !uid) co_return false;
    m_token = result.token;
    m_tokenExpiresAt = result.expiresAt;
    // A reply may omit the refresh token or its expiry, and then the values already held stay in
    // use. The access token's expiry above is replaced even by an empty one, as the old value
    // belonged to the old token.
    if (result.refreshToken) m_refreshToken = result.refreshToken;
    if (result.refreshExpiresAt) m_refreshExpiresAt = result.refreshExpiresAt;
    m_authMode = OvAuthMode::jwt;
    m_legacyFallback = false;
    OvApiClient::instance().transport().setAuthContext(false, m_token);
    QString username;
    // The saved name comes first, then the profile's; if neither exists, an empty name is
    // persisted.
    if (m_savedUsername && !m_savedUsername->isEmpty())
        username = *m_savedUsername;
    else if (m_profile)
        username = m_profile->username;
    co_await _persistCredentials(std::nullopt, *uid, username);
    co_return true;
}
