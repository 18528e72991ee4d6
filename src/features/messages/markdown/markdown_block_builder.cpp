/*
 * Turns parsed markdown nodes into a tree of Qt widgets. buildBlock() picks a builder by tag;
 * lists and quotes call it again for their children, while paragraphs, headings and table cells go
 * through insertInlines(), which writes into a text view's document and hands a changed copy of
 * the character format down the nesting. Images and display formulas directly inside a paragraph
 * become widgets of their own, so buildTextual() splits the text around them and stacks the pieces
 * with column(). Colours, callbacks and view settings come from m_context. finishContent() has to
 * follow the inserted text.
 */
#include "features/messages/markdown/markdown_block_builder.h"

#include "features/messages/markdown/markdown_code_view.h"
#include "features/messages/markdown/markdown_inline_objects.h"
#include "features/messages/markdown/markdown_remote_image.h"
#include "features/messages/markdown/script_worker.h"
#include "features/messages/markdown/tex_display_view.h"
#include "features/messages/markdown/tex_typesetter.h"
#include "features/messages/rich_text_host.h"
#include "session/auth_state.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A block quote: a bar on the left of its blocks.
class QuoteFrame : public QWidget
{
public:
    QuoteFrame(const QColor& bar, QWidget* parent) : QWidget(parent), m_bar(bar) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The 4 px bar lies within the 14 px left margin that buildQuote() gives the layout, so
        // the children do not cover it.
        p.fillRect(QRect(0, 0, 4, height()), m_bar);
    }

private:
    QColor m_bar;
};

// A task-list box or a list marker beside a list item.
class ListMarker : public QLabel
{
public:
    // The optional says whether the item is a task, the bool inside it whether the box is ticked.
    // Without a value the label draws its text; with one, no text is set and paintEvent() draws
    // the box instead.
    ListMarker(const QString& text, std::optional<bool> task, const MessageTheme& theme, QWidget* parent)
        : QLabel(parent), m_task(task), m_theme(theme)
    {
        setTextFormat(Qt::PlainText);
        if (!task) setText(text);
        setAlignment(Qt::AlignRight | Qt::AlignTop);
        QFont font;
        font.setPixelSize(14);
        setFont(font);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, theme.onSurface);
        setPalette(palette);
        setFixedWidth(task ? 24 : 22);
        setMinimumHeight(20);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!m_task) {
            QLabel::paintEvent(event);
            return;
        }
        // Display only: a ticked or an empty box, 20 px with 2 px either side.
        QPainter p(this);
        // The 15 px square is centred in the 24 px width: it runs from 4.5 to 19.5.
        paintTaskCheckbox(p, QRectF(2 + 2.5, 2.5, 15, 15), *m_task, m_theme);
    }

private:
    std::optional<bool> m_task;
    MessageTheme m_theme;
};

QColor formulaColour(const MessageTheme& theme)
{
    return theme.isDark ? QColor(Qt::white) : QColor(Qt::black);
}

