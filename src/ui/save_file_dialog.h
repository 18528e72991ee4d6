#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The platform's save-file dialog for downloads: install() hands it to the file
// service, which suggests the file name.
class SaveFileDialog
{
public:
    static void install();
    // The chosen path, or null when the dialog was dismissed.
    static QCoro::Task<std::optional<QString>> ask(QString suggestedName);
};
