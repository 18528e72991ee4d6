/*
 * Builds and runs the composer under a conversation: reply preview, upload strip, text field with
 * its buttons, attachment panel and voice bar. It sends nothing itself; text, files, recordings
 * and typing signals leave through callbacks set by the owner, and refreshButtons shows attachment
 * and voice controls only where the matching callback exists. Two flags, voice mode and open
 * panel, decide the layout, so code that changes them calls refreshButtons afterwards. Each text
 * change updates the send button, the field's height and the typing state, which pairs every
 * "typing" signal with a later "stopped" for the same room.
 */
#include "features/conversation/chat_input_bar.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/conversation/attachment_panel.h"
#include "features/conversation/attachment_sheets.h"
#include "features/conversation/upload_progress_strip.h"
#include "features/conversation/voice_record_bar.h"
#include "features/conversation/voice_recorder.h"
#include "features/files/server_file_picker_sheet.h"
#include "features/messages/bubble/bubble_text_renderer.h"
#include "features/stickers/sticker_input_helper.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "storage/file_dialogs.h"
#include "ui/font_chain.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

QToolButton* roundButton(KitGlyph glyph, const QString& name, QWidget* parent, KitRole role = KitRole::onSurfaceVariant)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(kitGlyphIcon(glyph, role));
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setFixedSize(36, 36);
    // Without a focus policy a click leaves the keyboard focus in the text field, so the user can
    // go on typing.
    button->setFocusPolicy(Qt::NoFocus);
    // The radius is half of the 36 pixel side, which makes the hover background a circle.
    button->setStyleSheet(QStringLiteral("QToolButton { font-size: 18px; border-radius: 18px; }"));
    return button;
}

} // namespace

