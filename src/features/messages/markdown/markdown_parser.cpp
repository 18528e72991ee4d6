/*
 * Parses markdown with cmark-gfm and turns its node tree into a tree of MarkdownNode values. parse
 * attaches an extension of its own beside the built-in ones; matchInline recognises mentions,
 * highlights, spoilers and formulas while cmark reads a line and wraps each in a custom inline
 * node holding its source. convert then walks the finished tree from the document down, mapping
 * each node to a tag with attributes, and hands the custom nodes to convertDialect. The cmark tree
 * is freed when parse returns, so the result holds copies of all text.
 */
#include "features/messages/markdown/markdown_parser.h"

#include <QByteArray>
#include <QChar>
#include <QLoggingCategory>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <cmark-gfm/chunk.h>

#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcMarkdownParser, "MarkdownParser")

namespace {

// The dialect's inline elements travel through cmark-gfm as custom inline
// nodes: the tag in on_exit, the whole matched source in on_enter.
const char* const kMentionTag = "mention-chip";
// Written ==text==.
const char* const kHighlightTag = "highlight";
// Written =!text!=.
const char* const kSpoilerTag = "spoiler";
// Written $formula$ within a line or $$formula$$ for display.
const char* const kLatexTag = "latex";

// The marks that end a mention: common punctuation in its ASCII and full-width forms, and white
// space. Other characters, such as a hyphen or an underscore, belong to the name.
bool isMentionStop(char32_t c)
{
    switch (c) {
    case U'@':
    case U',':
    case U'.':
    case U'!':
    case U'?':
    case U';':
    case U':':
    case U'\uFF0C':
    case U'\u3002':
    case U'\uFF01':
    case U'\uFF1F':
    case U'\uFF1B':
    case U'\uFF1A':
        return true;
    default:
        return QChar::isSpace(c);
    }
}

// Decodes the UTF-8 character starting at data[pos]; sets the byte length.
char32_t decodeAt(const unsigned char* data, int len, int pos, int* bytes)
{
    const unsigned char b = data[pos];
    int n = 1;
    char32_t c = b;
    if (b >= 0xF0) {
        n = 4;
        c = b & 0x07;
    } else if (b >= 0xE0) {
        // The bytes EF BC 8C show the steps: the first leaves 0xF, the next makes it 0x3FC and the
        // last 0xFF0C, the full-width comma.
        n = 3;
        c = b & 0x0F;
    } else if (b >= 0xC0) {
        n = 2;
        c = b & 0x1F;
    }
    // A sequence cut off by the end of the data counts as one plain byte. This keeps the loop
    // below inside the buffer, and a caller that adds the length still moves forward.
    if (pos + n > len) {
        *bytes = 1;
        return b;
    }
    for (int i = 1; i < n; ++i)
        c = (c << 6) | (data[pos + i] & 0x3F);
    *bytes = n;
    return c;
}

// The character just before data[pos], or 0 at the start.
char32_t decodeBefore(const unsigned char* data, int len, int pos)
{
    if (pos <= 0) return 0;
    int start = pos - 1;
    // Bytes of the form 10xxxxxx continue a character, so this steps back to the byte that starts
    // it, at most four bytes before pos.
    while (start > 0 && pos - start < 4 && (data[start] & 0xC0) == 0x80)
        --start;
    int bytes = 0;
    return decodeAt(data, len, start, &bytes);
}

// Length in bytes of the match at pos, or 0 when nothing matches there.
int matchMention(const unsigned char* data, int len, int pos)
{
    // (^|\s) before the at sign, with ^ meaning the start of any line.
    if (pos > 0) {
        const char32_t before = decodeBefore(data, len, pos);
        if (before != U'\n' && !QChar::isSpace(before)) return 0;
    }
    int end = pos + 1;
    // Steps by whole characters, since the full-width stops are three bytes long. In "@bob, hi"
    // the scan ends at the comma, index 4, and the match is the 4 bytes "@bob".
    while (end < len) {
        int bytes = 0;
        const char32_t c = decodeAt(data, len, end, &bytes);
        if (isMentionStop(c)) break;
        end += bytes;
    }
    // A lone at sign, or one directly before a stop mark, is plain text.
    if (end == pos + 1) return 0;
    // The name must be followed by white space, the end or a stop mark other
    // than the at sign (shorter names cannot satisfy that either).
    if (end < len && data[end] == '@') return 0;
    return end - pos;
}

// Expects the first opening character at pos, checked by the caller. For "==hi==" the scan stops
// at index 4, finds the second closing character at 5 and returns 6. The first close1 decides:
// "==a=b==" does not match, because the "=" after the "a" is not doubled. Empty content gives 0,
// and line breaks are allowed inside. Comparing bytes works because ASCII values do not occur
// inside longer UTF-8 characters.
int matchDelimited(const unsigned char* data, int len, int pos, char open2, char close1, char close2)
{
    if (pos + 1 >= len || data[pos + 1] != open2) return 0;
    int j = pos + 2;
    while (j < len && data[j] != close1)
        ++j;
    if (j == pos + 2 || j + 1 >= len || data[j + 1] != close2) return 0;
    return j + 2 - pos;
}

// Handles both formula forms. "$$a$$" returns 5 and may run over several lines, and "$$$$" matches
// as an empty formula. "$x$" returns 3, must close on the same line and must not be empty.
int matchLatex(const unsigned char* data, int len, int pos)
{
    if (pos + 1 < len && data[pos + 1] == '$') {
        for (int j = pos + 2; j + 1 < len; ++j)
            if (data[j] == '$' && data[j + 1] == '$') return j + 2 - pos;
        return 0; // the inline form cannot start with "$$" either
    }
    int j = pos + 1;
    while (j < len && data[j] != '$' && data[j] != '\n')
        ++j;
    if (j == pos + 1 || j >= len || data[j] != '$') return 0;
    return j + 1 - pos;
}

// cmark calls this at a possible start of inline markup. Returning null leaves the character to
// the other extensions and to plain text; returning a node claims the whole match. The match is
// kept as raw source, so markdown inside it is not parsed: the asterisks in "==**a**==" stay
// visible.
cmark_node* matchInline(cmark_syntax_extension*, cmark_parser*, cmark_node* parent, unsigned char character,
                        cmark_inline_parser* inlineParser)
{
    cmark_chunk* chunk = cmark_inline_parser_get_chunk(inlineParser);
    const int pos = cmark_inline_parser_get_offset(inlineParser);
    const unsigned char* data = chunk->data;
    const int len = chunk->len;
    int length = 0;
    const char* tag = nullptr;
    if (character == '@') {
        length = matchMention(data, len, pos);
        tag = kMentionTag;
    } else if (character == '=') {
        length = matchDelimited(data, len, pos, '=', '=', '=');
        tag = kHighlightTag;
        // Both syntaxes begin with "=", so the spoiler is tried once the highlight has failed.
        if (length == 0) {
            length = matchDelimited(data, len, pos, '!', '!', '=');
            tag = kSpoilerTag;
        }
    } else if (character == '$') {
        length = matchLatex(data, len, pos);
        tag = kLatexTag;
    }
    if (length == 0) return nullptr;

    cmark_node* node = cmark_node_new_with_mem(CMARK_NODE_CUSTOM_INLINE, cmark_get_default_mem_allocator());
    // Some blocks (table cells) take only the built-in inline kinds, and cmark
    // drops a node it cannot append, with its text. There the source stays text.
    if (!cmark_node_append_child(parent, node)) {
        cmark_node_free(node);
        return nullptr;
    }
    // The append was just a trial. cmark appends the returned node itself, so it must come back
    // without a parent.
    cmark_node_unlink(node);
    // The chunk is not terminated after the match, so a terminated copy is made for cmark, which
    // copies it again into the node.
    const std::string source(reinterpret_cast<const char*>(data + pos), size_t(length));
    cmark_node_set_on_enter(node, source.c_str());
    cmark_node_set_on_exit(node, tag);
    // Moves cmark past the match; otherwise it would read the same source again as ordinary text.
    cmark_inline_parser_set_offset(inlineParser, pos + length);
    return node;
}

// Joins neighbouring text nodes before the autolink extension looks for
// e-mail addresses: our special characters split "a@b.com" into two nodes.
cmark_node* consolidate(cmark_syntax_extension*, cmark_parser*, cmark_node* root)
{
    cmark_consolidate_text_nodes(root);
    // Null tells cmark to go on with the same root.
    return nullptr;
}

cmark_syntax_extension* dialectExtension()
{
    // One extension is built on first use and shared by every parse. That works because
    // matchInline and consolidate keep no state between calls.
    static cmark_syntax_extension* extension = [] {
        cmark_syntax_extension* ext = cmark_syntax_extension_new("orvane-dialect");
        cmark_llist* chars = nullptr;
        cmark_mem* mem = cmark_get_default_mem_allocator();
        // cmark ends a run of plain text at these characters, which gives matchInline its turn in
        // the middle of a line. A new syntax needs its first character here as well as a branch
        // there.
        chars = cmark_llist_append(mem, chars, reinterpret_cast<void*>(uintptr_t('@')));
        chars = cmark_llist_append(mem, chars, reinterpret_cast<void*>(uintptr_t('=')));
        chars = cmark_llist_append(mem, chars, reinterpret_cast<void*>(uintptr_t('$')));
        cmark_syntax_extension_set_special_inline_chars(ext, chars);
        cmark_syntax_extension_set_match_inline_func(ext, matchInline);
        cmark_syntax_extension_set_postprocess_func(ext, consolidate);
        return ext;
    }();
    return extension;
}

QString fromCmark(const char* text)
{
    // cmark may give null where a node has no such text; that becomes an empty string.
    return text ? QString::fromUtf8(text) : QString();
}

// Deeper than this, a subtree is kept as its plain text. A sender can nest
// quotes, lists and emphasis thousands deep; every walker of the tree (this
// one, the renderer, plainText()) recurses, and the tree must stay shallow
// enough for the stack.
constexpr int kMaxDepth = 32;

MarkdownNode convert(cmark_node* node, bool isDark, int depth);

void convertChildren(cmark_node* node, MarkdownNode& out, bool isDark, int depth)
{
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child))
        out.children.append(convert(child, isDark, depth + 1));
}