// A display formula the typesetter is still working on: its source stands in
// and gives way to the formula (or turns red on error) when the answer comes.
class PendingDisplayFormula : public QWidget
{
public:
    // Takes over the already filled source view and shows it until the worker is done. The key
    // must be the one that the typesetter's lookup returned for this same formula and font, as
    // onFinished() compares against it.
    PendingDisplayFormula(const QString& key, const QString& formula, const QFont& font, MarkdownTextView* source,
                          const QColor& colour, QWidget* parent)
        : QWidget(parent), m_key(key), m_formula(formula), m_font(font), m_source(source), m_colour(colour)
    {
        setObjectName(QStringLiteral("markdown-pending-formula"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        source->setParent(this);
        layout->addWidget(source);
        // Passing this as the context ends the connection with the widget, so the lambda cannot
        // run on a destroyed object.
        m_connection = QObject::connect(&ScriptWorker::instance(), &ScriptWorker::finished, this,
                                        [this](const QString& done) { onFinished(done); });
    }

private:
    // Called for whichever job the worker finishes, so other keys are ignored. For its own key it
    // repeats the lookup: still pending keeps it listening, while a formula or a failure
    // disconnects it and changes the display once.
    void onFinished(const QString& done)
    {
        if (done != m_key) return;
        const TexTypesetter::Lookup result = TexTypesetter::lookup(m_formula, true, m_font);
        if (result.state == TexTypesetter::Lookup::State::Pending) return;
        QObject::disconnect(m_connection);
        if (result.state == TexTypesetter::Lookup::State::Ready) {
            auto* display = new TexDisplayView(*result.formula, m_colour, this);
            // replaceWidget() returns the old layout item, which belongs to the caller and is
            // deleted here. The source view itself is not deleted with it and goes separately
            // through deleteLater().
            delete layout()->replaceWidget(m_source, display);
            m_source->deleteLater();
            m_source = nullptr;
        } else {
            QTextCursor all(m_source->document());
            all.select(QTextCursor::Document);
            QTextCharFormat red;
            red.setForeground(QColor(Qt::red));
            // Merging changes the colour alone and keeps the font the source was inserted with.
            all.mergeCharFormat(red);
        }
        // The formula can need a different size from its source, so the parent layouts have to ask
        // again.
        updateGeometry();
    }

    QString m_key;
    QString m_formula;
    QFont m_font;
    MarkdownTextView* m_source;
    QColor m_colour;
    QMetaObject::Connection m_connection;
};

// Blank content does not count, so buildTextual() leaves such a node in the text, where
// insertLatex() writes its plain text.
bool isDisplayFormula(const MarkdownNode& node)
{
    return node.tag == QLatin1String("latex") &&
           node.attributes.value(QStringLiteral("isInline")) == QLatin1String("false") &&
           !node.attributes.value(QStringLiteral("content")).trimmed().isEmpty();
}

} // namespace

// False while no profile is loaded and for an empty name. Case is ignored, so "Bot" matches "bot".
bool MarkdownBlockBuilder::isOwnMention(const QString& username)
{
    const std::optional<UserProfile>& profile = AuthState::instance().profile();
    return profile && !username.isEmpty() && profile->username.compare(username, Qt::CaseInsensitive) == 0;
}

// Any tag but h1 to h6 gets the 14 px normal body format. An h6 has that same size and stands out
// by its weight alone.
QTextCharFormat MarkdownBlockBuilder::formatForTag(const QString& tag) const
{
    QFont font;
    int size = 14;
    QFont::Weight weight = QFont::Normal;
    if (tag == QLatin1String("h1"))
        size = 28, weight = QFont::Bold;
    else if (tag == QLatin1String("h2"))
        size = 24, weight = QFont::Bold;
    else if (tag == QLatin1String("h3"))
        size = 22, weight = QFont::Bold;
    else if (tag == QLatin1String("h4"))
        size = 18, weight = QFont::DemiBold;
    else if (tag == QLatin1String("h5"))
        size = 16, weight = QFont::DemiBold;
    else if (tag == QLatin1String("h6"))
        size = 14, weight = QFont::DemiBold;
    font.setPixelSize(size);
    font.setWeight(weight);
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(m_context.theme.onSurface);
    return format;
}

// Returns an empty view; the caller inserts the text and then calls finishContent(). Each callback
// is connected only when it is set, with the view as context, so the connections end with the
// view.
MarkdownTextView* MarkdownBlockBuilder::newTextView(bool noWrap, QWidget* parent) const
{
    auto* view = new MarkdownTextView(m_context.theme, m_context.selectable, m_context.spoilersRevealed,
                                      m_context.hiddenLabel, noWrap, parent);
    view->setContextMenuBuilder(m_context.contextMenuBuilder);
    if (m_context.onMention) QObject::connect(view, &MarkdownTextView::mentionClicked, view, m_context.onMention);
    if (m_context.onToggleSpoilers)
        QObject::connect(view, &MarkdownTextView::spoilerClicked, view, m_context.onToggleSpoilers);
    if (m_context.onLink) QObject::connect(view, &MarkdownTextView::linkClicked, view, m_context.onLink);
    return view;
}

// Stacks the children in a new box, except that a single child is returned unwrapped. That child
// keeps the parent it was created with, so callers create the children under the same parent they
// pass here. Both callers also make sure that the list is not empty.
QWidget* MarkdownBlockBuilder::column(const QList<QWidget*>& children, int spacing, QWidget* parent) const
{
    if (children.size() == 1) return children.first();
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children) {
        child->setParent(box);
        layout->addWidget(child);
    }
    return box;
}