ChatInputBar::ChatInputBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatInputBar"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 6, 12, 10);
    outer->setSpacing(4);

    m_reply = new QWidget(this);
    m_reply->setObjectName(QStringLiteral("replyPreview"));
    auto* replyLayout = new QGridLayout(m_reply);
    replyLayout->setContentsMargins(12, 6, 4, 2);
    auto* replyIcon = new KitIcon(kitGlyphIcon(KitGlyph::reply), 18, KitRole::primary, m_reply);
    m_replyTitle = new QLabel(m_reply);
    m_replyTitle->setTextFormat(Qt::PlainText);
    m_replyBody = new QLabel(m_reply);
    m_replyBody->setTextFormat(Qt::PlainText);
    m_replyBody->setWordWrap(true);
    // Room for two wrapped lines and two spare pixels: with a line spacing of 16 that is 34.
    // Longer quotes are cut off instead of pushing the composer up.
    m_replyBody->setMaximumHeight(m_replyBody->fontMetrics().lineSpacing() * 2 + 2);
    auto* closeReply = roundButton(KitGlyph::close, QStringLiteral("cancelReply"), m_reply);
    closeReply->setFixedSize(24, 24);
    closeReply->setToolTip(l10n.convCancelReply());
    // The callback is looked up at the click, so the owner may set it after construction.
    connect(closeReply, &QToolButton::clicked, this, [this] {
        if (m_onCancelReply) m_onCancelReply();
    });
    replyLayout->addWidget(replyIcon, 0, 0);
    replyLayout->addWidget(m_replyTitle, 0, 1);
    replyLayout->addWidget(closeReply, 0, 2);
    replyLayout->addWidget(m_replyBody, 1, 1, 1, 2);
    replyLayout->setColumnStretch(1, 1);
    m_reply->hide();
    outer->addWidget(m_reply);

    m_uploadStrip = new UploadProgressStrip(this);
    outer->addWidget(m_uploadStrip);

    auto* row = new QHBoxLayout();
    m_row = row;
    row->setSpacing(4);
    row->setContentsMargins(4, 2, 4, 2);
    m_leading = roundButton(KitGlyph::add, QStringLiteral("leadingButton"), this);
    m_attach = roundButton(KitGlyph::attachFile, QStringLiteral("attachmentButton"), this);
    m_attach->setToolTip(l10n.convAttachment());
    m_field = new MentionTextField(this);
    m_field->setPlaceholderText(l10n.convInputHint());
    m_field->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next widget instead of putting a tab character into the message.
    m_field->setTabChangesFocus(true);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The viewport stays transparent so that the rounded card drawn in paintEvent shows behind the
    // text.
    m_field->viewport()->setAutoFillBackground(false);

    // Sticker suggestions while a code is typed; an open mention list goes first.
    m_stickerHelper = new StickerInputHelper(
        m_field, [](const QString&) {}, this);
    m_stickerHelper->setOtherPopupOpen([field = m_field] { return field->suggestionsShown(); });

    m_voice = roundButton(KitGlyph::mic, QStringLiteral("voiceButton"), this);
    m_voice->setToolTip(l10n.convHoldToRecord());
    m_send = roundButton(KitGlyph::send, QStringLiteral("sendButton"), this, KitRole::primary);
    // The buttons keep to the bottom edge while the field between them grows with its lines.
    row->addWidget(m_leading, 0, Qt::AlignBottom);
    row->addWidget(m_attach, 0, Qt::AlignBottom);
    row->addWidget(m_field, 1);
    row->addWidget(m_voice, 0, Qt::AlignBottom);
    row->addWidget(m_send, 0, Qt::AlignBottom);
    outer->addLayout(row);

    // The panel gets its actions as closures and needs to know nothing about this class; the file
    // entry leads to the same sheet as the attach button.
    AttachmentPanel::Actions actions;
    actions.pickFile = [this] { showAttachmentSheet(); };
    actions.pickFromServer = [this] { handleServerFilePick(); };
    actions.recordVoice = [this] { enterVoiceMode(); };
    actions.insertText = [this](const QString& text) { insertText(text); };
    m_panel = new AttachmentPanel(actions, this);
    m_panel->hide();
    outer->addWidget(m_panel);

    // One button with two jobs, matching the icon set in refreshButtons: in voice mode it returns
    // to the keyboard, otherwise it opens or closes the panel.
    connect(m_leading, &QToolButton::clicked, this, [this] {
        if (m_isVoiceMode) {
            m_isVoiceMode = false;
            refreshButtons();
        } else {
            setPanelOpen(!m_showPanel);
        }
    });
    connect(m_attach, &QToolButton::clicked, this, [this] { showAttachmentSheet(); });
    connect(m_voice, &QToolButton::clicked, this, &ChatInputBar::enterVoiceMode);
    connect(m_send, &QToolButton::clicked, this, [this] {
        // Repeats the rule of refreshSendButton, so blank text does not reach the callback through
        // this path either.
        if (m_field->toPlainText().trimmed().isEmpty()) return;
        if (m_onSend) m_onSend();
    });

    m_typingTimer = new QTimer(this);
    // Single shot: handleTypingChanged starts it anew with each change, so it fires only after a
    // full idle interval.
    m_typingTimer->setSingleShot(true);
    m_typingTimer->setInterval(kTypingIdleMs);
    connect(m_typingTimer, &QTimer::timeout, this, &ChatInputBar::stopTyping);

    m_field->setKeyHandler([this](QKeyEvent* event) { return handleInputKey(event); });
    m_field->setPasteHandler([this] { return handlePaste(); });
    // Drag and drop events of a scrolling text widget arrive at its viewport, so the filter has to
    // sit there and not on the field.
    m_field->viewport()->installEventFilter(this);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        refreshSendButton();
        refreshHeight();
        handleTypingChanged();
    });
    // Moving the cursor counts as activity too and prolongs the typing state while there is text.
    connect(m_field, &QPlainTextEdit::cursorPositionChanged, this, &ChatInputBar::handleTypingChanged);
    // Kept so that the destructor can cut it: the settings service is shared and can outlive this
    // widget.
    m_settingsConnection =
        connect(&SettingsService::instance(), &SettingsService::changed, this, &ChatInputBar::refreshButtons);
    // Nothing has changed yet, so no signal has fired; these calls bring the fresh widgets into
    // their first valid state.
    refreshButtons();
    refreshSendButton();
    refreshHeight();
}

