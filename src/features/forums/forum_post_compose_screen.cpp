/*
 * Shows the page on which a forum post or a reply is written, and hands the finished text to the
 * publisher. The static open() lays the page over the routed pages and waits on a completer;
 * closeWith() stores the result before completing it, and the destructor completes it too.
 * Toolbar, sticker and paste input all end up in one content field, whose changes restart a single
 * draft timer. Uploads run in counted batches that hold back Publish. Many steps wait for storage,
 * network or a dialog, so they check m_closed again when they resume.
 */
#include "features/forums/forum_post_compose_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/conversation/conversation_attachments.h"
#include "features/conversation/mention_text_field.h"
#include "features/forums/draft_box_screen.h"
#include "features/forums/forum_change_bus.h"
#include "features/forums/forum_compose_toolbar.h"
#include "features/forums/forum_markdown_insertion.h"
#include "features/forums/forum_post_publisher.h"
#include "features/messages/media/file_attachment_view.h"
#include "features/people/profile_picture_widget.h"
#include "features/stickers/sticker_picker_enhanced.h"
#include "models/lenient_readers.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "shell/route_page_completer.h"
#include "storage/attachment_upload.h"
#include "storage/clipboard_attachment_service.h"
#include "storage/draft_service.h"
#include "storage/file_dialogs.h"
#include "ui/clipboard_text.h"
#include "ui/divider_line.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_navigation.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/plain_page_overlay.h"
#include "ui/sheet_scaffold.h"
#include "ui/surface_page.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextCursor>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <exception>

Q_LOGGING_CATEGORY(lcForumComposer, "ForumPostComposeScreen")

namespace {

// The content field keeps at least this many text lines of height, even while it is empty; fit in
// buildForm takes the larger of this and the real line count.
constexpr int kContentMinLines = 6;
constexpr int kAvatarRadius = 20;

// A decimal id: digits only, no sign, no spaces.
std::optional<qint64> composerDecimalId(const std::optional<QString>& text)
{
    // At most 18 digits, so the largest match, 999999999999999999, still fits in a qint64. "42"
    // gives 42, while "-42", an empty string or a number of 19 digits gives none.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    if (!text || !digits.match(*text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// Accepts the uid as a JSON number or as a string of digits. A missing key, or another type such
// as null, gives none, and _loadMentionUsers then leaves that entry out.
std::optional<qint64> composerUidOf(const OvJson& map)
{
    const auto it = map.find("uid");
    if (it == map.end()) return std::nullopt;
    if (it->is_number()) return LenientReaders::integerPartOf(*it);
    if (it->is_string()) return composerDecimalId(fromStd(it->get<std::string>()));
    return std::nullopt;
}

// The clipboard holds files (copied from disk) or picture data.
bool composerClipboardHasFiles()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data) return false;
    if (data->hasImage()) return true;
    if (data->hasUrls()) {
        // A copied web link is a URL too but no local file, so it does not count here. One local
        // file among the URLs is enough.
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile()) return true;
        }
    }
    return false;
}

} // namespace