QWidget* MarkdownBlockBuilder::buildBlock(const MarkdownNode& block, QWidget* parent) const
{
    const QString& tag = block.tag;
    // The digit test keeps "hr", also two characters starting with h, from being taken for a
    // heading.
    if (tag == QLatin1String("p") || (tag.size() == 2 && tag.startsWith(u'h') && tag[1].isDigit()))
        return buildTextual(block, parent);
    if (tag == QLatin1String("ul") || tag == QLatin1String("ol")) return buildList(block, parent);
    if (tag == QLatin1String("blockquote")) return buildQuote(block, parent);
    if (tag == QLatin1String("pre"))
        return new MarkdownCodeView(block.textContent, block.attributes.value(QStringLiteral("language")),
                                    m_context.theme, parent);
    if (tag == QLatin1String("hr")) return buildDivider(parent);
    if (tag == QLatin1String("table")) return buildTable(block, parent);
    // Anything else is shown as its text.
    MarkdownNode paragraph;
    paragraph.tag = QStringLiteral("p");
    // plainText() flattens the block, so markup nested in it is lost and the text takes the body
    // format.
    paragraph.children.append(MarkdownNode{QStringLiteral("text"), block.plainText(), {}, {}});
    return buildTextual(paragraph, parent);
}

// Collects inline nodes in run until an image or a display formula interrupts it; flush() then
// turns the run into one text view. Text, image, softbreak, text gives three parts: a view, the
// image and a second view, without the break. The parts keep the order of the nodes.
QWidget* MarkdownBlockBuilder::buildTextual(const MarkdownNode& block, QWidget* parent) const
{
    const QTextCharFormat format = formatForTag(block.tag);
    QList<QWidget*> parts;
    QList<MarkdownNode> run;
    const auto flush = [&] {
        // Two images in a row get no empty text view between them.
        if (run.isEmpty()) return;
        MarkdownTextView* view = newTextView(false, parent);
        QTextCursor cursor(view->document());
        insertInlines(view, cursor, run, format);
        view->finishContent();
        parts.append(view);
        run.clear();
    };
    for (const MarkdownNode& node : block.children) {
        if (node.tag == QLatin1String("img")) {
            // The text before the image has to become a view first, or it would end up below the
            // image.
            flush();
            if (QWidget* image = buildImage(node, parent)) parts.append(image);
            continue;
        }
        if (isDisplayFormula(node)) {
            const QString content = node.attributes.value(QStringLiteral("content"));
            // The same content, display mode and font go to PendingDisplayFormula below, so its
            // later lookup asks for the result this key stands for.
            const TexTypesetter::Lookup result = TexTypesetter::lookup(content, true, format.font());
            if (result.state == TexTypesetter::Lookup::State::Ready) {
                flush();
                parts.append(new TexDisplayView(*result.formula, formulaColour(m_context.theme), parent));
                continue;
            }
            if (result.state == TexTypesetter::Lookup::State::Pending) {
                flush();
                MarkdownTextView* source = newTextView(false, parent);
                QTextCursor cursor(source->document());
                // Filled in the block's own format, so a formula in a heading waits at heading
                // size.
                cursor.insertText(node.plainText(), format);
                source->finishContent();
                parts.append(new PendingDisplayFormula(result.key, content, format.font(), source,
                                                       formulaColour(m_context.theme), parent));
                continue;
            }
            // A formula that does not typeset stays in the text, in red.
        }
        // Leading and trailing breaks around a split are dropped.
        if (node.tag == QLatin1String("softbreak") && run.isEmpty()) continue;
        run.append(node);
    }
    while (!run.isEmpty() && (run.last().tag == QLatin1String("softbreak")))
        run.removeLast();
    flush();
    // A block with nothing to show still returns a widget, because callers add the result to a
    // layout unchecked.
    if (parts.isEmpty()) {
        MarkdownTextView* view = newTextView(false, parent);
        view->finishContent();
        parts.append(view);
    }
    return column(parts, 4, parent);
}