ChatInputBar::~ChatInputBar()
{
    disconnect(m_settingsConnection);
    m_typingTimer->stop();
    // Without this the peer would not be told that typing ended when the conversation is closed in
    // the middle of a message.
    if (m_isTyping && !m_roomId.isEmpty()) sendTyping(false);
}

void ChatInputBar::sendTyping(bool typing) const
{
    // The room id goes along explicitly, so setRoomId can still end the typing state of the old
    // room before it switches.
    if (m_onTyping) m_onTyping(m_roomId, typing);
}

void ChatInputBar::refreshButtons()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Voice mode takes precedence over an open panel, for the icon here as for the tooltip below.
    m_leading->setIcon(kitGlyphIcon(m_isVoiceMode ? KitGlyph::keyboard
                                    : m_showPanel ? KitGlyph::close
                                                  : KitGlyph::add,
                                    KitRole::onSurfaceVariant));
    m_leading->setToolTip(m_isVoiceMode ? l10n.convLeaveVoiceMode()
                          : m_showPanel ? l10n.convCollapse()
                                        : l10n.convMore());
    const bool voiceButton = SettingsService::instance().getValue(QStringLiteral("chatVoiceButtonInInputBar"), true);
    // Attachments need the view's file-sending path; without it neither button shows.
    const bool media = bool(m_onSendMedia);
    // Stays visible in voice mode even without a media callback, because it is the button that
    // leads back to the text field.
    m_leading->setVisible(media || m_isVoiceMode);
    m_attach->setVisible(media && !m_isVoiceMode);
    m_panel->setVisible(media && m_showPanel && !m_isVoiceMode);
    m_field->setVisible(!m_isVoiceMode);
    m_send->setVisible(!m_isVoiceMode);
    // Needs both the callback and the user's setting; the panel's record action depends on the
    // callback alone.
    m_voice->setVisible(m_onSendVoice && !m_isVoiceMode && voiceButton);
    if (!m_isVoiceMode && m_voiceBar) {
        // Leaving voice mode closes the bar; a recording still running is not sent.
        m_voiceBar->deleteLater();
        // Cleared at once, although the widget itself goes later in the event loop, so a second
        // call before then does not touch it again.
        m_voiceBar = nullptr;
    }
}

void ChatInputBar::setOnSendVoice(std::function<QCoro::Task<>(QString, qint64)> onSendVoice)
{
    m_onSendVoice = std::move(onSendVoice);
    // Whether the voice button shows depends on this callback, so setting it has to refresh the
    // row.
    refreshButtons();
}

namespace {

QList<QUrl> droppedLocalFiles(const QMimeData* data)
{
    QList<QUrl> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        // Folders and web addresses are left out. A drop of one file, one folder and one link
        // yields just the file.
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) files << url;
    }
    return files;
}

} // namespace

