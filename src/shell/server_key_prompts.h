#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

// The answer of the first-connect server-key prompt.
enum class RsaFirstConnectChoice { save, dontSave, disconnect };

// The two server-key questions the root view asks before a saved session is
// restored. The sign-in screens register them (OrvaneApp::setServerKeyPrompts);
// without them nobody is asked: a changed key leaves the session unrestored and
// a first key is neither saved nor dismissed.
class ServerKeyPrompts
{
public:
    virtual ~ServerKeyPrompts() = default;

    // True when the user replaces the pinned key.
    virtual QCoro::Task<bool> promptRsaKeyChanged(QWidget* context, QString newFingerprint, QString oldFingerprint) = 0;
    virtual QCoro::Task<RsaFirstConnectChoice> promptRsaFirstConnect(QWidget* context, QString fingerprint) = 0;
};
