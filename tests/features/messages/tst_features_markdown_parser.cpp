/*
 * Checks the tree that the markdown parser builds, from inline syntax and block kinds to
 * attributes and very deep nesting. Most cases are data rows: the parser turns a markdown string
 * into a document node, its first block is flattened into a short string, and that string is
 * compared with the expected one. Attributes that the flattened form leaves out are read from the
 * nodes directly. Nesting is judged by the height of the tree and by whether the innermost word
 * survives.
 */
#include "features/messages/markdown/markdown_parser.h"
#include "support/test_registry.h"

#include <QTest>

namespace {

// A compact picture of the inline elements of a tree: text as [..], elements
// as tag(...) and the dialect's elements with their key attribute.
QString dump(const MarkdownNode& node)
{
    // Text and soft breaks are leaves and return before the tag is written. "hi\n@bob" therefore
    // shows its line break as a bare slash: p([hi]/mention-chip{bob}([@bob])).
    if (node.tag == QLatin1String("text")) return u'[' + node.textContent + u']';
    if (node.tag == QLatin1String("softbreak")) return QStringLiteral("/");
    QString out = node.tag;
    if (node.tag == QLatin1String("mention-chip"))
        out += u'{' + node.attributes.value(QStringLiteral("username")) + u'}';
    if (node.tag == QLatin1String("latex"))
        out += u'{' + node.attributes.value(QStringLiteral("content")) + u'|' +
               node.attributes.value(QStringLiteral("isInline")) + u'}';
    if (node.tag == QLatin1String("a")) out += u'{' + node.attributes.value(QStringLiteral("href")) + u'}';
    // Code is printed from the node's own textContent, and the return here skips the child loop
    // below. A fence around x = 1 gives pre[x = 1], with square brackets directly after the tag.
    if (node.tag == QLatin1String("code") || node.tag == QLatin1String("pre"))
        return out + u'[' + node.textContent + u']';
    // An element without children gets no parentheses, which is why a divider is expected as plain
    // hr and not as hr().
    if (node.children.isEmpty()) return out;
    out += u'(';
    for (const MarkdownNode& child : node.children)
        out += dump(child);
    return out + u')';
}

// Height of the tree counted in nodes, with the given node included: a leaf is 1, and a document
// holding one paragraph with one text is 3. It recurses once per level, so it relies on the parser
// having kept the tree shallow.
int depthOf(const MarkdownNode& node)
{
    int deepest = 0;
    for (const MarkdownNode& child : node.children)
        deepest = qMax(deepest, depthOf(child));
    return deepest + 1;
}

// Flattens the first block alone, so later blocks in the input would go unnoticed. A document
// without blocks gives an empty string, which cannot match any row here.
QString dumpFirstBlock(const QString& markdown)
{
    const MarkdownNode doc = MarkdownParser::parse(markdown, false);
    return doc.children.isEmpty() ? QString() : dump(doc.children.first());
}

} // namespace