bool ChatInputBar::eventFilter(QObject* watched, QEvent* event)
{
    // Files dropped onto the field are sent, not inserted as their addresses.
    if (watched == m_field->viewport() && m_onDropFiles) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so this one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // With no local file in it, a drag goes on to the field, which can still take dropped
            // text in its usual way.
            if (droppedLocalFiles(drag->mimeData()).isEmpty()) break;
            drag->acceptProposedAction();
            // Returning true keeps the event from the field, which would otherwise handle the drag
            // by its own rules.
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QList<QUrl> files = droppedLocalFiles(drop->mimeData());
            if (files.isEmpty()) break;
            drop->acceptProposedAction();
            m_onDropFiles(files);
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatInputBar::setOnSendMedia(std::function<void(PickedFile, MessageType)> onSendMedia)
{
    m_onSendMedia = std::move(onSendMedia);
    refreshButtons();
}

void ChatInputBar::setPanelOpen(bool open)
{
    // Also keeps a repeated call from resetting a panel that is already open.
    if (open == m_showPanel) return;
    m_showPanel = open;
    // The panel opens on its first tab each time.
    if (open) m_panel->reset();
    refreshButtons();
}

QCoro::Task<> ChatInputBar::showAttachmentSheet()
{
    // The leading :: picks the free function; a plain name would find this member, which takes no
    // argument.
    const std::optional<QString> choice = co_await whileAlive(this, ::showAttachmentSheet(this));
    if (!choice) co_return;
    co_await whileAlive(this, handleAttachment(*choice));
}

QCoro::Task<> ChatInputBar::handleAttachment(QString choice)
{
    QStringList extensions;
    MessageType type = MessageType::file;
    if (choice == u"image") {
        extensions = {QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
                      QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("svg")};
        type = MessageType::image;
    } else if (choice == u"video") {
        extensions = {QStringLiteral("mp4"), QStringLiteral("webm"), QStringLiteral("mkv"), QStringLiteral("avi"),
                      QStringLiteral("mov"), QStringLiteral("flv"),  QStringLiteral("wmv")};
        type = MessageType::video;
    } else if (choice == u"audio") {
        extensions = {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("ogg"),
                      QStringLiteral("aac"), QStringLiteral("m4a"), QStringLiteral("wma")};
        type = MessageType::audio;
    } else if (choice != u"file") {
        // An unknown choice ends here, before a dialog opens.
        co_return;
    }
    // The shared pointer lives in the coroutine's frame and keeps the dialog object alive while
    // the user is choosing.
    const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
    const std::optional<QString> path = co_await whileAlive(this, dialogs->openFilePath(extensions));
    // A cancelled dialog and an empty path both end without a message to the user.
    if (!path || path->isEmpty()) co_return;
    const QFileInfo info(*path);
    if (!info.isFile()) co_return;
    if (choice == u"file") {
        // The type by the file's first bytes and its name; an empty file is not sent.
        QFile file(*path);
        // A file that cannot be opened gives empty bytes as well, so it ends with the same notice
        // as an empty one. At most 4096 bytes are read, whatever the file's size.
        const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
        if (head.isEmpty()) {
            OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).convFileEmpty());
            co_return;
        }
        type = ConversationAttachments::messageTypeOfLocalFile(head, info.fileName());
    }
    if (!m_onSendMedia) co_return;
    PickedFile picked;
    // An absolute path stays valid for the later upload even if the working directory changes.
    picked.path = info.absoluteFilePath();
    picked.name = info.fileName();
    m_onSendMedia(picked, type);
}

QCoro::Task<> ChatInputBar::handleServerFilePick()
{
    const std::optional<OvJson> record = co_await whileAlive(this, showServerFilePicker(this));
    // The picker may stay open for a while; if the composer is hidden by the time of the choice,
    // nothing is sent.
    if (!record || !isVisible() || !m_onSendServerFile) co_return;
    co_await whileAlive(this, m_onSendServerFile(*record, ConversationAttachments::messageTypeFromServerFile(*record)));
}

void ChatInputBar::insertText(const QString& text)
{
    // textCursor() returns a copy. The insertion replaces any selection, and setting the copy back
    // moves the visible cursor behind the new text.
    QTextCursor cursor = m_field->textCursor();
    cursor.insertText(text);
    m_field->setTextCursor(cursor);
}