// The completer and the result sit behind shared pointers because open() goes on using them after
// the page itself may have been deleted.
ForumPostComposeScreen::ForumPostComposeScreen(QString forumId, ForumComposeOptions options, QWidget* parent)
    : QWidget(parent), m_forumId(std::move(forumId)), m_options(std::move(options)),
      m_completer(std::make_shared<RoutePageCompleter>()), m_result(std::make_shared<std::optional<bool>>())
{
    setObjectName(QStringLiteral("forumPostComposeScreen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    // The column has to exist before buildBar runs, because buildBar adds the bar through layout()
    // and casts that to a QVBoxLayout without a check.
    QVBoxLayout* column = surfacePageColumn(this);
    buildBar(l10n);
    auto* divider = dividerLine(this);
    column->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("forumComposeScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildForm(l10n));
    column->addWidget(scroll, 1);
    auto* toolbar = new ForumComposeToolbar(!m_options.isReply, this);
    m_attach = toolbar->attachButton();
    m_attachBusy = toolbar->attachBusy();
    connect(toolbar, &ForumComposeToolbar::wrapRequested, this, &ForumPostComposeScreen::_insertMarkdown);
    connect(toolbar, &ForumComposeToolbar::prefixRequested, this, &ForumPostComposeScreen::_insertMarkdownPrefix);
    connect(toolbar, &ForumComposeToolbar::attachRequested, this, [this] {
        // A QCoro task starts at once and runs on after this local handle is destroyed. Nobody
        // waits for the result, hence the Q_UNUSED here and in the similar places below.
        QCoro::Task<void> picking = _pickAttachments();
        Q_UNUSED(picking)
    });
    connect(toolbar, &ForumComposeToolbar::stickersRequested, this, &ForumPostComposeScreen::_openStickerPanel);
    // The draft box, above this page.
    connect(toolbar, &ForumComposeToolbar::draftsRequested, this, [this] {
        QCoro::Task<void> opening = DraftBoxScreen::open(this, &ForumPostComposeScreen::open);
        Q_UNUSED(opening)
    });
    column->addWidget(toolbar);

    // Opening: the given text first, then the draft saves and the mirror.
    if (m_options.initialContent) m_content->setPlainText(*m_options.initialContent);
    m_draftTimer.setSingleShot(true);
    m_draftTimer.setInterval(kDraftSaveDelayMs);
    connect(&m_draftTimer, &QTimer::timeout, this, [this] {
        QCoro::Task<void> saving = _saveDraft();
        Q_UNUSED(saving)
    });
    m_content->setKeyHandler([this](QKeyEvent* event) { return _handleForumKeyEvent(event); });
    // Both objects need the filter: in a text edit the focus events reach the field itself, while
    // mouse presses reach its viewport.
    m_content->installEventFilter(this);
    m_content->viewport()->installEventFilter(this);
    // Connected only after the initial text is set, so that text neither starts a draft save nor
    // reaches onContentChanged. Caret and selection moves restart the timer just as typing does.
    connect(m_content, &QPlainTextEdit::textChanged, this, &ForumPostComposeScreen::_scheduleDraftSave);
    connect(m_content, &QPlainTextEdit::cursorPositionChanged, this, &ForumPostComposeScreen::_scheduleDraftSave);
    connect(m_content, &QPlainTextEdit::selectionChanged, this, &ForumPostComposeScreen::_scheduleDraftSave);
    // A reply has no title field, so m_title is null there. Typing in the title also takes back
    // the error that _submit may have shown.
    if (m_title) {
        connect(m_title, &QLineEdit::textChanged, this, &ForumPostComposeScreen::_scheduleDraftSave);
        connect(m_title, &QLineEdit::cursorPositionChanged, this, &ForumPostComposeScreen::_scheduleDraftSave);
        connect(m_title, &QLineEdit::textChanged, this, [this] { setTitleError(false); });
    }
    if (m_options.onContentChanged)
        connect(m_content, &QPlainTextEdit::textChanged, this, &ForumPostComposeScreen::_reportContentChange);

    renderAttachments();
    renderBusy();
    // Started after the initial text is in place: _restoreDraft fills only empty fields, so text
    // given by the opener is not replaced by an older draft.
    QCoro::Task<void> restoring = _restoreDraft();
    Q_UNUSED(restoring)
    QCoro::Task<void> loading = _loadMentionUsers();
    Q_UNUSED(loading)
}

ForumPostComposeScreen::~ForumPostComposeScreen()
{
    // Gone with its window before it was closed: whoever opened it learns that
    // nothing was published instead of waiting for ever.
    m_completer->complete(QVariant());
}

// Gives true once the text was handed to the publisher, which does not yet mean that the server
// took it. It gives false when the login or an id was unusable at submission, and none when the
// page was left, destroyed early or had no root overlay to sit on.
QCoro::Task<std::optional<bool>> ForumPostComposeScreen::open(QWidget* context, QString forumId,
                                                              ForumComposeOptions options)
{
    QWidget* root = KitNavigation::rootOverlay(context);
    if (!root) co_return std::nullopt;
    auto* screen = new ForumPostComposeScreen(std::move(forumId), std::move(options), root);
    // Over the routed pages: the window's own title bar stays in reach.
    QWidget* area = nullptr;
    if (AppRouter* router = appRouterOf(context)) area = router->rootNavigator();
    // The callback given to the overlay may outlive the page, so it holds a guarded pointer and
    // does nothing once the page is gone.
    QPointer<ForumPostComposeScreen> guarded(screen);
    screen->m_overlay = PlainPageOverlay::installOnLayer(screen, root, area, [guarded] {
        if (!guarded) return;
        QCoro::Task<void> closing = guarded->_handleClose();
        Q_UNUSED(closing)
    });
    // A new post starts in its title. A reply has none, so its caret goes to the end of the
    // content, behind any initial text.
    if (screen->m_title) {
        screen->m_title->setFocus(Qt::OtherFocusReason);
    } else {
        screen->m_content->setFocus(Qt::OtherFocusReason);
        screen->m_content->moveCursor(QTextCursor::End);
    }
    screen->m_draftTimer.stop(); // placing the caret is no edit
    // Copies are taken now because closeWith() schedules the page for deletion. After the wait
    // below, only these two may be used, not the screen pointer.
    const std::shared_ptr<RoutePageCompleter> completer = screen->m_completer;
    const std::shared_ptr<std::optional<bool>> result = screen->m_result;
    // The signal comes once. If the page had already completed, waiting for it would never end, so
    // the state is tested first.
    if (!completer->isCompleted()) co_await qCoro(completer.get(), &RoutePageCompleter::completed);
    co_return *result;
}

void ForumPostComposeScreen::buildBar(const AppLocalizations& l10n)
{
    auto* bar = new PageTitleBar(m_options.isReply ? l10n.forumComposeReply() : l10n.forumComposeNewPost(),
                                 PageTitleBar::Back::own, l10n.forumComposeClose(), this);
    bar->titleLabel()->setObjectName(QStringLiteral("forumComposeTitle"));
    m_close = bar->backButton();
    m_close->setObjectName(QStringLiteral("forumComposeClose"));
    m_close->setIcon(kitGlyphIcon(KitGlyph::close, KitRole::onSurface));
    // Back does not leave directly: _handleClose first asks when there is something to lose.
    connect(bar, &PageTitleBar::backClicked, this, [this] {
        QCoro::Task<void> closing = _handleClose();
        Q_UNUSED(closing)
    });
    m_publish = new KitButton(KitButton::Kind::filled, l10n.forumComposePublish());
    m_publish->setObjectName(QStringLiteral("forumComposePublish"));
    m_publish->setLeadingIcon(kitGlyphIcon(KitGlyph::send, KitRole::onPrimary));
    connect(m_publish, &QPushButton::clicked, this, &ForumPostComposeScreen::_submit);
    bar->addTrailing(m_publish);
    static_cast<QVBoxLayout*>(layout())->addWidget(bar);
}

// For a reply m_title, m_titleError and the line under them are not built and the two pointers
// stay null. Other methods test m_title for null before they read it.
QWidget* ForumPostComposeScreen::buildForm(const AppLocalizations& l10n)
{
    // Made without a parent; the scroll area in the constructor takes ownership through setWidget.
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("forumComposeForm"));
    auto* row = new QHBoxLayout(form);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    const std::optional<UserProfile>& profile = AuthState::instance().profile();
    auto* avatar = new ProfilePictureWidget(profile ? profile->avatar() : std::nullopt, kAvatarRadius, form);
    avatar->setObjectName(QStringLiteral("forumComposeAvatar"));
    row->addWidget(avatar, 0, Qt::AlignTop);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(8);
    row->addLayout(fields, 1);
    if (!m_options.isReply) {
        m_title = new QLineEdit(form);
        m_title->setObjectName(QStringLiteral("forumComposeTitleField"));
        m_title->setPlaceholderText(l10n.forumComposeTitleHint());
        m_title->setFrame(false);
        QFont font = m_title->font();
        font.setPixelSize(20);
        font.setWeight(QFont::Medium);
        m_title->setFont(font);
        fields->addWidget(m_title);
        m_titleError = new QLabel(l10n.forumComposeNeedTitle(), form);
        m_titleError->setObjectName(QStringLiteral("forumComposeTitleError"));
        m_titleError->setTextFormat(Qt::PlainText);
        m_titleError->setStyleSheet(QStringLiteral("color: %1;").arg(KitStyle::color(this, KitRole::error).name()));
        m_titleError->hide();
        fields->addWidget(m_titleError);
        auto* thin = dividerLine(form);
        fields->addWidget(thin);
    }
    m_content = new MentionTextField(form);
    m_content->setObjectName(QStringLiteral("forumComposeContent"));
    m_content->setPlaceholderText(l10n.forumComposeContentHint());
    m_content->setFrameShape(QFrame::NoFrame);
    // The field is always made as tall as its text, so it needs no scroll bar of its own.
    m_content->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The field grows with its text; the page scrolls.
    auto fit = [field = m_content] {
        // The layout of a plain text edit reports its document height in lines, not pixels, so it
        // is multiplied by the line spacing. With a spacing of 18 and a document margin of 4,
        // three lines count as six: 6 * 18 + 8 + 4 = 120 pixels, plus the contents margins. Ten
        // lines give 192.
        const int lines = std::max(kContentMinLines, int(field->document()->documentLayout()->documentSize().height()));
        const QMargins margins = field->contentsMargins();
        const int height = lines * field->fontMetrics().lineSpacing() + int(2 * field->document()->documentMargin()) +
                           margins.top() + margins.bottom() + 4;
        field->setFixedHeight(height);
    };
    connect(m_content->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, m_content, fit);
    // The signal comes only when the size changes, so the first height is set by hand.
    fit();
    fields->addWidget(m_content);
    m_attachmentRows = new QVBoxLayout;
    m_attachmentRows->setSpacing(8);
    fields->addLayout(m_attachmentRows);
    fields->addStretch(1);
    return form;
}

QString ForumPostComposeScreen::_draftType() const
{
    return m_options.isReply ? QStringLiteral("forum_comment") : QStringLiteral("forum_post");
}

// A new post has one draft per forum, a reply one per forum and post. Forum "12" and post "345"
// give "12/345"; a reply without a post id gives "12/".
QString ForumPostComposeScreen::_draftId() const
{
    if (!m_options.isReply) return m_forumId;
    return m_forumId + QLatin1Char('/') + m_options.postId.value_or(QString());
}

// Title and content come straight from the fields, and a reply gives an empty title. The saves on
// this page pass false, so spaces at the ends survive in the draft.
OvJson ForumPostComposeScreen::draftPayload(bool trimmed) const
{
    QString title = m_title ? m_title->text() : QString();
    QString content = m_content->toPlainText();
    if (trimmed) {
        title = title.trimmed();
        content = content.trimmed();
    }
    return ForumPostPublisher::draftPayload(title, content, m_attachments);
}

bool ForumPostComposeScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Only notes that the user has been in the content field. Until then the caret position is no
    // choice of theirs, and the insert methods read this flag. The event is not consumed.
    if ((watched == m_content || watched == m_content->viewport()) &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress))
        m_caretPlaced = true;
    return QWidget::eventFilter(watched, event);
}

