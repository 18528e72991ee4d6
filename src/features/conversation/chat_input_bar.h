#pragma once

#include "base/ov_json.h"
#include "features/conversation/conversation_attachments.h"
#include "features/conversation/mention_text_field.h"
#include "models/chat_message.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AttachmentPanel;
class QHBoxLayout;
class UploadProgressStrip;
class QLabel;
class QTimer;
class StickerInputHelper;
class QToolButton;
class VoiceRecordBar;

// The conversation's composer: the reply preview, the text field with
// mentions, the send key chosen by "sendMode", paste, typing start and stop
// packets for the peer, and a field that grows from one line up to 2-5 lines
// depending on the window height.
class ChatInputBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTypingIdleMs = 6000;

    explicit ChatInputBar(QWidget* parent = nullptr);
    ~ChatInputBar() override;

    MentionTextField* field() const { return m_field; }
    // The sticker suggestions over the field.
    StickerInputHelper* stickerHelper() const { return m_stickerHelper; }
    QToolButton* sendButton() const { return m_send; }
    QToolButton* leadingButton() const { return m_leading; }
    QToolButton* voiceButton() const { return m_voice; }
    QWidget* replyPreview() const { return m_reply; }
    QString replyTitle() const;

    // Switching rooms stops the old room's typing and starts the new one's when text is there.
    void setRoomId(const QString& roomId);
    const QString& roomId() const { return m_roomId; }
    void setMentionUsers(const QList<MentionUser>& users) { m_field->setCandidates(users); }
    void setReplyingTo(const std::optional<ChatMessage>& message);

    void setOnSend(std::function<void()> onSend) { m_onSend = std::move(onSend); }
    void setOnCancelReply(std::function<void()> onCancel) { m_onCancelReply = std::move(onCancel); }
    // Files pasted from the clipboard (the file-sending path); without it pasted files are ignored.
    void setOnPasteFiles(std::function<bool()> onPasteFiles) { m_onPasteFiles = std::move(onPasteFiles); }
    // Finished voice recordings (path, duration in ms); the voice-mode button shows only with it.
    void setOnSendVoice(std::function<QCoro::Task<>(QString, qint64)> onSendVoice);
    VoiceRecordBar* voiceRecordBar() const { return m_voiceBar; }
    // A picked local file (never awaited); the attachment button and the panel show only with it.
    void setOnSendMedia(std::function<void(PickedFile, MessageType)> onSendMedia);
    // A record of the user's files on the server.
    void setOnSendServerFile(std::function<QCoro::Task<>(OvJson, MessageType)> onSendServerFile)
    {
        m_onSendServerFile = std::move(onSendServerFile);
    }
    // Local files dropped onto the text field (sent as a paste sends them, not inserted as text).
    void setOnDropFiles(std::function<void(QList<QUrl>)> onDropFiles) { m_onDropFiles = std::move(onDropFiles); }
    // Tells the room's peers that the user started or stopped typing.
    void setOnTyping(std::function<void(QString roomId, bool typing)> onTyping) { m_onTyping = std::move(onTyping); }
    QToolButton* attachmentButton() const { return m_attach; }
    AttachmentPanel* attachmentPanel() const { return m_panel; }
    UploadProgressStrip* uploadStrip() const { return m_uploadStrip; }

    // The attachment sheet, then the pick flow of its choice.
    QCoro::Task<> showAttachmentSheet();
    // "image", "video", "audio" or "file": one file from the platform's file selector.
    QCoro::Task<> handleAttachment(QString choice);
    // A file already on the server, from the server file sheet.
    QCoro::Task<> handleServerFilePick();
    // Replaces the field's selection by text and puts the caret after it.
    void insertText(const QString& text);
    void setPanelOpen(bool open);

    bool isTyping() const { return m_isTyping; }
    bool isPanelOpen() const { return m_showPanel; }
    bool isVoiceMode() const { return m_isVoiceMode; }
    int maxInputLines() const;
    // clamp(floor(0.3 * viewHeight / (1.4 * 16 * textScale)), 2, 5)
    static int maxInputLinesFor(double viewHeight, double textScale);

    // The key rule of the field; true when the key was consumed.
    bool handleInputKey(QKeyEvent* event);
    void insertNewline();
    void pasteText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void handleTypingChanged();
    void stopTyping();
    void refreshSendButton();
    void refreshHeight();
    void refreshButtons();
    void sendTyping(bool typing) const;
    void enterVoiceMode();
    bool handlePaste();

    QString m_roomId;
    MentionTextField* m_field = nullptr;
    StickerInputHelper* m_stickerHelper = nullptr;
    QWidget* m_reply = nullptr;
    QLabel* m_replyTitle = nullptr;
    QLabel* m_replyBody = nullptr;
    QToolButton* m_leading = nullptr;
    QToolButton* m_attach = nullptr;
    QToolButton* m_voice = nullptr;
    QToolButton* m_send = nullptr;
    VoiceRecordBar* m_voiceBar = nullptr;
    AttachmentPanel* m_panel = nullptr;
    UploadProgressStrip* m_uploadStrip = nullptr;
    std::function<void(PickedFile, MessageType)> m_onSendMedia;
    std::function<QCoro::Task<>(OvJson, MessageType)> m_onSendServerFile;
    std::function<void(QList<QUrl>)> m_onDropFiles;
    std::function<void(QString, bool)> m_onTyping;
    QHBoxLayout* m_row = nullptr;
    std::function<QCoro::Task<>(QString, qint64)> m_onSendVoice;
    QTimer* m_typingTimer = nullptr;
    bool m_isTyping = false;
    bool m_showPanel = false;
    bool m_isVoiceMode = false;
    QString m_lastText;
    std::function<void()> m_onSend;
    std::function<void()> m_onCancelReply;
    std::function<bool()> m_onPasteFiles;
    QMetaObject::Connection m_settingsConnection;
};
