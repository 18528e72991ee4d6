#pragma once

#include "models/file_attachment.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Uploads one picked file as an attachment of a ticket, a reply or a post:
// pictures are compressed first, then the bytes go to the server's file store.
// The attachment's record with the server's hash, or nothing when the upload
// failed or stillWanted answered false after the compression (the sheet or
// page that asked was closed meanwhile).
QCoro::Task<std::optional<FileAttachment>> uploadAsAttachment(QByteArray bytes, QString fileName,
                                                              std::optional<QString> password,
                                                              std::optional<qint64> uid,
                                                              std::function<bool()> stillWanted);