MarkdownNode textNode(const QString& text)
{
    MarkdownNode node;
    node.tag = QStringLiteral("text");
    node.textContent = text;
    return node;
}

bool isInlineNode(cmark_node* node)
{
    // The type value carries bits that tell blocks from inlines, so this also works for node types
    // that extensions register at run time.
    return (cmark_node_get_type(node) & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_INLINE;
}

// The text of a subtree, one line per block, walked without recursion.
QString plainTextOf(cmark_node* root)
{
    QString text;
    const auto iter = std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)>(cmark_iter_new(root), &cmark_iter_free);
    for (cmark_event_type event = cmark_iter_next(iter.get()); event != CMARK_EVENT_DONE;
         event = cmark_iter_next(iter.get())) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        if (event == CMARK_EVENT_EXIT) {
            // A block that ends adds a line break unless one is there already. A quote with the
            // paragraphs "a" and "b" gives "a", a break, "b", a break; the end of the quote adds
            // nothing, and the last break is cut off below.
            if (!isInlineNode(node) && !text.isEmpty() && !text.endsWith(u'\n')) text.append(u'\n');
            continue;
        }
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_CODE_BLOCK:
        case CMARK_NODE_HTML_BLOCK:
        case CMARK_NODE_HTML_INLINE:
            text.append(fromCmark(cmark_node_get_literal(node)));
            break;
        // The entry text is the whole source, so a highlight keeps its "==" marks here.
        case CMARK_NODE_CUSTOM_INLINE:
            text.append(fromCmark(cmark_node_get_on_enter(node)));
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            text.append(u'\n');
            break;
        default:
            break;
        }
    }
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

