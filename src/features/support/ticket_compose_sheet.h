#pragma once

#include "models/ticket_records.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

struct TicketComposeOptions {
    std::optional<QString> initialTitle;
    std::optional<QString> targetId;   // e.g. "12:345" for a forum post
    std::optional<QString> targetType; // "post", "comment", "user", "forum", "message"
};

// Opens the sheet that files a support ticket (type, title, details, priority,
// up to nine attachments) over context's window. Completes with the new
// ticket's id, or nothing when the sheet was closed without filing one (and
// when the server filed it without naming its id).
QCoro::Task<std::optional<qint64>> showTicketComposeSheet(QWidget* context, TicketType initialType,
                                                          TicketComposeOptions options = {});