// ---- Text edits -------------------------------------------------------------

namespace {

// Replaces the range from edit.from to edit.to and then sets the caret, which is counted in the
// changed text. For "say hi" with from 4, to 6, replacement "**hi**" and caret 8, the field holds
// "say **hi**" with the caret right behind "hi". The edit block makes the change a single undo
// step.
void composerApplyEdit(MentionTextField* field, const ForumMarkdownInsertion::Edit& edit)
{
    QTextCursor cursor = field->textCursor();
    cursor.beginEditBlock();
    cursor.setPosition(edit.from);
    cursor.setPosition(edit.to, QTextCursor::KeepAnchor);
    cursor.insertText(edit.replacement);
    cursor.endEditBlock();
    cursor.setPosition(edit.caret);
    // textCursor() returned a copy, so the caret in the field moves only when the copy is set
    // back.
    field->setTextCursor(cursor);
}

} // namespace

void ForumPostComposeScreen::_insertMarkdown(const QString& prefix, const QString& suffix)
{
    // Without a placed caret there is no spot or selection to mark up, so the button does nothing.
    // _insertText, in contrast, works in that case too.
    if (!m_caretPlaced) return;
    const QTextCursor cursor = m_content->textCursor();
    const auto edit = ForumMarkdownInsertion::wrap(m_content->toPlainText(), cursor.selectionStart(),
                                                   cursor.selectionEnd(), prefix, suffix);
    if (!edit) return;
    composerApplyEdit(m_content, *edit);
    // The click on the toolbar may have taken the focus, so it goes back to the text and typing
    // can go on at the new caret.
    m_content->setFocus(Qt::OtherFocusReason);
}

