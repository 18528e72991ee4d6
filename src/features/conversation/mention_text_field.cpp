/*
 * Turns the word before the caret into a list of people to mention. Text, caret and candidate
 * changes all lead to onTextChanged, which looks for an "@" word, filters the candidates and
 * either shows the matches or hides the list. The list is built on first use as a child of the
 * window and placed above the field. A click on a tile runs selectUser, which writes the name into
 * the text. Key presses and pastes pass through the owner's handlers before the editor's own
 * handling.
 */
#include "features/conversation/mention_text_field.h"

#include "features/messages/bubble/bubble_text_renderer.h"
#include "ui/emoji_highlighter.h"
#include "ui/kit_style.h"

#include <QFrame>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

MentionTextField::MentionTextField(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("mentionTextField"));
    new EmojiHighlighter(document());
    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(kHideDelayMs);
    connect(m_hideTimer, &QTimer::timeout, this, [this] {
        // The focus may have come back during the delay, and then the list stays.
        if (!hasFocus()) hideSuggestions();
    });
    connect(this, &QPlainTextEdit::textChanged, this, &MentionTextField::onTextChanged);
    // Moving the caret alone can enter or leave an "@" word. Typing may run the slot twice, which
    // is harmless because it reads text and caret afresh.
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &MentionTextField::onTextChanged);
}

MentionTextField::~MentionTextField()
{
    // The list is the window's child, not the field's, so it would outlive the field. The QPointer
    // is null when the window has deleted it already.
    if (m_list) m_list->deleteLater();
}

void MentionTextField::setCandidates(const QList<MentionUser>& candidates)
{
    m_candidates = candidates;
    onTextChanged();
}

bool MentionTextField::suggestionsShown() const
{
    return m_list && m_list->isVisible();
}

void MentionTextField::onTextChanged()
{
    const QTextCursor cursor = textCursor();
    const QString text = toPlainText();
    const int base = cursor.position();
    // A caret position counts a paragraph break as one character, as toPlainText does, so it
    // serves as an index into the text.
    if (hasFocus() && base >= 0 && base <= text.size()) {
        const QString before = text.left(base);
        const int trigger = findMentionTrigger(before);
        if (trigger >= 0) {
            // For "hi @an" with the caret at 6 the trigger is 3 and the query "an". A bare "@"
            // gives an empty query, which matches everyone up to the limit.
            const QList<MentionUser> found = filterUsers(m_candidates, before.mid(trigger + 1));
            if (!found.isEmpty()) {
                m_suggestions = found;
                showSuggestions();
                return;
            }
        }
    }
    hideSuggestions();
}

void MentionTextField::showSuggestions()
{
    if (!m_list) {
        // As a child of the window the list can reach beyond the field's own rectangle.
        m_list = new QFrame(window());
        m_list->setObjectName(QStringLiteral("mentionSuggestions"));
        m_list->setFrameShape(QFrame::StyledPanel);
        m_list->setAutoFillBackground(true);
        m_list->setFocusPolicy(Qt::NoFocus);
        new QVBoxLayout(m_list);
        window()->installEventFilter(this);
    }
    rebuildList();
    placeList();
    m_list->show();
    m_list->raise();
}

void MentionTextField::rebuildList()
{
    auto* layout = static_cast<QVBoxLayout*>(m_list->layout());
    // takeAt hands over the layout item but does not delete its widget, so both are deleted here.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    for (const MentionUser& user : std::as_const(m_suggestions)) {
        auto* tile = new QPushButton(QStringLiteral("@") + user.username, m_list);
        tile->setObjectName(QStringLiteral("mentionTile"));
        tile->setFlat(true);
        tile->setFocusPolicy(Qt::NoFocus); // a click must not take the field's focus
        tile->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 10px;"));
        // The tile keeps its own copy of the user, because hideSuggestions empties m_suggestions
        // while the tiles stay until the next rebuild.
        connect(tile, &QPushButton::clicked, this, [this, user] { selectUser(user); });
        layout->addWidget(tile);
    }
}

void MentionTextField::placeList()
{
    if (!m_list) return;
    m_list->adjustSize();
    const QSize size(std::min(300, std::max(160, m_list->sizeHint().width())),
                     std::min(240, m_list->sizeHint().height()));
    m_list->resize(size);
    const QPoint anchor = mapTo(window(), QPoint(0, 0));
    // The list's bottom edge ends 4 px above the field's top, so the height must be settled first.
    m_list->move(anchor.x(), anchor.y() - 4 - size.height());
}

void MentionTextField::hideSuggestions()
{
    if (m_list) m_list->hide();
    m_suggestions.clear();
}

void MentionTextField::selectUser(const MentionUser& user)
{
    QTextCursor cursor = textCursor();
    const QString text = toPlainText();
    const int base = cursor.position();
    if (base < 0 || base > text.size()) return;
    // The word is looked up again rather than remembered, so the replacement fits the text as it
    // is now. Without an "@" word before the caret nothing is inserted.
    const int trigger = findMentionTrigger(text.left(base));
    if (trigger < 0) return;
    cursor.setPosition(trigger);
    // The selection spans the "@" and the typed part, and insertText replaces it: "hi @an" becomes
    // "hi @Anna ".
    cursor.setPosition(base, QTextCursor::KeepAnchor);
    cursor.insertText(QStringLiteral("@") + user.username + u' ');
    // textCursor returned a copy; only setting it back moves the visible caret behind the inserted
    // space.
    setTextCursor(cursor);
    hideSuggestions();
}

void MentionTextField::keyPressEvent(QKeyEvent* event)
{
    if (m_keyHandler && m_keyHandler(event)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MentionTextField::inputMethodEvent(QInputMethodEvent* event)
{
    // Set before the base class runs, so that slots called by its text changes see the new state.
    // An empty preedit string ends the composition.
    m_composing = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

void MentionTextField::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    m_hideTimer->start();
}

void MentionTextField::insertFromMimeData(const QMimeData* source)
{
    if (m_pasteHandler && !m_inPaste) {
        // A handler that itself triggers a paste on this field gets the normal insertion below
        // instead of being called again without end.
        m_inPaste = true;
        const bool handled = m_pasteHandler();
        m_inPaste = false;
        if (handled) return;
    }
    // Text from elsewhere may end its lines with CR LF: one line break each.
    if (source && !source->hasImage() && source->hasText() && source->text().contains(u'\r')) {
        QTextCursor cursor = textCursor();
        cursor.insertText(BubbleTextRenderer::withUnixLineEnds(source->text()));
        setTextCursor(cursor);
        ensureCursorVisible();
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

bool MentionTextField::eventFilter(QObject* watched, QEvent* event)
{
    // The position is computed from the field's place in the window, so it is worked out again
    // when the window changes. The event itself is passed on.
    if (watched == window() && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) placeList();
    return QPlainTextEdit::eventFilter(watched, event);
}
