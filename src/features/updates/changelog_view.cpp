/*
 * Shows Markdown text in a rounded box, either as a scrolling column that builds its blocks on
 * demand or as a short preview cut off at the lower edge. The text is first split into chunks at
 * places that keep code fences whole, and in the scrolling form each chunk becomes its own
 * renderer widget. Scrolling, resizing, showing and range changes there all lead to _appendMore,
 * which adds some chunks and asks for another fill check until the viewport is covered or the
 * chunks run out. m_visibleCount is both the number of chunks built and the index of the next one.
 * The dialog function at the end wraps the scrolling form in a box of fixed height.
 */
#include "features/updates/changelog_view.h"

#include "features/messages/markdown/markdown_renderer.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A block is cut only once it holds this much.
constexpr int kChangelogChunkChars = 900;
// Either limit is enough: 24 lines of 20 characters count as full at 504 characters, well below
// 900.
constexpr int kChangelogChunkLines = 24;
// An unbroken run of list items may be cut after this many items.
constexpr int kChangelogListRun = 10;

// QChar::isSpace does not cover U+FEFF, the byte order mark, so it is added here; otherwise a line
// holding just that mark would not count as blank.
bool changelogIsWhite(QChar c)
{
    return c.isSpace() || c.unicode() == 0xFEFF;
}

bool changelogIsBlank(const QString& line)
{
    // Also true for an empty line, since all_of holds for an empty range.
    return std::all_of(line.cbegin(), line.cend(), changelogIsWhite);
}

QString changelogTrimEnd(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && changelogIsWhite(text.at(end - 1)))
        --end;
    return text.left(end);
}

// Matches opening and closing lines alike, at any indentation and with any text after the mark, so
// "```cpp" counts too.
bool changelogIsFence(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && changelogIsWhite(line.at(i)))
        ++i;
    const QStringView rest = QStringView(line).mid(i);
    return rest.startsWith(u"```") || rest.startsWith(u"~~~");
}

// Up to three white-space characters, then "-", "*" or "+", or ASCII digits
// followed by "." or ")", then at least one white-space character.
bool changelogIsListItem(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && i < 3 && changelogIsWhite(line.at(i)))
        ++i;
    if (i >= line.size()) return false;
    const QChar marker = line.at(i);
    if (marker == u'-' || marker == u'*' || marker == u'+') {
        ++i;
    } else {
        const qsizetype digitsStart = i;
        while (i < line.size() && line.at(i) >= u'0' && line.at(i) <= u'9')
            ++i;
        // A line that ends right after its digits, such as "2024", is not an item.
        if (i == digitsStart || i >= line.size()) return false;
        if (line.at(i) != u'.' && line.at(i) != u')') return false;
        ++i;
    }
    // The white space separates items from ordinary text: "12. Fix" passes, while "1.5 times"
    // fails at the "5" and "**Bold**" at the second star.
    return i < line.size() && changelogIsWhite(line.at(i));
}

MarkdownRenderer* changelogRenderer(const QString& text, QWidget* parent)
{
    // Blocks take the box's width, so long lines wrap inside it.
    auto* renderer = new MarkdownRenderer(text, false, false, {}, parent);
    renderer->setObjectName(QStringLiteral("changelogChunk"));
    return renderer;
}

} // namespace

// Cuts only between lines, and outside a fence only after a blank line or a long list run. A long
// paragraph therefore stays whole however far it passes the limits, and a fence that is never
// closed keeps the rest of the text in one chunk.
QStringList splitMarkdownIntoChunks(const QString& markdown)
{
    QStringList chunks;
    QStringList buffer;
    qsizetype characters = 0;
    int listRun = 0;
    bool insideFence = false;

    const auto flush = [&] {
        if (buffer.isEmpty()) return;
        // Drops the blank line that allowed the cut. A buffer of nothing but blank lines gives no
        // chunk, yet the counters below still start over.
        const QString chunk = changelogTrimEnd(buffer.join(u'\n'));
        if (!chunk.isEmpty()) chunks.append(chunk);
        buffer.clear();
        characters = 0;
        listRun = 0;
    };

    const QStringList lines = markdown.split(u'\n');
    for (const QString& line : lines) {
        const bool fence = changelogIsFence(line);
        buffer.append(line);
        // The extra one stands for the line break that split() removed.
        characters += line.size() + 1;
        if (fence) {
            insideFence = !insideFence;
            // No cut is tried on a fence line or inside the fence, and listRun is left alone, so
            // code between two items does not end their run.
            continue;
        }
        if (insideFence) continue;
        const bool listItem = changelogIsListItem(line);
        listRun = listItem ? listRun + 1 : 0;
        const bool blank = changelogIsBlank(line);
        const bool full = characters >= kChangelogChunkChars || buffer.size() >= kChangelogChunkLines;
        // With 40 items of 29 characters, the 24th reaches the line limit at 720 characters with a
        // run of 24, so the first chunk gets 24 items and the second the other 16.
        if (full && (blank || (listItem && listRun >= kChangelogListRun))) flush();
    }
    flush();
    return chunks;
}