void ForumPostComposeScreen::_insertMarkdownPrefix(const QString& prefix)
{
    if (!m_caretPlaced) return;
    const QTextCursor cursor = m_content->textCursor();
    const auto edit = ForumMarkdownInsertion::prefixLine(m_content->toPlainText(), cursor.selectionStart(),
                                                         cursor.selectionEnd(), prefix);
    if (!edit) return;
    composerApplyEdit(m_content, *edit);
    m_content->setFocus(Qt::OtherFocusReason);
}

// Shared by stickers and pasted text. With no caret placed yet it passes -1 for both ends instead
// of a position. Afterwards the caret counts as placed, so the next insertion goes where this one
// left it, and a selection is given as the range to insert at.
void ForumPostComposeScreen::_insertText(const QString& text)
{
    const QTextCursor cursor = m_content->textCursor();
    const int start = m_caretPlaced ? cursor.selectionStart() : -1;
    const int end = m_caretPlaced ? cursor.selectionEnd() : -1;
    composerApplyEdit(m_content, ForumMarkdownInsertion::insert(m_content->toPlainText(), start, end, text));
    m_caretPlaced = true;
}

void ForumPostComposeScreen::_openStickerPanel()
{
    // The sheet pointer doubles as a lock: while it is set, another tap on the button opens no
    // second sheet.
    if (m_closed || m_stickerSheet) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* sheet = new SheetScaffold(l10n.forumComposeStickers(), 0.5);
    sheet->setObjectName(QStringLiteral("forumComposeStickerSheet"));
    QPointer<ForumPostComposeScreen> self(this);
    QPointer<SheetScaffold> guardedSheet(sheet);
    StickerPickerEnhanced::Params params;
    params.showRecentTab = true;
    params.compact = false;
    // The picker can report a choice when the page or the sheet has already gone, so both are held
    // by guarded pointers. A pack with prefix "cats" and a sticker with slug "wave" insert
    // ":cats+wave:".
    params.onSelected = [self, guardedSheet](const StickerPack& pack, const StickerItem& sticker) {
        if (self && !self->m_closed)
            self->_insertText(QLatin1Char(':') + pack.prefix + QLatin1Char('+') + sticker.slug + QLatin1Char(':'));
        if (guardedSheet) guardedSheet->dismiss();
    };
    sheet->setBody(new StickerPickerEnhanced(std::move(params)));
    if (QWidget* window = this->window()) sheet->setMinimumHeight(window->height() / 2);
    m_stickerSheet = sheet;
    // A sheet that did not open is deleted here, and the pointer is cleared so that the next tap
    // can try again.
    if (!sheet->open(this)) {
        sheet->deleteLater();
        m_stickerSheet = nullptr;
    }
}

