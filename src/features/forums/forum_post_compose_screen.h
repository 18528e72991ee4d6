#pragma once

#include "base/ov_json.h"
#include "features/forums/forum_compose_options.h"
#include "models/file_attachment.h"
#include "ui/poppable_layer.h"
#include "ui/sheet_scaffold.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AppLocalizations;
class KitButton;
class MentionTextField;
class PlainPageOverlay;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class RoutePageCompleter;
struct ClipboardFileData;

// The page of ForumPostComposeSheet: a new post of a forum (title, content,
// attachments) or a longer reply to a post (content only). The draft of the
// forum or post is saved 400 ms after the last change and when the page is
// left without publishing; publishing closes the page at once and sends in the
// background.
class ForumPostComposeScreen : public QWidget, public PoppableLayer
{
    Q_OBJECT
public:
    static constexpr int kDraftSaveDelayMs = 400;
    static constexpr int kPreviewLength = 80;

    ForumPostComposeScreen(QString forumId, ForumComposeOptions options, QWidget* parent = nullptr);
    ~ForumPostComposeScreen() override;

    // Lays the page over context's window; the result as ForumPostComposeSheet::show.
    static QCoro::Task<std::optional<bool>> open(QWidget* context, QString forumId, ForumComposeOptions options);

    bool isReply() const { return m_options.isReply; }
    QString _draftType() const;
    QString _draftId() const;
    // The draft payload of the fields as they stand (untrimmed).
    OvJson draftPayload(bool trimmed) const;

    // The formatting bar's edits on the content field.
    void _insertMarkdown(const QString& prefix, const QString& suffix);
    void _insertMarkdownPrefix(const QString& prefix);
    void _insertText(const QString& text);

    QCoro::Task<void> _pickAttachments();
    QCoro::Task<void> _uploadClipboardFiles(QList<ClipboardFileData> files);
    QCoro::Task<void> _handleClipboardPasteForForum();
    void _submit();
    QCoro::Task<void> _handleClose();
    void _openStickerPanel();

    // Closes the page: true when publishing started, false when it cannot,
    // none when left.
    void closeWith(std::optional<bool> result);
    bool popWith(const QVariant& result) override;

    // What tests and the post page look at.
    QLineEdit* titleField() const { return m_title; }
    MentionTextField* contentField() const { return m_content; }
    KitButton* publishButton() const { return m_publish; }
    QToolButton* closeButton() const { return m_close; }
    QToolButton* attachButton() const { return m_attach; }
    QLabel* titleError() const { return m_titleError; }
    const QList<FileAttachment>& attachments() const { return m_attachments; }
    bool isUploading() const { return m_runningBatches > 0; }
    bool isSubmitting() const { return m_submitting; }
    bool isClosed() const { return m_closed; }
    bool hasPendingDraftSave() const { return m_draftTimer.isActive(); }
    SheetScaffold* stickerSheet() const { return m_stickerSheet; }

Q_SIGNALS:
    // An upload batch ended (every file handled, skipped or failed).
    void uploadBatchEnded();
    // The draft timer fired and its save finished.
    void draftSaved();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct UploadFile {
        QString path; // a picked file, read only after its size was checked
        QString name;
        std::optional<QByteArray> bytes; // a pasted file
    };

    void buildBar(const AppLocalizations& l10n);
    QWidget* buildForm(const AppLocalizations& l10n);
    void renderAttachments();
    void renderBusy();
    void setTitleError(bool shown);

    QCoro::Task<void> _loadMentionUsers();
    QCoro::Task<void> _restoreDraft();
    void _scheduleDraftSave();
    QCoro::Task<void> _saveDraft();
    bool _handleForumKeyEvent(QKeyEvent* event);
    void _reportContentChange();
    QCoro::Task<void> uploadBatch(QList<UploadFile> files, bool pasted);
    QCoro::Task<bool> _confirmDiscard();
    void removeAttachment(int index);

    QString m_forumId;
    ForumComposeOptions m_options;
    std::shared_ptr<RoutePageCompleter> m_completer;
    std::shared_ptr<std::optional<bool>> m_result;
    PlainPageOverlay* m_overlay = nullptr;

    QToolButton* m_close = nullptr;
    KitButton* m_publish = nullptr;
    QLineEdit* m_title = nullptr;
    QLabel* m_titleError = nullptr;
    MentionTextField* m_content = nullptr;
    QVBoxLayout* m_attachmentRows = nullptr;
    QToolButton* m_attach = nullptr;
    QWidget* m_attachBusy = nullptr;
    QPointer<SheetScaffold> m_stickerSheet;

    QList<FileAttachment> m_attachments;
    QTimer m_draftTimer;
    int m_runningBatches = 0;
    bool m_caretPlaced = false; // the content field had a caret once
    bool m_submitting = false;
    bool m_published = false;
    bool m_closed = false;
    bool m_confirming = false;
};
