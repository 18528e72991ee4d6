#pragma once

#include "models/file_attachment.h"

#include <QList>
#include <QWidget>

#include <optional>

class FileAttachmentView;
class ForumMediaCarousel;
class KitButton;
class QVBoxLayout;

// The collapsible attachments section under a post (and under a ticket and
// its replies): pictures in a carousel, other files as cards; up to three
// start open, more start closed with a count per kind.
class ForumAttachmentsRow : public QWidget
{
    Q_OBJECT
public:
    // How many attachments of each kind: pictures, videos, everything else.
    struct Summary {
        int images = 0;
        int videos = 0;
        int files = 0;
        bool operator==(const Summary&) const = default;
    };

    explicit ForumAttachmentsRow(QList<FileAttachment> attachments, QWidget* parent = nullptr);

    // New attachments for the same row; a choice the user made stays.
    void setAttachments(QList<FileAttachment> attachments);
    const QList<FileAttachment>& attachments() const { return m_attachments; }

    bool expanded() const;
    // The same as pressing the Expand/Collapse button.
    void toggle();

    static Summary summaryOf(const QList<FileAttachment>& attachments);

    // What is shown now, for those who look closer: the summary's counts
    // (none while expanded), the carousel (none while collapsed or without
    // pictures), the file cards and the toggle button.
    std::optional<Summary> shownSummary() const;
    ForumMediaCarousel* carousel() const { return m_carousel; }
    QList<FileAttachmentView*> fileCards() const { return m_fileCards; }
    KitButton* toggleButton() const { return m_toggle; }

private:
    void rebuild();

    QList<FileAttachment> m_attachments;
    std::optional<bool> m_expandedChoice; // unset until the user toggles
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
    ForumMediaCarousel* m_carousel = nullptr;
    QList<FileAttachmentView*> m_fileCards;
    KitButton* m_toggle = nullptr;
    std::optional<Summary> m_shownSummary;
};
