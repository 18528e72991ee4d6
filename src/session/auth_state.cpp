// The session state: fields, stored keys, start-up, the secrets, sign-out,
// expiry, server notes and the own profile. Sign-in, restore and renewal are
// in auth_state_signin.cpp.
#include "session/auth_state.h"

#include "api/domain_trust_service.h"
#include "api/ov_api_client.h"
#include "models/settings_service.h"
#include "session/device_identity_service.h"
#include "session/multi_instance_guard.h"
#include "session/secure_credentials.h"
#include "session/session_clock.h"
#include "storage/draft_service.h"
#include "storage/local_message_store.h"

#include <QLoggingCategory>

#include <limits>

Q_LOGGING_CATEGORY(lcAuthState, "AuthState")

namespace {

// Values live under these names across starts, so renaming one makes init() miss what an earlier
// run stored. The secrets use the names in SecureCredentials instead.
const QString kUidKey = QStringLiteral("auth_uid");
const QString kUsernameKey = QStringLiteral("auth_username");
const QString kTokenExpiresKey = QStringLiteral("auth_token_expires_at");
const QString kRefreshExpiresKey = QStringLiteral("auth_refresh_expires_at");

// The secrets, in the order they are always walked.
const QStringList& secretKeys()
{
    static const QStringList keys{SecureCredentials::kTokenKey, SecureCredentials::kRefreshTokenKey,
                                  SecureCredentials::kPasswordKey};
    return keys;
}

// Reads a number that may be absent. The smallest qint64 stands for "no value", so a stored 0
// comes back as 0, while a stored minimum counts as absent.
std::optional<qint64> storedInteger(const QString& key)
{
    auto& settings = SettingsService::instance();
    if (!settings.contains(key)) return std::nullopt;
    constexpr qint64 kMissing = std::numeric_limits<qint64>::min();
    const qint64 value = settings.getValue<qint64>(key, kMissing);
    if (value == kMissing) return std::nullopt;
    return value;
}

// A non-empty text of the preferences store.
std::optional<QString> storedText(const QString& key)
{
    auto& settings = SettingsService::instance();
    if (!settings.contains(key)) return std::nullopt;
    const QString value = settings.getValue<QString>(key, QString());
    if (value.isEmpty()) return std::nullopt;
    return value;
}

// An absent value removes the key, so the expiry of an earlier token can't be read back beside a
// newer token at the next start.
void storeOrRemove(const QString& key, const std::optional<qint64>& value)
{
    auto& settings = SettingsService::instance();
    if (value)
        settings.setValue(key, *value);
    else
        settings.remove(key);
}

void removePlainCopy(const QString& key)
{
    auto& settings = SettingsService::instance();
    if (settings.contains(key)) settings.remove(key);
}

} // namespace

AuthState& AuthState::instance()
{
    static AuthState* state = new AuthState();
    return *state;
}

AuthState::AuthState()
{
    registerWithLowerFolders();
}

// What the lower folders ask of the session: the device a token sign-in
// speaks for, and who is signed in.
void AuthState::registerWithLowerFolders()
{
    OvAccountEndpoints::setDeviceFieldsSource(&DeviceIdentityService::instance());
    DraftService::setUidSource(this);
}

// Resets the members in memory; the preferences store and the secure store keep what they hold.
// The clock is not owned and must outlive its use here.
void AuthState::resetForTests(SessionClock* clock)
{
    m_profile.reset();
    m_uid.reset();
    m_currentPassword.reset();
    m_token.reset();
    m_tokenExpiresAt.reset();
    m_refreshToken.reset();
    m_refreshExpiresAt.reset();
    m_authMode = OvAuthMode::jwt;
    m_sessionEpoch = 0;
    m_legacyFallback = false;
    m_authNote.reset();
    m_authNoteRaised = false;
    m_reloginInFlight.reset();
    m_savedUid.reset();
    m_savedUsername.reset();
    m_savedPassword.reset();
    m_restoreStatus = SavedSessionRestoreStatus::idle;
    m_restoreFailureReason = RestoreFailureReason::none;
    m_sessionExpired = false;
    m_avatarVersion = 0;
    m_refreshInFlight.reset();
    m_clock = clock;
    registerWithLowerFolders();
}

SessionClock& AuthState::clock() const
{
    return m_clock ? *m_clock : SessionClock::system();
}

std::optional<QString> AuthState::password() const
{
    if (m_currentPassword) return m_currentPassword;
    if (m_authMode == OvAuthMode::jwt && m_token) return QString();
    return std::nullopt;
}

bool AuthState::hasSavedSession() const
{
    return m_savedUid && (m_savedPassword || m_token);
}