// Takes 45 percent of the window's height, kept within 160 to 440: 800 gives 360, 1200 gives 440
// and 300 gives 160. Without a context the primary screen counts instead, and without a screen the
// result is 160.
int changelogBoxHeight(const QWidget* context)
{
    double height = 0;
    if (context) {
        height = context->window()->height();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        height = screen->availableGeometry().height();
    }
    return std::clamp(int(std::lround(height * 0.45)), 160, 440);
}

// Creates the widgets of one form only, so other methods must check the form before they touch
// m_scroll or m_preview. A negative maxHeight becomes 0.
ChangelogView::ChangelogView(const QString& markdown, int maxHeight, bool scrollable, int previewLength,
                             QMargins insets, QWidget* parent)
    : QFrame(parent), m_maxHeight(std::max(0, maxHeight)), m_scrollable(scrollable), m_previewLength(previewLength),
      m_insets(insets)
{
    setObjectName(QStringLiteral("changelogView"));
    setMaximumHeight(m_maxHeight);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Wrapped text grows taller as the box gets narrower, so layouts have to ask heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (m_scrollable) {
        m_scroll = new QScrollArea(this);
        m_scroll->setObjectName(QStringLiteral("changelogScroll"));
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_scroll->setAutoFillBackground(false);
        m_scroll->viewport()->setAutoFillBackground(false);
        m_column = new QWidget();
        m_column->setObjectName(QStringLiteral("changelogColumn"));
        m_column->setAutoFillBackground(false);
        m_columnLayout = new QVBoxLayout(m_column);
        m_columnLayout->setContentsMargins(m_insets);
        m_columnLayout->setSpacing(8);
        // The stretch stays the last item: blocks are inserted at count() - 1, just before it, and
        // it keeps a short text at the top.
        m_columnLayout->addStretch(1);
        m_scroll->setWidget(m_column);
        // The box's tint shows through (setWidget turns the fill on).
        m_column->setAutoFillBackground(false);
        connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _handleScroll(); });
        // A waiting offset is applied as soon as the range reaches it. It is cleared before
        // setValue runs, so changes that setValue sets off cannot apply it a second time.
        connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
            if (m_restoreOffset && *m_restoreOffset <= maximum)
                m_scroll->verticalScrollBar()->setValue(*std::exchange(m_restoreOffset, std::nullopt));
            _scheduleFillViewport();
        });
        // A scroll by the reader wins over an offset still to be put back.
        connect(m_scroll->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_restoreOffset.reset(); });
    } else {
        m_preview = changelogRenderer(QString(), this);
    }
    // Set directly, because setMarkdown would return early for an empty text and skip the first
    // _reset.
    m_markdown = markdown;
    _reset();
}

void ChangelogView::setMarkdown(const QString& markdown)
{
    // The same text keeps the blocks already built and the reader's position.
    if (markdown == m_markdown) return;
    m_markdown = markdown;
    _reset();
}

// Adds whole chunks until the length is reached, so the result can be longer than previewLength.
// With 700 and chunks of 500 and 400 characters, the sum goes from 501 to 902, and 901 remain
// after trimming. The first chunk is taken even for a length of 0.
QString ChangelogView::previewTextOf(const QStringList& chunks, int previewLength)
{
    QString text;
    for (const QString& chunk : chunks) {
        text += chunk;
        text += u'\n';
        if (text.size() >= previewLength) break;
    }
    return changelogTrimEnd(text);
}