// ---- Drafts and mentions ------------------------------------------------------

QCoro::Task<void> ForumPostComposeScreen::_loadMentionUsers()
{
    AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return;
    // No candidates on failure (the request logs why).
    const QList<OvJson> maps =
        co_await whileAlive(this, OvApiClient::instance().messages().getMentionCandidates(*uid, *password));
    // closeWith() hides the page and leaves its deletion to the event loop, so after a wait the
    // page can still exist and yet be closed. The same test follows the other waits.
    if (m_closed) co_return;
    const QString baseUrl = co_await whileAlive(this, OvApiClient::instance().transport().getBaseUrl());
    if (m_closed) co_return;
    QList<MentionUser> users;
    for (const OvJson& map : maps) {
        const std::optional<qint64> id = composerUidOf(map);
        if (!id) continue;
        const QString text = QString::number(*id);
        const std::optional<QString> name = jsonString(map, "username");
        // Without a username, id 42 is listed as "User 42". The avatar address is the base URL
        // plus a path ending in the same id.
        users.append(MentionUser{text, name.value_or(QStringLiteral("User ") + text),
                                 baseUrl + QStringLiteral("/avatar/get_avatar/user/") + text});
    }
    m_content->setCandidates(users);
}

QCoro::Task<void> ForumPostComposeScreen::_restoreDraft()
{
    // Type and id are taken once, so the draft cleared at the end is the very one that was loaded.
    const QString type = _draftType();
    const QString id = _draftId();
    std::optional<OvJson> stored;
    try {
        stored = co_await whileAlive(this, DraftService::instance().loadDraft(type, id));
    } catch (const std::exception& e) {
        // A failed load counts as having no draft: stored stays empty and the method ends below
        // without a dialog.
        qCWarning(lcForumComposer).noquote() << "ForumPostComposeScreen: draft load failed" << e.what();
    }
    if (m_closed || !stored || !stored->is_object()) co_return;
    const QString title = jsonString(*stored, "title").value_or(QString());
    const QString content = jsonString(*stored, "content").value_or(QString());
    const auto list = stored->find("attachments");
    const bool hasList = list != stored->end() && list->is_array();
    const int count = hasList ? int(list->size()) : 0;
    // A draft of nothing but spaces, with no attachments, is not worth a question.
    if (title.trimmed().isEmpty() && content.trimmed().isEmpty() && count == 0) co_return;

    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // The title stands for the draft, or the content when the title is blank. The text is cut
    // before the attachment count is added, so the count stays visible behind a long title.
    QString preview = title.trimmed().isEmpty() ? content.trimmed() : title.trimmed();
    if (preview.size() > kPreviewLength) preview = preview.left(kPreviewLength) + QStringLiteral("…");
    if (count > 0) preview += l10n.forumComposeDraftAttachments(QString::number(count));
    OrvaneDialogOptions<bool> options;
    options.icon = kitGlyphIcon(KitGlyph::restorePage, KitRole::primary);
    options.actions = {OrvaneDialogAction<bool>{l10n.forumComposeDiscardDraft(), false, false, true},
                       OrvaneDialogAction<bool>{l10n.forumComposeRestore(), true, true, false}};
    const std::optional<bool> choice =
        co_await whileAlive(this, showOrvaneInfoDialog<bool>(this, preview, l10n.forumComposeDraftFound(), options));
    if (m_closed) co_return;
    if (choice && *choice) {
        // Only empty fields are filled: text from the opener, or typed while the dialog was
        // awaited, stays.
        if (m_title && m_title->text().isEmpty()) m_title->setText(title);
        if (m_content->toPlainText().isEmpty()) m_content->setPlainText(content);
        if (!m_options.isReply && hasList) {
            QList<FileAttachment> restored;
            for (const OvJson& entry : *list) {
                if (entry.is_object()) restored.append(FileAttachment::fromMap(entry));
            }
            m_attachments = restored;
            renderAttachments();
            _scheduleDraftSave();
        }
        // The stored draft is left in place after a restore; later saves from this page go to the
        // same type and id.
        co_return;
    }
    try {
        co_await whileAlive(this, DraftService::instance().clearDraft(type, id));
    } catch (const std::exception& e) {
        qCWarning(lcForumComposer).noquote() << "ForumPostComposeScreen: draft clear failed" << e.what();
    }
}

