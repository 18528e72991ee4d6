/*
 * A text view without vertical scrolling that is always sized to its document. Changes of the
 * document's size and resizes of the view both lead to updateHeight(), while layouts ask
 * heightForWidth(), which measures on the live document with those updates held off. Mouse events
 * are matched against chips and spoilers embedded in the text and become signals. After the
 * document has been filled, finishContent() must be called.
 */
#include "features/messages/markdown_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <utility>

MarkdownTextView::MarkdownTextView(const MessageTheme& theme, bool selectable, bool spoilersRevealed,
                                   const QString& hiddenLabel, bool noWrap, QWidget* parent)
    : QTextBrowser(parent), m_objects(new MarkdownInlineObjects(theme, spoilersRevealed, hiddenLabel, this)),
      m_selectable(selectable), m_noWrap(noWrap)
{
    // The browser must not follow links itself; a click only raises anchorClicked, which is passed
    // on as linkClicked.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(noWrap ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setLineWrapMode(noWrap ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
    setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                       : Qt::LinksAccessibleByMouse);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    // Without a margin the document's height is the height of the text, which the size
    // calculations here use as it is.
    document()->setDocumentMargin(0);
    m_objects->install(document());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { Q_EMIT linkClicked(url.toString()); });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateHeight(); });
}

void MarkdownTextView::finishContent()
{
    // Filling the document through other cursors pushes the view's own cursor
    // to the end, and the view would keep it in sight: a wide table would open
    // scrolled to its last column.
    QTextCursor start(document());
    start.movePosition(QTextCursor::Start);
    setTextCursor(start);
    // Comes after setTextCursor(), which may itself scroll to show the cursor.
    horizontalScrollBar()->setValue(0);
    updateHeight();
    updateGeometry();
}

QSize MarkdownTextView::sizeHint() const
{
    // An ideal width of 99.2 gives 100 + 2 = 102, and the height is measured for that same width.
    const int width = int(std::ceil(document()->idealWidth())) + 2;
    return {width, heightForWidth(width)};
}

QSize MarkdownTextView::minimumSizeHint() const
{
    // No minimum width, so a layout may make the view narrower than its text; the height stays at
    // the one already fixed.
    return {0, height()};
}

int MarkdownTextView::heightForWidth(int width) const
{
    // Unwrapped text is equally high at any width; only the horizontal scroll bar, needed when the
    // text is wider, adds to it.
    if (m_noWrap) {
        int h = int(std::ceil(document()->size().height()));
        if (document()->idealWidth() > width) h += horizontalScrollBar()->sizeHint().height();
        return h;
    }
    // Measuring relays the shared document at another width; the size changes
    // that causes must not resize this view (that would invalidate the layout
    // asking for the measure and leave the blocks unplaced).
    QTextDocument* doc = document();
    const double saved = doc->textWidth();
    // The old value is kept and put back, so a measurement nested inside another does not end the
    // outer one's protection.
    const bool wasMeasuring = std::exchange(m_measuring, true);
    doc->setTextWidth(width);
    const int h = int(std::ceil(doc->size().height()));
    // The width is restored while the flag is still set, because this relayout can report a size
    // change too.
    doc->setTextWidth(saved);
    m_measuring = wasMeasuring;
    return h;
}

void MarkdownTextView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    updateHeight();
}

void MarkdownTextView::updateHeight()
{
    if (m_measuring) return;
    int h = int(std::ceil(document()->size().height()));
    if (m_noWrap && horizontalScrollBar()->isVisible()) h += horizontalScrollBar()->height();
    // The bar is needed but not shown yet, so its expected height is reserved. This excludes the
    // case above, so the bar is not counted twice.
    if (m_noWrap && document()->idealWidth() > viewport()->width() && !horizontalScrollBar()->isVisible())
        h += horizontalScrollBar()->sizeHint().height();
    // Setting an unchanged height is skipped, which lets the chain of resize and update come to
    // rest.
    if (h != height()) setFixedHeight(h);
}

// Returns the format of the chip or spoiler under a viewport position, or an invalid format, which
// callers test with isValid() or by object type.
QTextFormat MarkdownTextView::objectAt(const QPoint& viewportPos) const
{
    const QPointF docPos = viewportPos + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int position = document()->documentLayout()->hitTest(docPos, Qt::ExactHit);
    if (position < 0) return {};
    // A hit is a cursor position between two characters, so the object may lie on either side. For
    // a hit at 8, the character starting at 8 is tried first, then the one starting at 7.
    for (int candidate : {position, position - 1}) {
        if (candidate < 0) continue;
        QTextCursor cursor(document());
        cursor.setPosition(candidate);
        // Selecting the character moves the cursor behind it, and charFormat() describes the
        // character before the cursor.
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        if (cursor.selectedText() != QString(QChar::ObjectReplacementCharacter)) continue;
        const QTextCharFormat format = cursor.charFormat();
        if (format.objectType() == MarkdownInlineObjects::Chip || format.objectType() == MarkdownInlineObjects::Spoiler)
            return format;
    }
    return {};
}

void MarkdownTextView::mousePressEvent(QMouseEvent* event)
{
    m_pressPos = event->pos();
    QTextBrowser::mousePressEvent(event);
    // Plain text lets the press travel on to the parent widget; only a press on a chip or spoiler
    // is kept here.
    event->ignore();
    if (objectAt(event->pos()).isValid()) event->accept();
}

void MarkdownTextView::mouseReleaseEvent(QMouseEvent* event)
{
    QTextBrowser::mouseReleaseEvent(event);
    // More than 4 px of movement counts as a drag: 3 across and 1 down is still a click, 3 across
    // and 2 down is not.
    if (event->button() != Qt::LeftButton || (event->pos() - m_pressPos).manhattanLength() > 4) return;
    const QTextFormat format = objectAt(event->pos());
    if (format.objectType() == MarkdownInlineObjects::Chip) {
        Q_EMIT mentionClicked(format.stringProperty(MarkdownInlineObjects::Payload));
        event->accept();
    } else if (format.objectType() == MarkdownInlineObjects::Spoiler) {
        Q_EMIT spoilerClicked();
        event->accept();
    }
}

void MarkdownTextView::mouseMoveEvent(QMouseEvent* event)
{
    QTextBrowser::mouseMoveEvent(event);
    // Over an ordinary link neither branch applies, and the cursor chosen by the base class stays.
    if (objectAt(event->pos()).isValid())
        viewport()->setCursor(Qt::PointingHandCursor);
    else if (anchorAt(event->pos()).isEmpty())
        viewport()->setCursor(m_selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
}

void MarkdownTextView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_selectable) {
        // Not a selection area: the menu belongs to whatever holds this text.
        event->ignore();
        return;
    }
    // A menu builder may return null to show no menu at all.
    QMenu* menu = m_menuBuilder ? m_menuBuilder(this, event->globalPos()) : createStandardContextMenu(event->pos());
    if (!menu) return;
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
