#pragma once

#include "api/rsa_key_trust_service.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// The server-key checks around a sign-in: a changed key is asked about before
// any credentials leave, a first-seen key after the server accepted them. Its
// questions open over the owner, which also owns this object.
class LoginServerKeyCheck
{
public:
    explicit LoginServerKeyCheck(QWidget* owner) : m_owner(owner) {}

    // Before the credentials leave: false when the user refused a changed key.
    // A first-seen key is kept for afterSignIn; a failed check lets the sign-in go on.
    QCoro::Task<bool> beforeSignIn();
    // After the server accepted the credentials: asks about the first-seen key
    // kept by beforeSignIn, if any. False when the user chose to disconnect
    // (the session is signed out again).
    QCoro::Task<bool> afterSignIn();

private:
    QCoro::Task<bool> promptKeyChanged(RsaKeyCheckResult result);

    QPointer<QWidget> m_owner;
    std::optional<RsaKeyCheckResult> m_pending;
};