void ForumPostComposeScreen::_scheduleDraftSave()
{
    if (m_closed) return;
    // Starting a running timer begins the delay anew, so a burst of edits ends in one save,
    // kDraftSaveDelayMs after the last.
    m_draftTimer.start();
}

QCoro::Task<void> ForumPostComposeScreen::_saveDraft()
{
    if (m_closed) co_return;
    // The payload is built before the wait, so it holds the form as it was when the timer fired.
    // Edits made during the save start the timer again and get a save of their own.
    co_await whileAlive(this, ForumPostPublisher::saveDraftDetached(_draftType(), _draftId(), draftPayload(false)));
    Q_EMIT draftSaved();
}

void ForumPostComposeScreen::_reportContentChange()
{
    if (m_closed || !m_options.onContentChanged) return;
    m_options.onContentChanged(m_content->toPlainText());
}

// ---- Paste and uploads ----------------------------------------------------------

bool ForumPostComposeScreen::_handleForumKeyEvent(QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress || event->key() != Qt::Key_V) return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Ctrl+V or Meta+V is taken over here and reported as handled. With Shift or Alt held as well,
    // the next line leaves the key to the field.
    if (!(modifiers & (Qt::ControlModifier | Qt::MetaModifier))) return false;
    if (modifiers & (Qt::ShiftModifier | Qt::AltModifier)) return false;
    QCoro::Task<void> pasting = _handleClipboardPasteForForum();
    Q_UNUSED(pasting)
    return true;
}

// In a new post files win over text: when the clipboard yields any, they are uploaded and its text
// is not inserted. Otherwise, and always in a reply, the text goes in at the caret.
QCoro::Task<void> ForumPostComposeScreen::_handleClipboardPasteForForum()
{
    bool filesLeftOut = false;
    if (!m_options.isReply) {
        const QList<ClipboardFileData> files =
            co_await whileAlive(this, ClipboardAttachmentService::instance().checkAndReadFiles());
        if (m_closed) co_return;
        if (!files.isEmpty()) {
            co_await whileAlive(this, _uploadClipboardFiles(files));
            co_return;
        }
    } else {
        // A reply carries no attachments: only the text is pasted, and the user hears why.
        filesLeftOut = composerClipboardHasFiles();
    }
    const std::optional<QString> text = co_await whileAlive(this, readTextFromClipboard());
    if (m_closed) co_return;
    if (text && !text->isEmpty()) {
        _insertText(*text);
        m_content->setFocus(Qt::OtherFocusReason);
    }
    // Shown after the text has gone in. If a reply gets a copied picture without text, this notice
    // is the only effect.
    if (filesLeftOut)
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).forumComposeReplyTextOnly());
}

QCoro::Task<void> ForumPostComposeScreen::_pickAttachments()
{
    if (m_options.isReply || m_closed) co_return;
    const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
    const QStringList paths = co_await whileAlive(this, dialogs->openFilePaths({}));
    // An empty list, as after a cancelled dialog, ends here.
    if (m_closed || paths.isEmpty()) co_return;
    QList<UploadFile> files;
    for (const QString& path : paths) {
        // No bytes are given, so uploadBatch reads the file from its path. Clipboard files come
        // the other way round, with their bytes and an empty path.
        if (!path.isEmpty()) files.append(UploadFile{path, QFileInfo(path).fileName(), std::nullopt});
    }
    co_await whileAlive(this, uploadBatch(files, false));
}

QCoro::Task<void> ForumPostComposeScreen::_uploadClipboardFiles(QList<ClipboardFileData> files)
{
    if (m_options.isReply) co_return;
    QList<UploadFile> uploads;
    for (const ClipboardFileData& file : files)
        uploads.append(UploadFile{QString(), file.name, file.bytes});
    co_await whileAlive(this, uploadBatch(uploads, true));
}