QString ChangelogView::previewText() const
{
    return previewTextOf(m_chunks, m_previewLength);
}

void ChangelogView::_reset()
{
    m_chunks = splitMarkdownIntoChunks(m_markdown);
    if (!m_scrollable) {
        m_preview->setContent(previewText());
        _placeContent();
        updateGeometry();
        return;
    }
    // The offset stays: the column may be measured before the new blocks are
    // built, so the offset is put back once the range allows it again.
    const int offset = m_scroll->verticalScrollBar()->value();
    // Also drops an offset still waiting from an earlier text when the view is now at the top.
    m_restoreOffset = offset > 0 ? std::optional<int>(offset) : std::nullopt;
    const QList<QPointer<MarkdownRenderer>> old = std::exchange(m_rendered, {});
    const int first = std::min<int>(kFirstChunks, int(m_chunks.size()));
    for (int i = 0; i < first; ++i) {
        MarkdownRenderer* renderer = changelogRenderer(m_chunks.at(i), m_column);
        m_columnLayout->insertWidget(m_columnLayout->count() - 1, renderer);
        // Shown now, not after the next turn of the loop, so that the fill
        // check measures it.
        renderer->show();
        m_rendered.append(renderer);
    }
    // The old blocks go only after the new ones are in the column, so it does not run empty in
    // between when the new text has chunks. The QPointers turn null for blocks already destroyed,
    // and deleting null does nothing.
    for (const QPointer<MarkdownRenderer>& renderer : old)
        delete renderer.data();
    m_visibleCount = first;
    updateGeometry();
    _scheduleFillViewport();
}

// Builds the next step of chunks and asks for another check, so repeated calls fill a tall
// viewport step by step. The guard ends this once every chunk is built.
void ChangelogView::_appendMore()
{
    if (!m_scrollable || m_visibleCount >= m_chunks.size()) return;
    const int next = std::min<int>(int(m_chunks.size()), m_visibleCount + kChunksPerStep);
    for (int i = m_visibleCount; i < next; ++i) {
        MarkdownRenderer* renderer = changelogRenderer(m_chunks.at(i), m_column);
        m_columnLayout->insertWidget(m_columnLayout->count() - 1, renderer);
        // Shown now, not after the next turn of the loop, so that the fill
        // check measures it.
        renderer->show();
        m_rendered.append(renderer);
    }
    m_visibleCount = next;
    updateGeometry();
    _scheduleFillViewport();
}

void ChangelogView::_handleScroll()
{
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    // Loads before the end is reached. If the whole range is no longer than kLoadAheadPx, this
    // holds at every position.
    if (bar->value() >= bar->maximum() - kLoadAheadPx) _appendMore();
}

void ChangelogView::_scheduleFillViewport()
{
    // Several requests in one turn of the event loop share a single check.
    if (m_fillPending || !m_scrollable || m_visibleCount >= m_chunks.size()) return;
    m_fillPending = true;
    // Having this as the timer's context cancels the call if the view is destroyed first.
    QTimer::singleShot(0, this, [this] { _fillViewport(); });
}

void ChangelogView::_fillViewport()
{
    // Must be cleared before _appendMore, whose own request for the next check would otherwise be
    // refused and the filling would stop after one step.
    m_fillPending = false;
    // A hidden view builds nothing more here; showEvent asks again.
    if (!isVisible() || m_visibleCount >= m_chunks.size()) return;
    // The extent from the column's own measure: the scroll bar's range may
    // still wait for the layout of the blocks just added.
    const int viewportHeight = m_scroll->viewport()->height();
    const int contentHeight = m_column->layout()->totalHeightForWidth(m_scroll->viewport()->width());
    const int maxExtent = std::max(m_scroll->verticalScrollBar()->maximum(), contentHeight - viewportHeight);
    const int offset = m_scroll->verticalScrollBar()->value();
    // Stops while enough text lies below the reader. An extent of 0 or less means the viewport is
    // not yet filled, so more is added.
    if (maxExtent > 0 && offset < maxExtent - kLoadAheadPx) return;
    _appendMore();
}

