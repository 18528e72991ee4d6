#pragma once

#include "models/ticket_records.h"
#include "ui/clickable_frame.h"

#include <functional>
#include <optional>

class QLabel;

// One row of the ticket list: the status symbol (with the unread count of the
// user's own ticket), the title, up to two lines of the content, the tags and
// times, and in the staff queue who filed it and who handles it. A tap opens
// the thread.
class TicketListTile : public ClickableFrame
{
    Q_OBJECT
public:
    // The shown name of a user: the name the server gave, else a cached one, else "Unknown user".
    using DisplayName = std::function<QString(qint64 uid, const std::optional<QString>& name)>;

    TicketListTile(SupportTicket ticket, bool queueMode, const DisplayName& displayName, std::function<void()> onOpen,
                   QWidget* parent = nullptr);

    const SupportTicket& ticket() const { return m_ticket; }
    QString titleText() const;
    // Empty when the row shows no preview line.
    QString previewText() const;
    // Empty when the status symbol carries no badge.
    QString badgeText() const;
    // The line after the tags: the time, and in the queue the creator and the assignee.
    QString metaText() const;
    QStringList tagLabels() const;
    bool showsAttachmentMark() const;

private:
    SupportTicket m_ticket;
    QLabel* m_title = nullptr;
    QLabel* m_preview = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_meta = nullptr;
    QWidget* m_clip = nullptr;
};
