/*
 * Checks code highlighting and the two widgets that show code in messages, with no server or
 * signed-in app. Highlighting is tested as plain data: rows of source text go through the
 * highlighter, and the class found at chosen words is compared with the expected one. The widget
 * tests build a view on the stack, size and show it, then read its clipboard, layout or text
 * results. The replaceable message hook is the state these tests share, so it is put back after
 * each one.
 */
#include "features/messages/code_block.h"
#include "features/messages/code_highlighter.h"
#include "features/messages/markdown_code_view.h"
#include "features/messages/markdown_hooks.h"
#include "features/messages/markdown_text_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

namespace {

// Looks up each word at its first occurrence and samples the token over its first character only.
// When tokens overlap, the later one in the list wins. A dash means no token covers that position,
// and a word absent from the code gives a dash too, since its index is -1.
QStringList classesOf(const QString& code, const QString& language, const QStringList& words)
{
    QStringList out;
    const QList<CodeToken> tokens = CodeHighlighter::highlight(code, language);
    for (const QString& word : words) {
        const int at = int(code.indexOf(word));
        QString cls = QStringLiteral("-");
        for (const CodeToken& token : tokens)
            if (at >= token.start && at < token.start + token.length) cls = token.className;
        out << cls;
    }
    return out;
}

} // namespace

class TestCodeBlock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after every test function and data row. The copy test installs a lambda
    // holding references to its locals, which must not outlive that test.
    void cleanup() { MarkdownHooks::resetToDefaults(); }

    void highlighter_data()
    {
        // Words and classes pair up by index, so both lists in a row need the same length.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("classes");
        QTest::newRow("python") << "py"
                                << "def greet(n):\n    # hi\n    return \"x\" + 42"
                                << QStringList{"def", "greet", "# hi", "\"x\"", "42"}
                                << QStringList{"keyword", "title", "comment", "string", "number"};
        QTest::newRow("cpp preprocessor")
            << "cpp"
            << "#include <x>\nint main() { return nullptr; }" << QStringList{"#include", "int", "return", "nullptr"}
            << QStringList{"meta", "type", "keyword", "literal"};
        // Key and value are both quoted; only their position makes one attr and the other string.
        QTest::newRow("json keys") << "json"
                                   << "{\"a\": true, \"b\": \"s\"}" << QStringList{"\"a\"", "true", "\"s\""}
                                   << QStringList{"attr", "literal", "string"};
        QTest::newRow("default grammar for an empty fence")
            << ""
            << "class A { final x = 'q'; }" << QStringList{"class", "A", "'q'"}
            << QStringList{"keyword", "title", "string"};
        QTest::newRow("unknown language stays plain") << "brainfuck"
                                                      << "class x" << QStringList{"class"} << QStringList{"-"};
        // The search for "let t" skips "let s" and lands at index 14, just after the line break,
        // so keyword there proves the open string did not run on.
        QTest::newRow("unterminated string ends at the line")
            << "js"
            << "let s = \"open\nlet t" << QStringList{"\"open", "let t"} << QStringList{"string", "keyword"};
        QTest::newRow("xml") << "html"
                             << "<a href=\"x\">t</a>" << QStringList{"a href", "href", "\"x\""}
                             << QStringList{"name", "attr", "string"};
    }
    void highlighter()
    {
        QFETCH(QString, language);
        QFETCH(QString, code);
        QFETCH(QStringList, words);
        QFETCH(QStringList, classes);
        QCOMPARE(classesOf(code, language, words), classes);
    }

    void token_colours_follow_the_a11y_themes()
    {
        QCOMPARE(MarkdownCodeView::tokenFormat(QStringLiteral("keyword"), true).foreground().color(), QColor(0xDCC6E0));
        QCOMPARE(MarkdownCodeView::tokenFormat(QStringLiteral("keyword"), false).foreground().color(),
                 QColor(0x7928A1));
        QCOMPARE(MarkdownCodeView::tokenFormat(QStringLiteral("string"), false).foreground().color(), QColor(0x008000));
        // Tests for the property itself, because an unset brush also reports a colour, black.
        QVERIFY(
            !MarkdownCodeView::tokenFormat(QStringLiteral("attr"), false).hasProperty(QTextFormat::ForegroundBrush));
    }

    void copy_button_puts_the_raw_code_on_the_clipboard()
    {
        QString shown;
        // Starts at the opposite of the expected value, so the check below fails if the hook never
        // runs.
        bool wasError = true;
        int duration = 0;
        MarkdownHooks::instance().showTransientMessage = [&](QWidget*, const QString& text, bool isError, int ms) {
            shown = text;
            wasError = isError;
            duration = ms;
        };
        MarkdownCodeView view(QStringLiteral("print('a')\n  x = 1"), QStringLiteral("python"), MessageTheme::light());
        view.resize(300, 200);
        view.show();
        QTest::mouseClick(view.copyButton(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("print('a')\n  x = 1"));
        QCOMPARE(shown, QStringLiteral("Code copied to clipboard"));
        QVERIFY(!wasError);
        QCOMPARE(duration, 800);
        QCOMPARE(view.copyButton()->toolTip(), QStringLiteral("Copy code"));
        QCOMPARE(view.copyButton()->size(), QSize(28, 28));
    }

    void empty_code_block_is_as_high_as_its_insets()
    {
        // Braces are needed: with parentheses this line would declare a function.
        CodeBlock block{QString()};
        block.resize(300, 10);
        block.show();
        QCOMPARE(block.heightForWidth(300), 16);
    }

    void long_fingerprint_wraps_in_a_narrow_box()
    {
        const QString hex = QStringLiteral("0123456789abcdef").repeated(4);
        CodeBlock block(hex);
        const int wide = block.heightForWidth(2000);
        const int narrow = block.heightForWidth(120);
        // Both heights include the insets, so more than double takes at least three lines. The 64
        // characters have no space, so the wrap must break inside the word.
        QVERIFY2(narrow > wide * 2, qPrintable(QStringLiteral("%1 vs %2").arg(narrow).arg(wide)));
        block.resize(120, narrow);
        block.show();
        QVERIFY(block.textView()->document()->idealWidth() <= 120);
        // Wrapping is layout only and adds no characters to the text.
        QCOMPARE(block.text(), hex);
    }
};

QTEST_MAIN(TestCodeBlock)
#include "tst_features_code_block.moc"