// Uploads the files one after another and adds each success to the list at once. A file that is
// unreadable, too large or changed is skipped and the rest go on, but an exception ends the batch;
// what was added before it stays. The pasted flag only selects the log text.
QCoro::Task<void> ForumPostComposeScreen::uploadBatch(QList<UploadFile> files, bool pasted)
{
    if (files.isEmpty() || m_closed) co_return;
    AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return;
    QPointer<ForumPostComposeScreen> self(this);
    // Publish waits for every batch that runs, not only the first to end.
    ++m_runningBatches;
    renderBusy();
    try {
        for (const UploadFile& file : files) {
            qint64 size = 0;
            if (file.bytes) {
                size = file.bytes->size();
            } else {
                const QFileInfo info(file.path);
                if (!info.isFile() || !info.isReadable()) continue;
                size = info.size();
            }
            // The size is checked before the file is read.
            const std::optional<qint64> limit =
                co_await whileAlive(this, OvApiClient::instance().files().getMaxFileSize());
            // Leaves by break rather than co_return, so the counter below still goes down and
            // uploadBatchEnded is still emitted.
            if (m_closed) break;
            // No limit, or one of zero or less, means no check. A file of exactly the limit
            // passes; one byte more is refused with a message.
            if (limit && *limit > 0 && size > *limit) {
                OrvaneSnackbarService::instance().show(ConversationAttachments::fileTooLargeText(*limit));
                continue;
            }
            QByteArray bytes;
            if (file.bytes) {
                bytes = *file.bytes;
            } else {
                QFile source(file.path);
                if (!source.open(QIODevice::ReadOnly)) continue;
                // Asks for one byte more than was measured, so that growth shows too. For a size
                // of 100, a file grown to 150 gives 101 bytes and one shrunk to 80 gives 80;
                // neither equals 100, so both are skipped.
                bytes = source.read(size + 1);
                if (bytes.size() != size) continue; // changed since it was chosen
            }
            const QString name = file.name.isEmpty() ? QStringLiteral("file") : file.name;
            // Handed to the upload so that it can ask whether the result is still wanted. It
            // captures the guarded pointer because the page may be gone by then.
            const std::function<bool()> stillWanted = [self] { return self && !self->m_closed; };
            const std::optional<FileAttachment> attachment =
                co_await whileAlive(this, uploadAsAttachment(bytes, name, password, uid, stillWanted));
            if (m_closed) break;
            if (!attachment) continue;
            m_attachments.append(*attachment);
            renderAttachments();
            // Attachment changes raise no text signal, so the draft save has to be scheduled by
            // hand, as in removeAttachment.
            _scheduleDraftSave();
        }
    } catch (const std::exception& e) {
        qCWarning(lcForumComposer).noquote()
            << (pasted ? "Forum clipboard upload failed" : "Forum attachment upload failed") << e.what();
        if (!m_closed)
            OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).forumComposeUploadFailed());
    }
    // Skipped files, a closed page and a caught exception all arrive here. If the count stayed up,
    // the batch would hold Publish back for good.
    --m_runningBatches;
    renderBusy();
    Q_EMIT uploadBatchEnded();
}

void ForumPostComposeScreen::removeAttachment(int index)
{
    if (m_submitting || index < 0 || index >= m_attachments.size()) return;
    m_attachments.removeAt(index);
    renderAttachments();
    _scheduleDraftSave();
}

void ForumPostComposeScreen::renderAttachments()
{
    // takeAt gives up the layout item, so it is deleted here. The row widget goes by deleteLater
    // because this can run inside the click of the remove button in that very row.
    while (QLayoutItem* item = m_attachmentRows->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    if (m_options.isReply) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    for (int i = 0; i < m_attachments.size(); ++i) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("forumComposeAttachmentRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        FileAttachmentView::Options options;
        options.attachment = m_attachments.at(i);
        options.compact = true;
        options.showPreview = false;
        line->addWidget(new FileAttachmentView(options, row), 1);
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("forumComposeRemoveAttachment"));
        remove->setAutoRaise(true);
        remove->setFixedSize(32, 32);
        remove->setIcon(kitGlyphIcon(KitGlyph::close, KitRole::onSurfaceVariant));
        remove->setToolTip(l10n.forumComposeRemoveAttachment());
        remove->setAccessibleName(l10n.forumComposeRemoveAttachment());
        remove->setEnabled(!m_submitting);
        // The button keeps the index it was built with, so the rows must be rebuilt whenever the
        // list changes. After entry 0 of three is removed, the last row has to answer for index 1
        // instead of 2.
        connect(remove, &QToolButton::clicked, this, [this, i] { removeAttachment(i); });
        line->addWidget(remove, 0, Qt::AlignVCenter);
        m_attachmentRows->addWidget(row);
    }
}

void ForumPostComposeScreen::renderBusy()
{
    // Publish is off while uploading or submitting. The attach button gives way to the busy sign
    // only during uploads, and only if the toolbar supplied one.
    const bool uploading = isUploading();
    m_publish->setEnabled(!m_submitting && !uploading);
    if (m_attach) {
        m_attach->setEnabled(!uploading);
        m_attach->setVisible(!uploading);
        if (m_attachBusy) m_attachBusy->setVisible(uploading);
    }
}

void ForumPostComposeScreen::setTitleError(bool shown)
{
    if (m_titleError) m_titleError->setVisible(shown);
}

// ---- Publishing and leaving -----------------------------------------------------