void ChatInputBar::enterVoiceMode()
{
    // The second condition keeps a repeated call from putting another bar into the row.
    if (!m_onSendVoice || m_isVoiceMode) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // This recorder serves only to ask for an input and is not kept.
    if (!createVoiceRecorder()->hasInput()) {
        // Without an audio input the button says so instead of opening a bar that cannot record.
        m_voice->setToolTip(l10n.convVoiceNoMicrophone());
        OrvaneSnackbarService::instance().show(l10n.convVoiceNoMicrophone());
        return;
    }
    // Takes back the "no microphone" text that an earlier attempt may have left.
    m_voice->setToolTip(l10n.convHoldToRecord());
    // Must be set before refreshButtons runs: with the flag still false it would delete the bar
    // created below.
    m_isVoiceMode = true;
    m_showPanel = false;
    m_voiceBar = new VoiceRecordBar(this);
    m_voiceBar->setOnSendVoice(m_onSendVoice);
    // Placed right after the field with the same stretch, so the bar fills the space the field
    // leaves when refreshButtons hides it.
    m_row->insertWidget(m_row->indexOf(m_field) + 1, m_voiceBar, 1);
    m_panel->hide();
    refreshButtons();
}

void ChatInputBar::refreshSendButton()
{
    const bool enabled = !m_field->toPlainText().trimmed().isEmpty();
    m_send->setEnabled(enabled);
    m_send->setToolTip(enabled ? AppLocalizations::forContext(this).convSend() : QString());
}

int ChatInputBar::maxInputLinesFor(double viewHeight, double textScale)
{
    // Three tenths of the view height, divided by a line of 1.4 times 16 pixels. At scale 1 a
    // height of 300 gives 90 / 22.4, so 4 lines; 700 gives 9, cut to 5; 100 gives 1, raised to 2.
    const int lines = static_cast<int>(std::floor(0.3 * viewHeight / (1.4 * 16.0 * textScale)));
    return std::clamp(lines, 2, 5);
}

int ChatInputBar::maxInputLines() const
{
    const QWidget* top = window();
    return maxInputLinesFor(top ? top->height() : 700, 1.0);
}

void ChatInputBar::refreshHeight()
{
    int lines = 0;
    for (QTextBlock block = m_field->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, maxInputLines());
    // Document margin on both sides, the frame and 4 spare pixels; a margin of 4 and no frame make
    // 12.
    const int margins = static_cast<int>(m_field->document()->documentMargin() * 2) + m_field->frameWidth() * 2 + 4;
    m_field->setFixedHeight(lines * FontChain::lineSpacing(m_field->font()) + margins);
}

void ChatInputBar::setRoomId(const QString& roomId)
{
    if (roomId == m_roomId) return;
    m_typingTimer->stop();
    // Has to come before m_roomId changes, since sendTyping reports for the room stored there.
    if (m_isTyping && !m_roomId.isEmpty()) sendTyping(false);
    m_isTyping = false;
    m_roomId = roomId;
    m_uploadStrip->setRoomId(roomId);
    // Text still in the field counts as typing in the new room.
    if (!m_field->toPlainText().trimmed().isEmpty()) handleTypingChanged();
}

void ChatInputBar::setReplyingTo(const std::optional<ChatMessage>& message)
{
    if (!message) {
        m_reply->hide();
        return;
    }
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QString sender;
    if (message->isMe)
        sender = l10n.convReplyMe();
    else if (message->senderName && !message->senderName->isEmpty())
        sender = *message->senderName;
    else
        sender = l10n.convReplyUnknown();
    m_replyTitle->setText(m_replyTitle->fontMetrics().elidedText(l10n.convReplyingTo(sender), Qt::ElideRight, 400));
    // A file message shows a fixed label here instead of its text.
    m_replyBody->setText(message->type == MessageType::file ? l10n.convReplyFile() : message->text);
    m_reply->show();
}

QString ChatInputBar::replyTitle() const
{
    // setReplyingTo only hides the preview and leaves the old text in the label, so visibility
    // decides.
    return m_reply->isVisible() ? m_replyTitle->text() : QString();
}