bool AuthState::isAdmin() const
{
    return m_profile && m_profile->hasAdminAccess();
}

// The test is for null, not for emptiness, so an administrator in a token session without a typed
// password gets credentials with an empty password.
std::optional<AuthState::StaffCredentials> AuthState::adminCredentials() const
{
    const std::optional<QString> secret = password();
    if (!m_uid || !secret || !isAdmin()) return std::nullopt;
    return StaffCredentials{*m_uid, *secret};
}

bool AuthState::isBanned() const
{
    return m_profile && m_profile->stat == u"banned";
}

// For session edges. A refreshed profile or an adopted password emits changed() directly and
// leaves the session notifier silent.
void AuthState::_notifySessionChanged()
{
    m_sessionNotifier.notify();
    Q_EMIT changed();
}

void AuthState::_applyModeToClient()
{
    // The flag is false only for jwt mode with a token; jwt mode without one still gives true.
    const bool legacyFlag = !(m_authMode == OvAuthMode::jwt && m_token);
    OvApiClient::instance().transport().setAuthContext(legacyFlag, m_token);
}

void AuthState::_setScope(const QString& baseUrl, qint64 uid)
{
    LocalMessageStore::instance().setScope(baseUrl, uid);
}

// --- start-up -------------------------------------------------------------------

QCoro::Task<void> AuthState::init()
{
    SettingsService::instance().init();
    m_savedUid = storedInteger(kUidKey);
    m_savedUsername = storedText(kUsernameKey);
    m_tokenExpiresAt = storedInteger(kTokenExpiresKey);
    m_refreshExpiresAt = storedInteger(kRefreshExpiresKey);

    co_await _loadSecrets();
    // A saved uid says there was a session, so finding neither token nor password leads to one
    // more try. A refresh token alone does not prevent it.
    if (m_savedUid && !m_token && !m_savedPassword) co_await _reloadSecretsFromSecure();

    // The mode follows from what was loaded, not from a stored setting: a token means jwt, even if
    // a password was found too.
    m_authMode = m_token ? OvAuthMode::jwt : OvAuthMode::legacy;
    _applyModeToClient();

    registerWithLowerFolders();
    auto& client = OvApiClient::instance();
    client.transport().setOnRelogin([]() -> QCoro::Task<bool> {
        const bool renewed = co_await AuthState::instance().relogin();
        co_return renewed;
    });
    client.transport().setOnAuthNote([](const QString& note) { AuthState::instance()._handleAuthNote(note); });

    m_restoreStatus = SavedSessionRestoreStatus::idle;
    m_restoreFailureReason = RestoreFailureReason::none;
}

// Fills the three secrets from the secure store, falling back per key to a plain copy, then moves
// plain copies into the secure store where it can. The members are set together after the last
// co_await, so other code does not see a half-loaded set.
QCoro::Task<void> AuthState::_loadSecrets()
{
    auto& secure = SecureCredentials::instance();
    auto& settings = SettingsService::instance();
    const bool available = co_await secure.probe();

    QHash<QString, std::optional<QString>> values;
    if (available) {
        const QHash<QString, QString> stored = co_await secure.readAll();
        for (const QString& key : secretKeys()) {
            const std::optional<QString> plain = storedText(key);
            const QString secureValue = stored.value(key);
            // The secure value wins; a plain copy is a leftover of an older release.
            if (!secureValue.isEmpty())
                values.insert(key, secureValue);
            else
                values.insert(key, plain);
        }
        // A second pass, after the values are picked. With a plain "abc" and nothing secure, the
        // write moves it; if the write fails, "abc" stays in the preferences and is still among
        // the loaded values.
        for (const QString& key : secretKeys()) {
            const std::optional<QString> plain = storedText(key);
            if (!plain) {
                // storedText() reports an empty text as absent, so the key itself may still exist
                // and is cleared here.
                removePlainCopy(key);
                continue;
            }
            if (!stored.value(key).isEmpty()) {
                settings.remove(key);
                continue;
            }
            // The plain copy goes after a successful write, because until then it is the one
            // stored copy.
            if (co_await secure.write(key, *plain)) {
                settings.remove(key);
            } else {
                qCWarning(lcAuthState).noquote() << "AuthState: the plain copy of " + key +
                                                        " could not be moved into secure storage; it stays in the "
                                                        "preferences store until a later start";
            }
        }
    } else {
        QStringList found;
        for (const QString& key : secretKeys()) {
            const std::optional<QString> plain = storedText(key);
            values.insert(key, plain);
            if (plain) found << key;
        }
        if (!found.isEmpty()) {
            qCWarning(lcAuthState).noquote()
                << "AuthState: secure storage is unavailable; credentials remain in the preferences store: " +
                       found.join(QStringLiteral(", "));
        }
    }
    m_token = values.value(SecureCredentials::kTokenKey);
    m_refreshToken = values.value(SecureCredentials::kRefreshTokenKey);
    m_savedPassword = values.value(SecureCredentials::kPasswordKey);
}

