/*
 * Watches a text field and floats the suggestion card over its window. Text and caret changes go
 * to onTextChanged, which works out the query and opens, updates or hides the card; m_query holds
 * the one in effect. placeOverlay sizes, moves and shows the card, and runs again when its rows or
 * the geometry change. A chosen row comes back through insertSticker, which edits the field,
 * closes the card and reports the code.
 */
#include "features/stickers/sticker_input_helper.h"

#include "features/messages/stickers/sticker_patterns.h"
#include "features/stickers/sticker_autocomplete_overlay.h"
#include "features/stickers/sticker_match.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>

StickerInputHelper::StickerInputHelper(QPlainTextEdit* field, std::function<void(const QString&)> onInserted,
                                       QObject* parent)
    : QObject(parent), m_field(field), m_watchedField(field), m_onInserted(std::move(onInserted))
{
    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(kHideDelayMs);
    connect(m_hideTimer, &QTimer::timeout, this, [this] {
        // Focus is checked again when the delay is over, so a brief loss of focus leaves the list
        // open.
        if (m_field && !m_field->hasFocus()) hideAutocomplete();
    });
    if (!m_field) return;
    connect(m_field, &QPlainTextEdit::textChanged, this, &StickerInputHelper::onTextChanged);
    connect(m_field, &QPlainTextEdit::cursorPositionChanged, this, &StickerInputHelper::onTextChanged);
    m_field->installEventFilter(this);
}

StickerInputHelper::~StickerInputHelper()
{
    // The card is a child of the window, not of this object, so it has to be deleted here.
    if (m_overlay) m_overlay->deleteLater();
    if (m_window) m_window->removeEventFilter(this);
}

bool StickerInputHelper::suggestionsShown() const
{
    return m_overlay && m_overlay->isVisible() && m_overlay->hasContent();
}

void StickerInputHelper::onTextChanged()
{
    if (!m_field) return;
    const QTextCursor cursor = m_field->textCursor();
    // With a selection this is the end where it began, not the moving caret. insertSticker uses
    // the same position, so the query and the replaced text agree.
    const int base = cursor.anchor();
    const QString text = m_field->toPlainText();
    if (base < 0 || base > text.size() || !m_field->hasFocus() || (m_otherPopupOpen && m_otherPopupOpen())) {
        hideAutocomplete();
        return;
    }
    const std::optional<QString> query = stickerAutocompleteQuery(text.left(base));
    if (!query) {
        if (m_query) hideAutocomplete();
        return;
    }
    // Caret moves that leave the query the same do not touch the list.
    if (query != m_query) showAutocomplete(*query);
}

void StickerInputHelper::showAutocomplete(const QString& query)
{
    m_query = query;
    QWidget* window = m_field->window();
    // The card lives in the field's top-level window. If the field has moved to another one, a new
    // card is made there and the event filter moves along.
    if (!m_overlay || m_overlay->parentWidget() != window) {
        if (m_overlay) m_overlay->deleteLater();
        QPointer<StickerInputHelper> self(this);
        m_overlay = new StickerAutocompleteOverlay(
            query,
            [self](const QString& code) {
                if (self) self->insertSticker(code);
            },
            window);
        connect(m_overlay, &StickerAutocompleteOverlay::contentChanged, this, &StickerInputHelper::placeOverlay);
        if (m_window != window) {
            if (m_window) m_window->removeEventFilter(this);
            m_window = window;
            m_window->installEventFilter(this);
        }
    } else {
        m_overlay->setQuery(query);
    }
    // Needed for a new card, whose first contentChanged went out before the connection above.
    placeOverlay();
}

void StickerInputHelper::hideAutocomplete()
{
    // Without the reset, typing the same query again would count as unchanged and not reopen the
    // list.
    m_query.reset();
    if (m_overlay) {
        // A row's tap may be on the way out: the card goes later.
        m_overlay->hide();
        m_overlay->deleteLater();
        m_overlay = nullptr;
    }
}

void StickerInputHelper::placeOverlay()
{
    if (!m_overlay || !m_field) return;
    const QSize size = m_overlay->cardSize();
    if (size.isEmpty() || !m_field->isVisible()) {
        // Only hidden, not dropped: when the packs finish loading, contentChanged comes back here
        // and can show it.
        m_overlay->hide();
        return;
    }
    m_overlay->resize(size);
    const QPoint anchor = m_field->mapTo(m_field->window(), QPoint(0, 0));
    // The bottom edge stays 4 px above the field: with the field at 500 and a card 164 high, the
    // top is 500 - 4 - 164 = 332.
    m_overlay->move(anchor.x(), anchor.y() - kGap - size.height());
    m_overlay->show();
    m_overlay->raise();
}

void StickerInputHelper::insertSticker(const QString& code)
{
    if (!m_field) return;
    QTextCursor cursor = m_field->textCursor();
    const int base = cursor.anchor();
    const std::optional<StickerCodeInsertion> insertion = insertStickerCode(m_field->toPlainText(), base, code);
    if (!insertion) return;
    // The first call moves both ends of the cursor, the second stretches a selection from there to
    // base, and insertText replaces it.
    cursor.setPosition(insertion->replaceFrom);
    cursor.setPosition(base, QTextCursor::KeepAnchor);
    cursor.insertText(code);
    cursor.setPosition(insertion->cursor);
    m_field->setTextCursor(cursor);
    // Comes after the edits, because they can run onTextChanged, which might open the list again.
    hideAutocomplete();
    if (m_onInserted) m_onInserted(code);
}

bool StickerInputHelper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedField) {
        if (event->type() == QEvent::FocusOut) m_hideTimer->start();
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Hide)
            placeOverlay();
    } else if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        // The field can shift within the window when a parent moves, without getting a Move event
        // itself.
        placeOverlay();
    }
    return QObject::eventFilter(watched, event);
}
