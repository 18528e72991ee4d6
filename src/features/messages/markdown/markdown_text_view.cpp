/*
 * Fits a text browser's height to its document and turns clicks on links, chips and spoilers into
 * signals. The caller fills the document, using insertFormula() for TeX, and then calls
 * finishContent(). A formula without an answer yet stands as raw text, listed in
 * m_pendingFormulas, until onTypesetFinished() deals with it. Size changes reach updateHeight()
 * from the document layout and from resizeEvent(), while heightForWidth() lays the same document
 * out for a trial and holds updateHeight() off through m_measuring. The mouse handlers share
 * objectAt() to find what is under the pointer.
 */
#include "features/messages/markdown/markdown_text_view.h"

#include "features/messages/markdown/script_worker.h"
#include "features/messages/markdown/tex_typesetter.h"
#include "ui/font_chain.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QFontMetrics>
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
    document()->setDocumentMargin(0);
    m_objects->install(document());
    // The height follows from the width, so layouts ask heightForWidth(), and the vertical policy
    // is Fixed because updateHeight() sets the height.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { Q_EMIT linkClicked(url.toString()); });
    // This listens to the layout object the document has now; after a change of document or layout
    // the height would no longer follow the text.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateHeight(); });
}

void MarkdownTextView::finishContent()
{
    FontChain::markEmojiRuns(document());
    // Filling the document through other cursors pushes the view's own cursor
    // to the end, and the view would keep it in sight: a wide table would open
    // scrolled to its last column.
    QTextCursor start(document());
    start.movePosition(QTextCursor::Start);
    setTextCursor(start);
    horizontalScrollBar()->setValue(0);
    updateHeight();
    updateGeometry();
}

void MarkdownTextView::insertFormula(QTextCursor& cursor, const QString& formula, bool display, const QString& raw,
                                     const QTextCharFormat& format)
{
    const TexTypesetter::Lookup result = TexTypesetter::lookup(formula, display, format.font());
    switch (result.state) {
    case TexTypesetter::Lookup::State::Ready:
        placeFormula(cursor, *result.formula, raw, format);
        return;
    case TexTypesetter::Lookup::State::Failed: {
        QTextCharFormat failed = format;
        failed.setForeground(QColor(Qt::red));
        cursor.insertText(raw, failed);
        return;
    }
    case TexTypesetter::Lookup::State::Pending:
        break;
    }
    // The stand-in's start is kept as a cursor without a selection, set after
    // the insertion: a cursor at the point of an insertion moves past it, so
    // neither this insertion nor the text appended after it may move it.
    cursor.insertText(raw, format);
    QTextCursor start(document());
    start.setPosition(cursor.position() - int(raw.size()));
    // One connection serves the whole list, so the test has to come before the append below;
    // onTypesetFinished() undoes it when the list is empty again. A connection per entry would run
    // that slot several times for each answer.
    if (m_pendingFormulas.isEmpty())
        connect(&ScriptWorker::instance(), &ScriptWorker::finished, this, &MarkdownTextView::onTypesetFinished);
    m_pendingFormulas.append(PendingFormula{result.key, formula, display, raw, format, start});
}

void MarkdownTextView::placeFormula(QTextCursor& cursor, const TexFormula& formula, const QString& raw,
                                    const QTextCharFormat& format)
{
    // The formula's own baseline (from MathJax) meets the text's.
    const TexFormula::InLine placed = formula.inLine(QFontMetrics(format.font()).descent());
    QTextCharFormat object = format;
    object.setObjectType(MarkdownInlineObjects::Tex);
    object.setProperty(MarkdownInlineObjects::FormulaIndex, m_objects->addFormula(placed.formula));
    object.setVerticalAlignment(placed.byBaseline ? QTextCharFormat::AlignBaseline : QTextCharFormat::AlignMiddle);
    object.setToolTip(raw);
    // One placeholder character stands for the whole formula. insertText() replaces a selection,
    // which is how onTypesetFinished() gets rid of the raw text through this same call.
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), object);
}