void ForumPostComposeScreen::_submit()
{
    if (m_closed || m_submitting) return;
    const QString title = m_title ? m_title->text().trimmed() : QString();
    const QString content = m_content->toPlainText().trimmed();
    // A new post needs a title or a content; either is enough, and spaces alone count as empty. A
    // reply is checked further down and needs content.
    if (!m_options.isReply) {
        const bool empty = title.isEmpty() && content.isEmpty();
        setTitleError(empty);
        if (empty) return;
    }
    if (isUploading()) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (m_options.isReply && content.isEmpty()) {
        OrvaneSnackbarService::instance().show(l10n.forumComposeNeedContent());
        return;
    }
    AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    const std::optional<qint64> forumId = composerDecimalId(m_forumId);
    // A new post has no post id and uses 0, so the test below does not stop it. A reply whose post
    // id is missing or not decimal gives none.
    const std::optional<qint64> postId = m_options.isReply ? composerDecimalId(m_options.postId) : qint64(0);
    if (!uid || !password || !forumId || !postId) {
        // m_published is still false here, so closeWith() keeps the text as a draft although
        // nothing can be sent.
        closeWith(false);
        return;
    }
    const QList<FileAttachment> attachments = m_attachments;
    m_submitting = true;
    // Must be set before closeWith(), which would otherwise save the text being published as a
    // draft again.
    m_published = true;
    m_draftTimer.stop();
    renderBusy();
    const bool reply = m_options.isReply;
    const QString type = _draftType();
    const QString id = _draftId();
    const AppLocalizations* catalogue = &l10n;
    // The page closes before the sending starts, so the user does not wait for the server. What
    // the submission needs was copied into locals above.
    closeWith(true);
    // Carries values rather than a link to the page, which is about to be deleted. The draft type
    // and id go along, and a reply gets an empty attachment list.
    ForumPostPublisher::Submission submission{reply,   *uid,  *password, *forumId,
                                              *postId, title, content,   reply ? QList<FileAttachment>() : attachments,
                                              type,    id};
    QCoro::Task<void> sending = ForumPostPublisher::publish(std::move(submission), catalogue);
    Q_UNUSED(sending)
}

QCoro::Task<bool> ForumPostComposeScreen::_confirmDiscard()
{
    const QString title = m_title ? m_title->text().trimmed() : QString();
    // With no title, no content and no attachments there is nothing to lose, so the page may close
    // without a question.
    if (title.isEmpty() && m_content->toPlainText().trimmed().isEmpty() && m_attachments.isEmpty()) co_return true;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.icon = kitGlyphIcon(KitGlyph::editNote, KitRole::primary);
    options.actions = {OrvaneDialogAction<bool>{l10n.forumComposeKeepEditing(), false, true, false},
                       OrvaneDialogAction<bool>{l10n.forumComposeDiscard(), true, false, true}};
    const std::optional<bool> choice =
        co_await whileAlive(this, showOrvaneInfoDialog<bool>(this, l10n.forumComposeDiscardMessage(),
                                                             l10n.forumComposeDiscardTitle(), options));
    // A dialog that ends without an answer counts as "keep editing".
    co_return choice.value_or(false);
}

QCoro::Task<void> ForumPostComposeScreen::_handleClose()
{
    // While the question is open, a second close request is ignored, so two dialogs cannot stack
    // up.
    if (m_closed || m_confirming) co_return;
    m_confirming = true;
    const bool leave = co_await whileAlive(this, _confirmDiscard());
    m_confirming = false;
    if (leave) closeWith(std::nullopt);
}

// The single way of ending the page; a second call does nothing. m_closed is set first, so
// anything set off by the steps below already finds the page closed. The result is written before
// complete() because open() reads it when it resumes.
void ForumPostComposeScreen::closeWith(std::optional<bool> result)
{
    if (m_closed) return;
    m_closed = true;
    m_draftTimer.stop();
    // Leaving without publishing keeps the text as a draft (an empty form removes it).
    if (!m_published) {
        // The payload is built while the fields still exist; the save itself is not waited for.
        QCoro::Task<void> saving = ForumPostPublisher::saveDraftDetached(_draftType(), _draftId(), draftPayload(false));
        Q_UNUSED(saving)
    }
    if (m_stickerSheet) m_stickerSheet->dismiss();
    if (m_overlay) m_overlay->release();
    *m_result = result;
    hide();
    // Deletion is deferred because callers are still running: _submit, for one, goes on to start
    // the publishing after this returns.
    deleteLater();
    m_completer->complete(QVariant());
}

// Takes over a request to pop the page: it goes through the same question as the close button, and
// the value passed in is ignored. True means the request was taken up, even if the user then
// stays; false means the page was already closed.
bool ForumPostComposeScreen::popWith(const QVariant&)
{
    if (m_closed) return false;
    QCoro::Task<void> closing = _handleClose();
    Q_UNUSED(closing)
    return true;
}