// Ends the recursion with a node of the same kind, inline for inline and block for block, so the
// parent's children do not mix. A list or an item at this depth becomes a paragraph too.
MarkdownNode flattened(cmark_node* node)
{
    if (isInlineNode(node)) return textNode(plainTextOf(node));
    MarkdownNode paragraph;
    paragraph.tag = QStringLiteral("p");
    paragraph.children.append(textNode(plainTextOf(node)));
    return paragraph;
}

MarkdownNode convertDialect(cmark_node* node, bool isDark)
{
    const QString source = fromCmark(cmark_node_get_on_enter(node));
    const QString tag = fromCmark(cmark_node_get_on_exit(node));
    MarkdownNode element;
    element.tag = tag;
    if (tag == QLatin1String(kMentionTag)) {
        // For "@bob" the alias is "@bob" and the username "bob".
        element.attributes.insert(QStringLiteral("alias"), source);
        element.attributes.insert(QStringLiteral("username"), source.mid(1));
        element.children.append(textNode(source));
    } else if (tag == QLatin1String(kHighlightTag) || tag == QLatin1String(kSpoilerTag)) {
        // Both syntaxes have two characters at each end: "==hi==" has size 6, so two characters
        // from index 2 give "hi".
        element.children.append(textNode(source.mid(2, source.size() - 4)));
    } else {
        MarkdownParser::fillLatexAttributes(element, source, isDark);
        element.children.append(textNode(source));
    }
    return element;
}