// Probes again, with true this time, and repeats the load. False means the probe failed or
// something threw; true says the load ran, not that it found a secret.
QCoro::Task<bool> AuthState::_reloadSecretsFromSecure()
{
    try {
        if (!co_await SecureCredentials::instance().probe(true)) co_return false;
        co_await _loadSecrets();
        m_authMode = m_token ? OvAuthMode::jwt : OvAuthMode::legacy;
        _applyModeToClient();
        co_return true;
    } catch (const std::exception& e) {
        qCWarning(lcAuthState).noquote() << QStringLiteral("AuthState: reloading secure credentials failed: ") +
                                                QString::fromUtf8(e.what());
        co_return false;
    }
}

// --- storing the session ----------------------------------------------------------

QCoro::Task<void> AuthState::_persistCredentials(std::optional<QString> password, qint64 uid, QString username)
{
    try {
        auto& settings = SettingsService::instance();
        settings.setValue(kUidKey, uid);
        settings.setValue(kUsernameKey, username);
        const bool available = co_await SecureCredentials::instance().probe();

        if (m_authMode == OvAuthMode::jwt && m_token) {
            co_await _writeSecret(SecureCredentials::kTokenKey, *m_token, available);
            storeOrRemove(kTokenExpiresKey, m_tokenExpiresAt);
            if (m_refreshToken && !m_refreshToken->isEmpty()) {
                co_await _writeSecret(SecureCredentials::kRefreshTokenKey, *m_refreshToken, available);
                storeOrRemove(kRefreshExpiresKey, m_refreshExpiresAt);
            } else {
                // Without a refresh token now, the old one must go, or the next start would load
                // it beside a token it did not come with.
                co_await _deleteSecret(SecureCredentials::kRefreshTokenKey, available);
                settings.remove(kRefreshExpiresKey);
            }
            co_await _deleteSecret(SecureCredentials::kPasswordKey, available);
        } else {
            if (password)
                co_await _writeSecret(SecureCredentials::kPasswordKey, *password, available);
            else
                co_await _deleteSecret(SecureCredentials::kPasswordKey, available);
            // init() picks jwt whenever a token is found, so a leftover token would override this
            // password session at the next start.
            co_await _deleteSecret(SecureCredentials::kTokenKey, available);
            settings.remove(kTokenExpiresKey);
            co_await _deleteSecret(SecureCredentials::kRefreshTokenKey, available);
            settings.remove(kRefreshExpiresKey);
        }
    } catch (const std::exception& e) {
        qCWarning(lcAuthState) << "AuthState: storing the session failed" << e.what();
    }
}

QCoro::Task<void> AuthState::adoptChangedPassword(QString newPassword)
{
    if (m_authMode != OvAuthMode::legacy || !m_uid) co_return;
    // Storing can suspend, and a sign-out meanwhile raises the epoch; the signal is then skipped,
    // since the password belongs to a session that has ended.
    const qint64 epoch = m_sessionEpoch;
    m_currentPassword = newPassword;
    m_savedPassword = newPassword;
    co_await _persistCredentials(newPassword, *m_uid, m_savedUsername.value_or(QString()));
    if (epoch == m_sessionEpoch) Q_EMIT changed();
}

QCoro::Task<void> AuthState::_writeSecret(QString key, QString value, bool storeAvailable)
{
    bool written = false;
    if (storeAvailable) written = co_await SecureCredentials::instance().write(key, value);
    // A plain copy under this key holds an older value now: it goes in any
    // case, so that no stale secret stays in the clear.
    removePlainCopy(key);
    if (written) co_return;
    qCWarning(lcAuthState).noquote() << "AuthState: " + key +
                                            (storeAvailable ? QStringLiteral(" could not be written to secure storage")
                                                            : QStringLiteral(": secure storage is unavailable")) +
                                            QStringLiteral("; it is kept in memory for this session only");
}

QCoro::Task<void> AuthState::_deleteSecret(QString key, bool storeAvailable)
{
    if (storeAvailable) co_await SecureCredentials::instance().remove(key);
    removePlainCopy(key);
}

