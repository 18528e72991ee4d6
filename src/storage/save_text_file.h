#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Asks where to save (the save dialog of FileDialogs, with the suggested name reduced
// to a base name) and writes the bytes there, replacing an existing file and flushing
// it to disk. The chosen path, or nullopt when the user cancelled. A failed write
// throws std::runtime_error.
QCoro::Task<std::optional<QString>> saveTextFile(QString suggestedName, QByteArray bytes);