// Writes the nodes at the cursor. Wrapping tags copy the format, change the copy and recurse with
// it, so strong inside em inside a link carries all three, while the siblings after it keep the
// outer format. A tag not named here passes its children through with the format unchanged.
void MarkdownBlockBuilder::insertInlines(MarkdownTextView* view, QTextCursor& cursor,
                                         const QList<MarkdownNode>& inlines, const QTextCharFormat& format) const
{
    const MessageTheme& theme = m_context.theme;
    for (const MarkdownNode& node : inlines) {
        const QString& tag = node.tag;
        if (tag == QLatin1String("text")) {
            cursor.insertText(node.textContent, format);
        } else if (tag == QLatin1String("softbreak") || tag == QLatin1String("br")) {
            // A chat message keeps the line breaks its writer typed.
            cursor.insertText(QString(QChar::LineSeparator), format);
        } else if (tag == QLatin1String("code")) {
            QTextCharFormat code = format;
            QFont font = codeFont(13);
            // The code font replaces the surrounding one, so the weight is carried over and code
            // inside strong stays bold.
            font.setWeight(format.font().weight());
            code.setFont(font);
            code.setForeground(theme.isDark ? QColor(0xE0, 0xE0, 0xE0) : QColor(0x28, 0x32, 0x37));
            // The top byte is the alpha: 0x33 is 51 of 255, so one fifth of the colour shows.
            code.setBackground(theme.isDark ? QColor::fromRgba(0x33FFFFFF) : QColor::fromRgba(0x33EFF1F3));
            cursor.insertText(node.textContent, code);
        } else if (tag == QLatin1String("em")) {
            QTextCharFormat inner = format;
            inner.setFontItalic(true);
            insertInlines(view, cursor, node.children, inner);
        } else if (tag == QLatin1String("strong")) {
            QTextCharFormat inner = format;
            inner.setFontWeight(QFont::Bold);
            insertInlines(view, cursor, node.children, inner);
        } else if (tag == QLatin1String("del")) {
            QTextCharFormat inner = format;
            inner.setFontStrikeOut(true);
            insertInlines(view, cursor, node.children, inner);
        } else if (tag == QLatin1String("a")) {
            QTextCharFormat inner = format;
            inner.setAnchor(true);
            inner.setAnchorHref(node.attributes.value(QStringLiteral("href")));
            inner.setForeground(theme.primary);
            inner.setFontUnderline(true);
            inner.setUnderlineColor(theme.primary);
            insertInlines(view, cursor, node.children, inner);
        } else if (tag == QLatin1String("img")) {
            // buildTextual() has already taken out the images directly inside a paragraph. One
            // that gets here sits in a table cell or inside another inline, such as a link, and is
            // shown as its text.
            cursor.insertText(node.plainText(), format);
        } else if (tag == QLatin1String("mention-chip")) {
            const QString username = node.attributes.value(QStringLiteral("username"));
            // Starts from an empty format rather than the surrounding one. A single object
            // replacement character stands for the whole chip, and the name and flags travel as
            // properties of its format.
            QTextCharFormat chip;
            chip.setObjectType(MarkdownInlineObjects::Chip);
            chip.setProperty(MarkdownInlineObjects::Payload, username);
            chip.setProperty(MarkdownInlineObjects::OwnMention, isOwnMention(username));
            // Only a profile already cached: drawing a chip asks the server nothing.
            const std::optional<UserProfile> profile = RichTextHost::current().cachedProfileByUsername(username);
            // Without a cached profile, or with one that has no avatar, AvatarUrl is left unset.
            if (const std::optional<QString> avatar = profile ? profile->avatar() : std::nullopt)
                chip.setProperty(MarkdownInlineObjects::AvatarUrl, *avatar);
            chip.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            chip.setToolTip(node.attributes.value(QStringLiteral("alias")));
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), chip);
        } else if (tag == QLatin1String("highlight")) {
            QTextCharFormat inner = format;
            // A theme may come without a valid container colour; the primary colour then takes its
            // place.
            inner.setBackground(theme.primaryContainer.isValid() ? theme.primaryContainer : theme.primary);
            // The text is inserted flattened, so markup inside a highlight is not formatted.
            cursor.insertText(node.plainText(), inner);
        } else if (tag == QLatin1String("spoiler")) {
            QTextCharFormat spoiler = format;
            spoiler.setObjectType(MarkdownInlineObjects::Spoiler);
            // The hidden text is kept in the format's payload, flattened, and the document itself
            // holds just one object character in its place.
            spoiler.setProperty(MarkdownInlineObjects::Payload, node.plainText());
            spoiler.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), spoiler);
        } else if (tag == QLatin1String("latex")) {
            insertLatex(view, cursor, node, format);
        } else {
            insertInlines(view, cursor, node.children, format);
        }
    }
}