bool ChatInputBar::handleInputKey(QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat()) return false;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool modifier = mods & (Qt::ControlModifier | Qt::MetaModifier);
    const bool shiftOrAlt = mods & (Qt::ShiftModifier | Qt::AltModifier);
    if (event->key() == Qt::Key_V && modifier && !shiftOrAlt) {
        // Handled here, with true returned, so the field does not paste a second time.
        handlePaste();
        return true;
    }
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
    // While an input method is composing, Enter confirms its candidate and must not send the
    // half-written message.
    if (m_field->isComposing()) return false;
    const QString mode = SettingsService::instance().getValue(QStringLiteral("sendMode"), QStringLiteral("enter"));
    const bool ctrlEnterMode = mode == u"ctrlEnter";
    // In Enter mode plain Enter sends, and Ctrl+Enter makes a new line further down. In ctrlEnter
    // mode Ctrl+Enter sends, and plain Enter is left to the field. With Shift or Alt held, neither
    // mode sends.
    const bool sendChord = !shiftOrAlt && (ctrlEnterMode ? modifier : !modifier);
    if (sendChord) {
        if (!m_field->toPlainText().trimmed().isEmpty() && m_onSend) m_onSend();
        // True even when the text was blank, so the send key does not leave an empty line behind.
        return true;
    }
    if (!ctrlEnterMode && modifier) {
        insertNewline();
        return true;
    }
    return false;
}

void ChatInputBar::insertNewline()
{
    QTextCursor cursor = m_field->textCursor();
    cursor.insertText(QStringLiteral("\n"));
    m_field->setTextCursor(cursor);
}

void ChatInputBar::pasteText(const QString& text)
{
    if (text.isEmpty()) return;
    QTextCursor cursor = m_field->textCursor();
    cursor.insertText(BubbleTextRenderer::withUnixLineEnds(text));
    m_field->setTextCursor(cursor);
}

bool ChatInputBar::handlePaste()
{
    // Files go to the file-sending path when there is one; text goes into the field.
    if (m_onPasteFiles && m_onPasteFiles()) return true;
    const QString text = QApplication::clipboard()->text();
    if (isVisible() || !text.isEmpty()) pasteText(text);
    // Reported as handled even with nothing to insert, so the field's own paste does not follow.
    return true;
}

void ChatInputBar::handleTypingChanged()
{
    if (!AuthState::instance().isSignedIn() || m_roomId.isEmpty()) return;
    // Stopping and restarting the timer pushes the idle limit back with each change. Ten quick
    // keystrokes send one "typing" signal, and one "stopped" follows kTypingIdleMs after the last.
    m_typingTimer->stop();
    if (!m_field->toPlainText().trimmed().isEmpty()) {
        if (!m_isTyping) {
            sendTyping(true);
            m_isTyping = true;
        }
        m_typingTimer->start();
    } else {
        stopTyping();
    }
}

void ChatInputBar::stopTyping()
{
    m_typingTimer->stop();
    // Sends only if a "typing" signal went out before, so clearing an already idle field stays
    // silent.
    if (!m_isTyping) return;
    sendTyping(false);
    m_isTyping = false;
}

void ChatInputBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange && event->type() != QEvent::PaletteChange) return;
    // A language or theme switched live reaches the open composer too.
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_field->setPlaceholderText(l10n.convInputHint());
    m_attach->setToolTip(l10n.convAttachment());
    // Fetches the glyph icon and tooltip of the leading button again for the new palette or
    // language.
    refreshButtons();
}

void ChatInputBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width changes where lines wrap, and a new window height changes how many are allowed.
    refreshHeight();
}

void ChatInputBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The insets are smaller than the layout's margins of 12, 6, 12 and 10, so the controls stay
    // inside the card. A widget of 400 by 56 gets a card of 384 by 46.
    card.addRoundedRect(QRectF(rect()).adjusted(8, 4, -8, -6), 18, 18);
    painter.fillPath(card, KitStyle::color(this, KitRole::surfaceContainerHigh));
}
