#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

// The attachment sheet: "Pick Image", "Pick Video", "Pick Audio", "Upload File";
// the choice "image", "video", "audio" or "file", none when dismissed.
QCoro::Task<std::optional<QString>> showAttachmentSheet(QWidget* context);