// Handles inline formulas, and also the display ones that buildTextual() did not split off: those
// that failed to typeset and those inside a table cell or another inline. The raw source goes
// along with the formula, and blank content is written as that source.
void MarkdownBlockBuilder::insertLatex(MarkdownTextView* view, QTextCursor& cursor, const MarkdownNode& element,
                                       const QTextCharFormat& format) const
{
    const QString raw = element.plainText();
    const QString formula = element.attributes.value(QStringLiteral("content"));
    if (formula.trimmed().isEmpty()) {
        cursor.insertText(raw, format);
        return;
    }
    const bool isInline = element.attributes.value(QStringLiteral("isInline")) == QLatin1String("true");
    view->insertFormula(cursor, formula, !isInline, raw, format);
}

// Makes one row per item: the marker on the left and a column of the item's blocks, which takes
// the remaining width. Nested lists come back here through buildBlock().
QWidget* MarkdownBlockBuilder::buildList(const MarkdownNode& list, QWidget* parent) const
{
    const bool ordered = list.tag == QLatin1String("ol");
    const bool tight = list.attributes.value(QStringLiteral("tight")) == QLatin1String("true");
    // A missing start means 1, and one that is not a number reads as 0. With 3 the items are
    // marked "3.", "4." and so on.
    int number = list.attributes.value(QStringLiteral("start"), QStringLiteral("1")).toInt();
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->setSpacing(tight ? 2 : 8);
    for (const MarkdownNode& item : list.children) {
        auto* row = new QWidget(box);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(6);
        // Stays empty for an item without a "checked" attribute, which makes ListMarker show the
        // text marker.
        std::optional<bool> task;
        if (item.attributes.contains(QStringLiteral("checked")))
            task = item.attributes.value(QStringLiteral("checked")) == QLatin1String("true");
        // The number moves on for task items too, although they show a box, so in a list from 1 an
        // ordinary second item after a task is still "2.".
        const QString marker = ordered ? QStringLiteral("%1.").arg(number++) : QStringLiteral("•");
        rowLayout->addWidget(new ListMarker(marker, task, m_context.theme, row), 0, Qt::AlignTop);
        QList<QWidget*> blocks;
        for (const MarkdownNode& child : item.children)
            blocks.append(buildBlock(child, row));
        // An empty item gets a blank text view, so that column() has a child to return.
        if (blocks.isEmpty()) blocks.append(newTextView(false, row));
        rowLayout->addWidget(column(blocks, tight ? 2 : 8, row), 1);
        layout->addWidget(row);
    }
    return box;
}

// A quote inside a quote is built as a child of the outer frame, so its bar stands 14 px further
// in.
QWidget* MarkdownBlockBuilder::buildQuote(const MarkdownNode& quote, QWidget* parent) const
{
    auto* frame = new QuoteFrame(m_context.theme.outlineVariant, parent);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 2, 0, 2);
    layout->setSpacing(8);
    for (const MarkdownNode& child : quote.children)
        layout->addWidget(buildBlock(child, frame));
    return frame;
}

