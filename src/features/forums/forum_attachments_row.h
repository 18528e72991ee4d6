#pragma once

#include "models/file_attachment.h"

#include <QList>
#include <QWidget>

// The collapsible attachments section under a post (and under a ticket and
// its replies): pictures in a carousel, other files as cards; up to three
// start open, more start closed with a count per kind.
class ForumAttachmentsRow : public QWidget
{
    Q_OBJECT
public:
    explicit ForumAttachmentsRow(QList<FileAttachment> attachments, QWidget* parent = nullptr);

    bool expanded() const;

private:
    QList<FileAttachment> m_attachments;
    std::optional<bool> m_expandedChoice; // unset until the user toggles
};