// Does not probe first, unlike _persistCredentials(). The secret keys appear in both loops because
// plain copies may lie in the preferences store as well.
QCoro::Task<void> AuthState::_clearStorage()
{
    for (const QString& key : secretKeys())
        co_await SecureCredentials::instance().remove(key);
    auto& settings = SettingsService::instance();
    const QStringList keys{kUidKey,
                           kUsernameKey,
                           SecureCredentials::kPasswordKey,
                           SecureCredentials::kTokenKey,
                           kTokenExpiresKey,
                           SecureCredentials::kRefreshTokenKey,
                           kRefreshExpiresKey};
    for (const QString& key : keys)
        settings.remove(key);
}

// --- sign-out, expiry, notes, profile ---------------------------------------------------

QCoro::Task<void> AuthState::logout()
{
    // Emitted before anything is reset, so directly connected listeners can still read the uid and
    // token.
    Q_EMIT signingOut();
    // Raised before the first co_await: a suspended refreshProfile() that began at epoch 4 finds 5
    // when it resumes and drops its result.
    ++m_sessionEpoch;
    if (m_authMode == OvAuthMode::jwt && m_token) {
        // Revoked in the background; sign-out does not wait for the server.
        QCoro::Task<void> revoke = OvApiClient::instance().accounts().logoutCurrentToken(*m_token);
        Q_UNUSED(revoke)
    }
    m_uid.reset();
    m_currentPassword.reset();
    m_token.reset();
    m_tokenExpiresAt.reset();
    m_refreshToken.reset();
    m_refreshExpiresAt.reset();
    m_profile.reset();
    m_authMode = OvAuthMode::jwt;
    m_legacyFallback = false;
    m_authNote.reset();
    m_authNoteRaised = false;
    m_savedUid.reset();
    m_savedUsername.reset();
    m_savedPassword.reset();
    // m_sessionExpired is not reset here: _handleSessionExpired() sets it and then calls this
    // method, and the notice has to outlast the sign-out.
    m_restoreStatus = SavedSessionRestoreStatus::idle;
    m_restoreFailureReason = RestoreFailureReason::none;
    OvApiClient::instance().transport().setAuthContext(true, std::nullopt);
    // Listeners hear of the sign-out before the storage work, which may suspend; the session
    // fields in memory are already empty at this point.
    _notifySessionChanged();

    LocalMessageStore::instance().clearScope();
    DomainTrustService::instance().invalidateServerHost();
    co_await MultiInstanceGuard::instance().release();
    co_await _clearStorage();
}

// The flag goes up before logout(), so listeners notified during the sign-out already see it. It
// also makes further reports return at once until it is lowered, as clearSessionExpiredNotice()
// does.
QCoro::Task<void> AuthState::_handleSessionExpired()
{
    if (m_sessionExpired) co_return;
    m_sessionExpired = true;
    co_await logout();
}

// The latest text replaces the earlier one, but listeners are told once: three notes in one
// session give one notification and leave the third text. logout() arms it again.
void AuthState::_handleAuthNote(const QString& note)
{
    m_authNote = note;
    if (m_authNoteRaised) return;
    m_authNoteRaised = true;
    _notifySessionChanged();
}

// Acts on a failed restore alone, so a restore in progress keeps its status, and a repeated call
// sends no second notification.
void AuthState::clearSavedSessionRestoreFailure()
{
    if (m_restoreStatus != SavedSessionRestoreStatus::failed) return;
    m_restoreStatus = SavedSessionRestoreStatus::idle;
    m_restoreFailureReason = RestoreFailureReason::none;
    _notifySessionChanged();
}

void AuthState::clearSessionExpiredNotice()
{
    if (!m_sessionExpired) return;
    m_sessionExpired = false;
    _notifySessionChanged();
}

// Tries the own-profile lookup first and the lookup by uid second. If both give null, the profile
// already held stays in place.
QCoro::Task<void> AuthState::refreshProfile()
{
    if (!m_uid) co_return;
    const qint64 uid = *m_uid;
    const qint64 epoch = m_sessionEpoch;
    // Both lookups log their own failures and give null.
    auto& client = OvApiClient::instance();
    std::optional<UserProfile> profile =
        co_await client.users().getSelfProfile(uid, m_currentPassword, m_avatarVersion);
    // Skips the second request when the session has ended during the first.
    if (!profile && epoch == m_sessionEpoch) profile = co_await client.users().getUserByUid(uid, m_avatarVersion);
    // A profile fetched for a session that has ended meanwhile is not applied.
    if (!profile || epoch != m_sessionEpoch || m_uid != uid) co_return;
    m_profile = profile;
    Q_EMIT changed();
}