void MarkdownTextView::onTypesetFinished(const QString& key)
{
    // Answers to other requests arrive here too, hence the key test. Several entries may share one
    // key, so the loop goes on after a match, and it runs from the end so that removeAt(i) does
    // not shift entries still to be visited.
    for (qsizetype i = m_pendingFormulas.size() - 1; i >= 0; --i) {
        PendingFormula& pending = m_pendingFormulas[i];
        if (pending.key != key) continue;
        const TexTypesetter::Lookup result =
            TexTypesetter::lookup(pending.formula, pending.display, pending.format.font());
        if (result.state == TexTypesetter::Lookup::State::Pending) continue;
        // The stand-in is replaced in place; the other stand-ins' starts follow the edit.
        QTextCursor range(document());
        range.setPosition(pending.start.position());
        range.setPosition(pending.start.position() + int(pending.raw.size()), QTextCursor::KeepAnchor);
        if (range.selectedText() == pending.raw) {
            if (result.state == TexTypesetter::Lookup::State::Ready) {
                placeFormula(range, *result.formula, pending.raw, pending.format);
            } else {
                QTextCharFormat red;
                red.setForeground(QColor(Qt::red));
                range.mergeCharFormat(red);
            }
        }
        m_pendingFormulas.removeAt(i);
    }
    if (m_pendingFormulas.isEmpty())
        disconnect(&ScriptWorker::instance(), &ScriptWorker::finished, this, &MarkdownTextView::onTypesetFinished);
    updateHeight();
    updateGeometry();
}

QSize MarkdownTextView::sizeHint() const
{
    const int width = int(std::ceil(document()->idealWidth())) + 2;
    return {width, heightForWidth(width)};
}

QSize MarkdownTextView::minimumSizeHint() const
{
    return {0, height()};
}

int MarkdownTextView::heightForWidth(int width) const
{
    // Unwrapped lines do not depend on the width; it just decides whether room for the scroll bar
    // is added, as with an ideal width of 500 in a view of 300.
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
    // The old value is put back afterwards, not simply cleared, so that a measurement inside
    // another one leaves the flag set for the outer.
    const bool wasMeasuring = std::exchange(m_measuring, true);
    doc->setTextWidth(width);
    const int h = int(std::ceil(doc->size().height()));
    // Restored while m_measuring is still set, as this second relayout can report a new size as
    // well.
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
    // The bar is counted once at most: with its real height when it shows, or with its size hint
    // when the text is too wide but the bar is not up yet.
    if (m_noWrap && horizontalScrollBar()->isVisible()) h += horizontalScrollBar()->height();
    if (m_noWrap && document()->idealWidth() > viewport()->width() && !horizontalScrollBar()->isVisible())
        h += horizontalScrollBar()->sizeHint().height();
    // Setting the height causes a resizeEvent(), which comes back here; the test ends that circle
    // once the height fits.
    if (h != height()) setFixedHeight(h);
}

QTextFormat MarkdownTextView::objectAt(const QPoint& viewportPos) const
{
    const QPointF docPos = viewportPos + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int position = document()->documentLayout()->hitTest(docPos, Qt::ExactHit);
    if (position < 0) return {};
    // hitTest() gives a position between characters, so the right half of an object yields the
    // position after it. For an object at 4, a hit on its left half gives 4 and on its right half
    // 5, where trying 5 - 1 finds it.
    for (int candidate : {position, position - 1}) {
        if (candidate < 0) continue;
        QTextCursor cursor(document());
        cursor.setPosition(candidate);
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
    // An ignored press goes on to the parent widget; one on a chip or spoiler is kept here.
    event->ignore();
    if (objectAt(event->pos()).isValid()) event->accept();
}

void MarkdownTextView::mouseReleaseEvent(QMouseEvent* event)
{
    QTextBrowser::mouseReleaseEvent(event);
    // A small shake still counts as a click: a move of (2, 2) makes 4 and passes, (3, 2) makes 5
    // and is taken for a drag.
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
    QMenu* menu = m_menuBuilder ? m_menuBuilder(this, event->globalPos()) : createStandardContextMenu(event->pos());
    if (!menu) return;
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