// Qt Test calls each _data slot first and then runs the slot of the same name once per row. The
// column names have to match the names given to QFETCH, or the test aborts.
class TestMarkdownParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void inlineSyntaxes_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("expected");

        // The name in braces comes from the username attribute and has no @, while the text child
        // keeps it. If the parser mixed the two up, the row would fail.
        QTest::newRow("mention at start") << "@alice hi"
                                          << "p(mention-chip{alice}([@alice])[ hi])";
        QTest::newRow("mention then comma") << "@alice, hi"
                                            << "p(mention-chip{alice}([@alice])[, hi])";
        QTest::newRow("e-mail is a link, no chip") << "mail a@b.com now"
                                                   << "p([mail ]a{mailto:a@b.com}([a@b.com])[ now])";
        // Neither name becomes a chip: the glued pair stays a single text node, the second @
        // included.
        QTest::newRow("two glued mentions") << "@alice@bob"
                                            << "p([@alice@bob])";
        QTest::newRow("mention inside bold") << "**@alice**"
                                             << "p(strong([@alice]))";
        QTest::newRow("cjk mention with full-width colon")
            << QStringLiteral("hi @张三：好") << QStringLiteral("p([hi ]mention-chip{张三}([@张三])[：好])");
        // The same mention as in the row above, but with a letter directly before the @ instead of
        // a space, so no chip is expected.
        QTest::newRow("cjk mention glued") << QStringLiteral("hi你@张三：") << QStringLiteral("p([hi你@张三：])");
        QTest::newRow("mention on a second line") << "hi\n@bob"
                                                  << "p([hi]/mention-chip{bob}([@bob]))";
        QTest::newRow("highlight") << "a ==b== c"
                                   << "p([a ]highlight([b])[ c])";
        QTest::newRow("highlight with = inside") << "==a=b=="
                                                 << "p([==a=b==])";
        // The content of a highlight is taken literally, so the asterisks stay in the text and no
        // strong node appears inside it.
        QTest::newRow("highlight keeps markdown raw") << "==**b**=="
                                                      << "p(highlight([**b**]))";
        QTest::newRow("spoiler") << "x =!secret!= y"
                                 << "p([x ]spoiler([secret])[ y])";
        QTest::newRow("inline tex") << "so $a^2$ ok"
                                    << "p([so ]latex{a^2|true}([$a^2$])[ ok])";
        // Between the dollars the markdown rules are off: *b* must not turn into emphasis and \{
        // must keep its backslash, since both the content attribute and the text child carry the
        // source unchanged.
        QTest::newRow("tex keeps emphasis marks and escapes") << "$a*b*c \\{x\\}$"
                                                              << "p(latex{a*b*c \\{x\\}|true}([$a*b*c \\{x\\}$]))";
        // Dollars pair up from the left, whatever they mean in the sentence. The first closes at
        // the one before 10, so the formula is "5 and " with its trailing space, and "10 today"
        // remains as text.
        QTest::newRow("price sentence") << "costs $5 and $10 today"
                                        << "p([costs ]latex{5 and |true}([$5 and $])[10 today])";
        // Two display delimiters with nothing between them still make a latex node: its content is
        // empty, isInline is false and the text child keeps all four dollars.
        QTest::newRow("four dollars") << "$$$$"
                                      << "p(latex{|false}([$$$$]))";
        QTest::newRow("display over two lines") << "$$a +\nb$$"
                                                << "p(latex{a +\nb|false}([$$a +\nb$$]))";
        QTest::newRow("lone dollar") << "only $5"
                                     << "p([only $5])";
        QTest::newRow("escaped dollar") << "\\$a$"
                                        << "p([$a$])";
        // Tags are not interpreted. Each one arrives as a text node of its own, so the expected
        // string has four pieces where the reader sees one run of text.
        QTest::newRow("raw html is text") << "a <b>x</b>"
                                          << "p([a ][<b>][x][</b>])";
        QTest::newRow("strike and autolink") << "~~old~~ https://x.org"
                                             << "p(del([old])[ ]a{https://x.org}([https://x.org]))";
    }
    void inlineSyntaxes()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, expected);
        QCOMPARE(dumpFirstBlock(markdown), expected);
    }

    void blocks_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("expected");
        QTest::newRow("heading") << "## Title"
                                 << "h2([Title])";
        QTest::newRow("fence with language") << "```python\nx = 1\n```"
                                             << "pre[x = 1]";
        QTest::newRow("hr") << "---"
                            << "hr";
        // The checkbox marks are gone from the item text. Their state is an attribute that the
        // flattened string does not show, so it is checked in attributes().
        QTest::newRow("task list") << "- [x] done\n- [ ] open"
                                   << "ul(li(p([done]))li(p([open])))";
        QTest::newRow("table") << "| a | b |\n|---|:-:|\n| 1 | 2 |"
                               << "table(tr(th([a])th([b]))tr(td([1])td([2])))";
        // Table cells take only the built-in inline kinds: the dialect's syntaxes stay text there.
        QTest::newRow("dialect syntaxes in a table cell") << "| @amy | ==hi== $x$ |\n|---|---|"
                                                          << "table(tr(th([@amy])th([==hi== $x$])))";
        QTest::newRow("html block") << "<div>hi</div>"
                                    << "p([<div>hi</div>])";
    }
    void blocks()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, expected);
        QCOMPARE(dumpFirstBlock(markdown), expected);
    }

    void attributes()
    {
        // One input covers four blocks in a fixed order: fence, task list, table, paragraph. The
        // indexes below depend on that order.
        const MarkdownNode doc = MarkdownParser::parse(
            QStringLiteral("```\ncode\n```\n\n- [x] done\n\n| a | b |\n|:--|--:|\n\n$$x$$ and @amy"), true);
        // A failed QCOMPARE leaves the function, so this size check also protects the indexing
        // that follows.
        QCOMPARE(doc.children.size(), 4);
        // value() returns an empty string for a missing key as well, so this accepts a fence with
        // an empty language and one with no such attribute.
        QCOMPARE(doc.children[0].attributes.value(QStringLiteral("language")), QString());
        QCOMPARE(doc.children[1].children[0].attributes.value(QStringLiteral("checked")), QStringLiteral("true"));
        // One letter per column, in order: :-- gives l and --: gives r.
        QCOMPARE(doc.children[2].attributes.value(QStringLiteral("align")), QStringLiteral("lr"));
        const MarkdownNode& latex = doc.children[3].children[0];
        QCOMPARE(latex.attributes.value(QStringLiteral("isDark")), QStringLiteral("true"));
        QCOMPARE(latex.attributes.value(QStringLiteral("isInline")), QStringLiteral("false"));
        // Child 0 is the formula and child 1 the text " and ", so the chip is child 2.
        const MarkdownNode& chip = doc.children[3].children[2];
        QCOMPARE(chip.attributes.value(QStringLiteral("alias")), QStringLiteral("@amy"));
        QCOMPARE(chip.attributes.value(QStringLiteral("username")), QStringLiteral("amy"));
    }

    // A sender can nest thousands deep; the tree stays shallow and keeps the text.
    void deepNestingIsCut_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("depth");
        // Below the cut the height is exact: the document, ten blockquotes, one paragraph and one
        // text make 13.
        QTest::newRow("ten quotes keep their shape") << QString("> ").repeated(10) + "core" << 13;
        // Past the cut a block becomes a paragraph of its text, an inline element its text.
        QTest::newRow("thousands of quotes") << QString("> ").repeated(5000) + "core" << 35;
        // Each level here adds two nodes, a ul and an li, yet the expected height equals that of
        // the quotes. The limit applies to the tree, not to the number of markers typed.
        QTest::newRow("thousands of list levels") << QString("- ").repeated(3000) + "core" << 35;
        QTest::newRow("quotes in list items") << QString("1. > ").repeated(1500) + "core" << 35;
        // One less than for blocks: a cut block still holds its text in a paragraph, while a cut
        // inline element is replaced by the text itself.
        QTest::newRow("emphasis in emphasis")
            << QString("*a ").repeated(1000) + "core" + QString(" a*").repeated(1000) << 34;
        QTest::newRow("images in image descriptions")
            << QString("![a ").repeated(1000) + "core" + QString("](u)").repeated(1000) << 34;
    }
    void deepNestingIsCut()
    {
        QFETCH(QString, markdown);
        QFETCH(int, depth);
        const MarkdownNode doc = MarkdownParser::parse(markdown, false);
        QCOMPARE(depthOf(doc), depth);
        // The word sits at the innermost level, so finding it shows that the cut flattens the
        // nesting without dropping what was inside.
        QVERIFY(doc.plainText().contains(QLatin1String("core")));
    }

    void top_level_blocks_are_paragraphs()
    {
        // The two numbered items must end up in one ol, so five tags are expected from six pieces
        // of content.
        const MarkdownNode doc =
            MarkdownParser::parse(QStringLiteral("# A\n\ntext\n\n> quote\n\n1. one\n2. two\n\n---"), false);
        QStringList tags;
        for (const MarkdownNode& block : doc.children)
            tags << block.tag;
        QCOMPARE(tags, (QStringList{"h1", "p", "blockquote", "ol", "hr"}));
    }
};

// The test class is declared in a source file with Q_OBJECT, so the moc output has to be included
// after it, as the next line does.
ORVANE_TEST_GUILESS_MAIN(TestMarkdownParser)
#include "tst_features_markdown_parser.moc"