MarkdownNode convert(cmark_node* node, bool isDark, int depth)
{
    // The document has depth 0, so nodes down to depth 32 are converted and one at 33 is
    // flattened.
    if (depth > kMaxDepth) return flattened(node);
    MarkdownNode out;
    const QString typeString = fromCmark(cmark_node_get_type_string(node));
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_DOCUMENT:
        out.tag = QStringLiteral("document");
        break;
    case CMARK_NODE_BLOCK_QUOTE:
        out.tag = QStringLiteral("blockquote");
        break;
    case CMARK_NODE_LIST:
        if (cmark_node_get_list_type(node) == CMARK_ORDERED_LIST) {
            out.tag = QStringLiteral("ol");
            // The number of the first item, so a list that begins with "3." carries "3".
            out.attributes.insert(QStringLiteral("start"), QString::number(cmark_node_get_list_start(node)));
        } else {
            out.tag = QStringLiteral("ul");
        }
        if (cmark_node_get_list_tight(node)) out.attributes.insert(QStringLiteral("tight"), QStringLiteral("true"));
        break;
    case CMARK_NODE_ITEM:
        out.tag = QStringLiteral("li");
        // The extension keeps the node type of an ordinary item and changes just its type name.
        // Plain items get no "checked" attribute at all, which is how they differ from an
        // unchecked box.
        if (typeString == QLatin1String("tasklist"))
            out.attributes.insert(QStringLiteral("checked"), cmark_gfm_extensions_get_tasklist_item_checked(node)
                                                                 ? QStringLiteral("true")
                                                                 : QStringLiteral("false"));
        break;
    case CMARK_NODE_CODE_BLOCK: {
        out.tag = QStringLiteral("pre");
        QString code = fromCmark(cmark_node_get_literal(node));
        // The literal ends with the line break of its last line. One is removed, so blank lines at
        // the end of the code remain.
        if (code.endsWith(u'\n')) code.chop(1);
        out.textContent = code;
        const QString info = fromCmark(cmark_node_get_fence_info(node)).trimmed();
        // The language is the first word after the fence: "cpp title=x" gives "cpp". A block
        // without one gets an empty string.
        out.attributes.insert(QStringLiteral("language"), info.section(u' ', 0, 0));
        return out;
    }
    case CMARK_NODE_HTML_BLOCK: {
        // Raw HTML is never interpreted: it is shown as the text it is.
        out.tag = QStringLiteral("p");
        QString literal = fromCmark(cmark_node_get_literal(node));
        while (literal.endsWith(u'\n'))
            literal.chop(1);
        out.children.append(textNode(literal));
        return out;
    }
    case CMARK_NODE_PARAGRAPH:
        out.tag = QStringLiteral("p");
        break;
    case CMARK_NODE_HEADING:
        out.tag = QStringLiteral("h%1").arg(cmark_node_get_heading_level(node));
        break;
    case CMARK_NODE_THEMATIC_BREAK:
        out.tag = QStringLiteral("hr");
        return out;
    case CMARK_NODE_TEXT:
    case CMARK_NODE_HTML_INLINE:
        return textNode(fromCmark(cmark_node_get_literal(node)));
    case CMARK_NODE_SOFTBREAK:
        out.tag = QStringLiteral("softbreak");
        return out;
    case CMARK_NODE_LINEBREAK:
        out.tag = QStringLiteral("br");
        return out;
    case CMARK_NODE_CODE:
        out.tag = QStringLiteral("code");
        out.textContent = fromCmark(cmark_node_get_literal(node));
        return out;
    case CMARK_NODE_EMPH:
        out.tag = QStringLiteral("em");
        break;
    case CMARK_NODE_STRONG:
        out.tag = QStringLiteral("strong");
        break;
    case CMARK_NODE_LINK:
        out.tag = QStringLiteral("a");
        out.attributes.insert(QStringLiteral("href"), fromCmark(cmark_node_get_url(node)));
        out.attributes.insert(QStringLiteral("title"), fromCmark(cmark_node_get_title(node)));
        break;
    case CMARK_NODE_IMAGE:
        out.tag = QStringLiteral("img");
        out.attributes.insert(QStringLiteral("src"), fromCmark(cmark_node_get_url(node)));
        out.attributes.insert(QStringLiteral("title"), fromCmark(cmark_node_get_title(node)));
        break;
    case CMARK_NODE_CUSTOM_INLINE:
        return convertDialect(node, isDark);
    default:
        // Extension node types get their numbers at run time and cannot be case labels, so they
        // are told apart by name.
        if (typeString == QLatin1String("strikethrough")) {
            out.tag = QStringLiteral("del");
        } else if (typeString == QLatin1String("table")) {
            out.tag = QStringLiteral("table");
            const int columns = cmark_gfm_extensions_get_table_columns(node);
            const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);
            QString align;
            // One character per column: "l", "c" or "r", and "-" where none is set. The columns
            // ":--", "---" and "--:" give "l-r".
            for (int i = 0; i < columns; ++i)
                align.append(alignments && alignments[i] ? QChar(alignments[i]) : u'-');
            out.attributes.insert(QStringLiteral("align"), align);
        } else if (typeString == QLatin1String("table_row") || typeString == QLatin1String("table_header")) {
            out.tag = QStringLiteral("tr");
            if (typeString == QLatin1String("table_header") || cmark_gfm_extensions_get_table_row_is_header(node))
                out.attributes.insert(QStringLiteral("header"), QStringLiteral("true"));
        } else if (typeString == QLatin1String("table_cell")) {
            // A cell does not tell whether it is a heading; its row does.
            cmark_node* row = cmark_node_parent(node);
            const bool header = row && (fromCmark(cmark_node_get_type_string(row)) == QLatin1String("table_header") ||
                                        cmark_gfm_extensions_get_table_row_is_header(row));
            out.tag = header ? QStringLiteral("th") : QStringLiteral("td");
        } else {
            // Anything else keeps its text.
            out.tag = QStringLiteral("text");
            out.textContent = fromCmark(cmark_node_get_literal(node));
            return out;
        }
        break;
    }
    // Reached by the container kinds only; leaves have returned above.
    convertChildren(node, out, isDark, depth);
    return out;
}

} // namespace

