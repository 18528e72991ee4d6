#pragma once

#include "shell/server_key_prompts.h"

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

// The two server-key questions. The first-connect one answers dontSave when
// it is closed without a choice; the changed-key one answers true only for
// "Replace with New Key". Neither closes on a click beside it.
QCoro::Task<RsaFirstConnectChoice> promptRsaFirstConnect(QWidget* context, QString fingerprint);
QCoro::Task<bool> promptRsaKeyChanged(QWidget* context, QString newFingerprint, QString oldFingerprint);
