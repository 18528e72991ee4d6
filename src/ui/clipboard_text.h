#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The system clipboard's plain text. Neither throws.
// True when the clipboard took the text, false when the platform refused it.
QCoro::Task<bool> copyTextToClipboard(QString text);
// The clipboard's text; none when it holds no text or cannot be read.
QCoro::Task<std::optional<QString>> readTextFromClipboard();