// The height without the m_maxHeight cap. In the scrolling form it covers only the blocks built so
// far, which is why adding blocks calls updateGeometry.
int ChangelogView::contentHeightForWidth(int width) const
{
    if (m_scrollable) {
        int inner = width;
        if (m_visibleCount > 0) {
            const int natural = m_columnLayout->totalHeightForWidth(width);
            // With more text than fits, the scroll bar takes part of the width.
            if (natural > m_maxHeight) inner = width - m_scroll->verticalScrollBar()->sizeHint().width();
        }
        // The column layout's margins already hold the insets, so they are added by hand only when
        // there are no blocks.
        return m_visibleCount > 0 ? m_columnLayout->totalHeightForWidth(std::max(1, inner))
                                  : m_insets.top() + m_insets.bottom();
    }
    const int inner = std::max(1, width - m_insets.left() - m_insets.right());
    const int text = m_preview->content().isEmpty() ? 0 : m_preview->heightForWidth(inner);
    return std::max(0, text) + m_insets.top() + m_insets.bottom();
}

int ChangelogView::heightForWidth(int width) const
{
    return std::min(m_maxHeight, contentHeightForWidth(width));
}

QSize ChangelogView::sizeHint() const
{
    // A view that is still very narrow is measured at 200, which avoids an extremely tall hint
    // from text wrapped at a few pixels.
    const int width = std::max(200, this->width());
    return {width, heightForWidth(width)};
}

QSize ChangelogView::minimumSizeHint() const
{
    // Lets layouts shrink the view freely, since text that does not fit is scrolled or cut off.
    return {0, 0};
}

void ChangelogView::_placeContent()
{
    if (m_scroll) {
        // Inside the outline.
        m_scroll->setGeometry(rect().adjusted(1, 1, -1, -1));
        return;
    }
    const QRect inner = rect().marginsRemoved(m_insets);
    // When the insets use up the whole width, the preview keeps its previous geometry.
    if (inner.width() <= 0) return;
    const int height = m_preview->content().isEmpty() ? 0 : m_preview->heightForWidth(inner.width());
    // Taller text is cut off at the box's lower edge.
    m_preview->setGeometry(inner.x(), inner.y(), inner.width(), std::max(0, height));
}

void ChangelogView::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    _placeContent();
    _scheduleFillViewport();
}

void ChangelogView::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    _placeContent();
    _scheduleFillViewport();
}

void ChangelogView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the one-pixel outline on pixel centres, so it is drawn sharply and
    // stays inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(path, KitStyle::withAlpha(KitStyle::color(this, KitRole::surfaceContainerHighest), 0.5));
    painter.setPen(QPen(KitStyle::color(this, KitRole::outlineVariant), 1));
    painter.drawPath(path);
}

// Shows the text in an info dialog and finishes when that dialog call does; a null context shows
// nothing. The strings are taken by value because a coroutine's reference parameters could dangle
// once it is suspended.
QCoro::Task<void> showChangelogDialog(QWidget* context, QString markdown, QString subtitle, QString title)
{
    if (!context) co_return;
    const int boxHeight = changelogBoxHeight(context);
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("changelogDialogContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!subtitle.isEmpty()) {
        auto* subtitleLabel = new QLabel(subtitle, content);
        subtitleLabel->setObjectName(QStringLiteral("changelogDialogSubtitle"));
        // Keeps markup characters in the subtitle literal.
        subtitleLabel->setTextFormat(Qt::PlainText);
        subtitleLabel->setWordWrap(true);
        column->addWidget(subtitleLabel);
        column->addSpacing(12);
    }
    auto* box = new QWidget(content);
    box->setObjectName(QStringLiteral("changelogDialogBox"));
    box->setFixedHeight(boxHeight);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    auto* view = new ChangelogView(markdown, boxHeight, true, 700, QMargins(12, 12, 12, 12), box);
    // The constructor set the same value as the maximum, so the view fills the box even when the
    // text is short.
    view->setMinimumHeight(boxHeight);
    boxLayout->addWidget(view);
    column->addWidget(box);

    OrvaneDialogOptions<> options;
    options.content = content;
    options.icon = kitGlyphIcon(KitGlyph::article);
    const std::optional<QString> shownTitle = title;
    co_await showOrvaneInfoDialog<>(context, QString(), shownTitle, options);
}
