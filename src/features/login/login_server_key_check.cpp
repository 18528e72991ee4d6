/*
 * Compares the server's current RSA key with the saved one around a sign-in. beforeSignIn settles
 * a changed key at once, but stores a first-seen key in m_pending, and afterSignIn asks about it
 * once the session exists. Both therefore have to run on the same object and in that order, and
 * false from either tells the caller to stop.
 */
#include "features/login/login_server_key_check.h"

#include "api/ov_api_client.h"
#include "api/ov_crypto.h"
#include "features/login/rsa_key_prompts.h"
#include "session/auth_state.h"

#include <QLoggingCategory>
#include <QWidget>

#include <utility>

Q_LOGGING_CATEGORY(lcLoginServerKeyCheck, "LoginServerKeyCheck")

// The owner holds this object: after a wait, a gone owner means this is gone too.

QCoro::Task<bool> LoginServerKeyCheck::beforeSignIn()
{
    // A local copy lives in the coroutine frame and can still be read after a wait, when m_owner
    // may be gone together with this object.
    const QPointer<QWidget> owner = m_owner;
    try {
        const std::optional<QString> livePem = co_await OvApiClient::instance().transport().fetchRsaPublicKeyPem();
        const RsaKeyCheckResult result = co_await RsaKeyTrustService::instance().checkKey(livePem);
        result.log();
        if (!owner) co_return false;
        switch (result.kind) {
        // The question comes before the sign-in, so nothing is sent until the user has accepted
        // the new key.
        case RsaKeyCheckKind::changed: {
            // Awaited as its own statement: GCC 12 may free a by-value argument
            // twice in "co_return co_await".
            const bool accepted = co_await promptKeyChanged(result);
            co_return accepted;
        }
        case RsaKeyCheckKind::firstTime:
            m_pending = result;
            co_return true;
        case RsaKeyCheckKind::matches:
            co_return true;
        }
    } catch (const std::exception& e) {
        qCWarning(lcLoginServerKeyCheck) << "RSA key verification before login failed" << e.what();
    }
    co_return true;
}

QCoro::Task<bool> LoginServerKeyCheck::promptKeyChanged(RsaKeyCheckResult result)
{
    const QPointer<QWidget> owner = m_owner;
    if (!result.livePem || !owner) co_return false;
    const QString livePem = *result.livePem;
    const QString newFingerprint = OvCrypto::rsaPublicKeyFingerprint(livePem);
    // Empty when the result has no saved fingerprint.
    const QString oldFingerprint = result.savedFingerprint().value_or(QString());
    const bool replace = co_await promptRsaKeyChanged(owner.data(), newFingerprint, oldFingerprint);
    // A refusal leaves the saved key as it was.
    if (!owner || !replace) co_return false;
    co_await RsaKeyTrustService::instance().saveKey(livePem);
    co_return true;
}

QCoro::Task<bool> LoginServerKeyCheck::afterSignIn()
{
    const QPointer<QWidget> owner = m_owner;
    // Takes the result out, so one check leads to at most one question.
    const std::optional<RsaKeyCheckResult> check = std::exchange(m_pending, std::nullopt);
    if (!check || check->kind != RsaKeyCheckKind::firstTime || check->wasDismissed || !check->livePem) co_return true;
    if (!owner) co_return false;
    const QString livePem = *check->livePem;
    const RsaFirstConnectChoice choice =
        co_await promptRsaFirstConnect(owner.data(), OvCrypto::rsaPublicKeyFingerprint(livePem));
    if (!owner) co_return false;
    switch (choice) {
    case RsaFirstConnectChoice::disconnect:
        // The session already exists at this point, so rejecting the key has to end it.
        co_await AuthState::instance().logout();
        co_return false;
    case RsaFirstConnectChoice::dontSave:
        co_await RsaKeyTrustService::instance().dismissKey();
        co_return true;
    case RsaFirstConnectChoice::save:
        co_await RsaKeyTrustService::instance().saveKey(livePem);
        co_return true;
    }
    co_return true;
}
