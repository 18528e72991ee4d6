#pragma once

#include "models/file_attachment.h"
#include "models/ticket_records.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class AppLocalizations;
class ElidedLabel;
class FormField;
class InlineLoadingIndicator;
class KitButton;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SheetScaffold;

// The body of the sheet that files a support ticket: target line, type,
// title, details, priority, attachments (uploaded as they are picked) and the
// submit button. It closes its sheet with the new ticket's id.
class TicketComposeView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTitleLimit = 120;
    static constexpr int kContentLimit = 4000;
    static constexpr int kAttachmentLimit = 9;

    // What the ticket is about (both optional) and the title it starts with.
    struct Subject {
        std::optional<QString> targetType;
        std::optional<QString> targetId;
        std::optional<QString> initialTitle;
    };

    TicketComposeView(const AppLocalizations& l10n, TicketType initialType, Subject subject, SheetScaffold* sheet,
                      QWidget* parent = nullptr);

    TicketType type() const { return m_type; }
    TicketPriority priority() const { return m_priority; }
    bool priorityTouched() const { return m_priorityTouched; }
    const QList<FileAttachment>& attachments() const { return m_attachments; }
    bool isUploading() const { return m_uploading; }
    bool isSubmitting() const { return m_submitting; }

    // The controls, for the sheet's callers and tests.
    ElidedLabel* targetLine() const { return m_targetLine; }
    QToolButton* typeButton(TicketType type) const;
    QToolButton* priorityButton(TicketPriority priority) const;
    QLineEdit* titleField() const;
    QPlainTextEdit* contentField() const { return m_content; }
    QLabel* contentCounter() const { return m_contentCounter; }
    QPushButton* addButton() const { return m_addButton; }
    QLabel* attachmentCounter() const { return m_attachmentCounter; }
    KitButton* submitButton() const { return m_submit; }
    // The delete control of the attachment chip at index; null when there is none.
    QToolButton* removeButton(int index) const;

    void selectType(TicketType type);
    void pickPriority(TicketPriority priority);
    void removeAttachment(int index);
    // Asks for files and uploads them one after another.
    QCoro::Task<void> pickAttachments();
    QCoro::Task<void> uploadFiles(QStringList paths);
    QCoro::Task<void> submit();

    // The text shown for a refused or failed ticket, by the server's code.
    static QString errorText(const AppLocalizations& l10n, const std::optional<QString>& code);
    // "File too large, max n MB", n the limit in whole MiB (halves away from zero).
    static QString fileTooLargeText(const AppLocalizations& l10n, qint64 limitBytes);
    // "Target：Post #12:3", or "Target：<id>" when the type has no label.
    static QString targetText(const AppLocalizations& l10n, const std::optional<QString>& targetType,
                              const QString& targetId);

Q_SIGNALS:
    void uploadBatchEnded();
    void submitEnded();

private:
    QWidget* buildTypeRow();
    QWidget* buildPriorityRow();
    QWidget* buildAttachmentRow();
    QLabel* sectionLabel(const QString& text);
    void limitContent();
    void renderAttachments();
    void renderBusy();
    void closeSheet(std::optional<qint64> ticketId);

    const AppLocalizations& m_l10n;
    const Subject m_subject;
    QPointer<SheetScaffold> m_sheet;
    TicketType m_type;
    TicketPriority m_priority;
    bool m_priorityTouched = false;
    QList<FileAttachment> m_attachments;
    bool m_uploading = false;
    bool m_submitting = false;

    ElidedLabel* m_targetLine = nullptr;
    QButtonGroup* m_typeGroup = nullptr;
    QButtonGroup* m_priorityGroup = nullptr;
    FormField* m_title = nullptr;
    QPlainTextEdit* m_content = nullptr;
    QLabel* m_contentCounter = nullptr;
    QPushButton* m_addButton = nullptr;
    InlineLoadingIndicator* m_addSpinner = nullptr;
    QLabel* m_attachmentCounter = nullptr;
    QWidget* m_chips = nullptr;
    QVBoxLayout* m_chipColumn = nullptr;
    KitButton* m_submit = nullptr;
    InlineLoadingIndicator* m_submitSpinner = nullptr;
};