// Splits a matched formula into its attributes. "$$x+1$$" has size 7, so three characters from
// index 2 give "x+1", not inline. The double form is tested first, since it would pass the single
// test too. A match without proper delimiters gives empty content marked as inline.
void MarkdownParser::fillLatexAttributes(MarkdownNode& element, const QString& match, bool isDark)
{
    QString formula;
    bool isInline = true;
    if (match.size() >= 4 && match.startsWith(QLatin1String("$$")) && match.endsWith(QLatin1String("$$"))) {
        formula = match.mid(2, match.size() - 4);
        isInline = false;
    } else if (match.size() >= 3 && match.startsWith(u'$') && match.endsWith(u'$')) {
        formula = match.mid(1, match.size() - 2);
    }
    element.attributes.insert(QStringLiteral("content"), formula);
    element.attributes.insert(QStringLiteral("isInline"), isInline ? QStringLiteral("true") : QStringLiteral("false"));
    element.attributes.insert(QStringLiteral("isDark"), isDark ? QStringLiteral("true") : QStringLiteral("false"));
}

MarkdownNode MarkdownParser::parse(const QString& content, bool isDark)
{
    static std::once_flag registered;
    // The registry is global to the process, so it is filled once even when several threads parse
    // at the same time.
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

    const auto parser = std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)>(cmark_parser_new(CMARK_OPT_DEFAULT),
                                                                                    &cmark_parser_free);
    // Our syntaxes first, so that they are tried before the built-in ones.
    cmark_parser_attach_syntax_extension(parser.get(), dialectExtension());
    // Order matters here: cmark runs the postprocess steps in the order of attachment, so
    // consolidate has joined the text nodes before autolink searches them. A missing extension is
    // logged and its syntax stays plain text.
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), ext);
        else
            qCWarning(lcMarkdownParser) << "markdown extension missing:" << name;
    }
    const QByteArray utf8 = content.toUtf8();
    cmark_parser_feed(parser.get(), utf8.constData(), size_t(utf8.size()));
    const auto document =
        std::unique_ptr<cmark_node, decltype(&cmark_node_free)>(cmark_parser_finish(parser.get()), &cmark_node_free);
    if (!document) return MarkdownNode{QStringLiteral("document"), {}, {}, {}};
    return convert(document.get(), isDark, 0);
}

// Joins the node's own text and that of its children in order. It recurses, which the depth limit
// in convert keeps shallow for parsed trees. A mention or a formula reads as its source, while a
// highlight or spoiler reads without its marks.
QString MarkdownNode::plainText() const
{
    if (tag == QLatin1String("softbreak") || tag == QLatin1String("br")) return QStringLiteral("\n");
    QString text = textContent;
    for (const MarkdownNode& child : children)
        text += child.plainText();
    return text;
}

// A tag that is not listed counts as inline, so a new block tag has to be added here.
bool MarkdownNode::isInline() const
{
    static const QStringList blocks = {QStringLiteral("document"), QStringLiteral("p"),  QStringLiteral("h1"),
                                       QStringLiteral("h2"),       QStringLiteral("h3"), QStringLiteral("h4"),
                                       QStringLiteral("h5"),       QStringLiteral("h6"), QStringLiteral("blockquote"),
                                       QStringLiteral("ul"),       QStringLiteral("ol"), QStringLiteral("li"),
                                       QStringLiteral("pre"),      QStringLiteral("hr"), QStringLiteral("table"),
                                       QStringLiteral("tr"),       QStringLiteral("th"), QStringLiteral("td")};
    return !blocks.contains(tag);
}
