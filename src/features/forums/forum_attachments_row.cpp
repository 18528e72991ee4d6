#include "features/forums/forum_attachments_row.h"

ForumAttachmentsRow::ForumAttachmentsRow(QList<FileAttachment> attachments, QWidget* parent)
    : QWidget(parent), m_attachments(std::move(attachments))
{}

bool ForumAttachmentsRow::expanded() const
{
    return m_expandedChoice.value_or(m_attachments.size() <= 3);
}
