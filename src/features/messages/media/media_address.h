#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Where a voice message's audio is loaded from: an http(s) path as it is, a
// bare file hash through the server's file address, a local path only when
// the caller may read local media (the user's own message made here) and a
// file exists there; anything else through the file hash (else the path).
QCoro::Task<QString> resolveVoiceAddress(QString path, std::optional<QString> fileHash, bool mayReadLocal);

// "mm:ss" within the hour (hours are not shown).
QString formatPlayerTime(qint64 milliseconds);