// Lays the whole table out as a QTextTable in one text view. The align attribute, with one
// character per column, sets the number of columns, not the rows: for "cr" a third cell in a row
// is left out, and a row with one cell leaves its second column blank.
QWidget* MarkdownBlockBuilder::buildTable(const MarkdownNode& table, QWidget* parent) const
{
    // The table keeps its natural width and scrolls sideways when wider.
    MarkdownTextView* view = newTextView(true, parent);
    view->setObjectName(QStringLiteral("markdown-table"));
    const QString align = table.attributes.value(QStringLiteral("align"));
    // insertTable() needs at least one row and one column, hence the minimum here and the early
    // return below.
    const int columns = qMax(1, int(align.size()));
    const int rows = int(table.children.size());
    if (rows == 0) return view;
    QTextCursor cursor(view->document());
    QTextTableFormat tableFormat;
    tableFormat.setBorder(1);
    tableFormat.setBorderBrush(m_context.theme.outlineVariant);
    tableFormat.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tableFormat.setBorderCollapse(true);
    tableFormat.setCellSpacing(0);
    tableFormat.setCellPadding(0);
    tableFormat.setMargin(0);
    QTextTable* textTable = cursor.insertTable(rows, columns, tableFormat);
    for (int r = 0; r < rows; ++r) {
        const MarkdownNode& row = table.children[r];
        for (int c = 0; c < columns && c < row.children.size(); ++c) {
            const MarkdownNode& cell = row.children[c];
            QTextTableCell tableCell = textTable->cellAt(r, c);
            QTextTableCellFormat cellFormat;
            cellFormat.setLeftPadding(8);
            cellFormat.setRightPadding(8);
            cellFormat.setTopPadding(4);
            cellFormat.setBottomPadding(4);
            tableCell.setFormat(cellFormat);
            QTextCursor cellCursor = tableCell.firstCursorPosition();
            QTextBlockFormat blockFormat;
            // An empty align string still makes one column, so index 0 can lie past its end; '-'
            // then stands in and means left, as does any character but 'c' and 'r'.
            const QChar a = c < align.size() ? align[c] : u'-';
            blockFormat.setAlignment(a == u'c' ? Qt::AlignHCenter : a == u'r' ? Qt::AlignRight : Qt::AlignLeft);
            // The alignment belongs to the cell's block, which exists before any text does, so it
            // is set first and the inlines are inserted into it.
            cellCursor.setBlockFormat(blockFormat);
            QTextCharFormat format = formatForTag(QStringLiteral("p"));
            if (cell.tag == QLatin1String("th")) format.setFontWeight(QFont::Bold);
            insertInlines(view, cellCursor, cell.children, format);
        }
    }
    // Called once, after every cell is filled, because all cells share this view's document.
    view->finishContent();
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return view;
}

// The stretch takes the spare height, so the 1 px line sits at the bottom of the 16 px holder.
QWidget* MarkdownBlockBuilder::buildDivider(QWidget* parent) const
{
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("markdown-divider"));
    holder->setFixedHeight(16);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    auto* line = new QFrame(holder);
    line->setFixedHeight(1);
    // A QFrame has no frame shape by default, so the line is visible only through its background,
    // filled with the palette's Window colour.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, m_context.theme.outlineVariant);
    line->setPalette(palette);
    layout->addWidget(line);
    return holder;
}

// Returns a widget in either case. For an address that is turned away it is an invisible one of 0
// by 0, which still counts as a part in buildTextual(), so a paragraph with nothing else does not
// get the empty text view.
QWidget* MarkdownBlockBuilder::buildImage(const MarkdownNode& image, QWidget* parent) const
{
    // Strict mode leaves a malformed address invalid instead of letting QUrl mend it, and the
    // check below relies on that.
    const QUrl url(image.attributes.value(QStringLiteral("src")), QUrl::StrictMode);
    // Only web images are fetched; anything else (no scheme, file:, data:, ...)
    // is treated like an address that does not parse and shows nothing.
    const QString scheme = url.scheme().toLower();
    // The host is checked separately, since an address can parse with a web scheme and still name
    // no host to fetch from.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        auto* empty = new QWidget(parent);
        empty->setObjectName(QStringLiteral("markdown-image-empty"));
        empty->setFixedSize(0, 0);
        return empty;
    }
    return new MarkdownRemoteImage(url, m_context.theme, parent);
}
