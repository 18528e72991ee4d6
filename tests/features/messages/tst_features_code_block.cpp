/*
 * Checks how code text becomes coloured tokens and how the widgets that show it behave. The first
 * tests give text to CodeHighlighter and compare the tokens' start, length and class; two of them
 * are table-driven, with a slot ending in _data that fills the rows its partner fetches. Later
 * tests build MarkdownCodeView, which can show plain text first and take its colours while the
 * event loop runs, and the last ones measure CodeBlock. Highlight answers and the current
 * RichTextHost outlive a single widget, so a test that needs a pending highlight uses new code,
 * and one that installs a host removes it again.
 */
#include "features/messages/markdown/code_block.h"
#include "features/messages/markdown/code_highlighter.h"
#include "features/messages/markdown/markdown_code_view.h"
#include "features/messages/markdown/markdown_text_view.h"
#include "features/messages/rich_text_host.h"
#include "support/test_registry.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

namespace {

// Gives one class per word, in the order of the words, so the result can be compared with the
// expected list as a whole. A "-" stands for a position that no token covers.
QStringList classesOf(const QString& code, const QString& language, const QStringList& words)
{
    QStringList out;
    const QList<CodeToken> tokens = CodeHighlighter::highlight(code, language);
    for (const QString& word : words) {
        // Only the first occurrence counts, so a word in a row must be long enough to find the
        // intended place. A word that is not in the code gives -1, which no token starting at 0 or
        // later covers, so it also ends up as "-".
        const int at = int(code.indexOf(word));
        QString cls = QStringLiteral("-");
        // There is no early exit: when tokens overlap, the later one in the list replaces the
        // class found before. A token's end is exclusive, so one with start 0 and length 3 covers
        // positions 0 to 2.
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
    // Qt Test runs this after every test function and data row, also when a failed check has
    // returned early, so no test inherits a host from the one before.
    void cleanup() { RichTextHost::setCurrent(nullptr); }

    // Classes at the first character of each word, as highlight.js marks them
    // (the innermost class wins where classes nest).
    void highlighter_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("words");
        // Paired with words by index, so both lists in a row need the same length. The names and
        // types of the columns must match the QFETCH calls in highlighter().
        QTest::addColumn<QStringList>("classes");
        QTest::newRow("python") << "py"
                                << "def greet(n):\n    # hi\n    return \"x\" + 42"
                                << QStringList{"def", "greet", "# hi", "\"x\"", "42"}
                                << QStringList{"keyword", "title", "comment", "string", "number"};
        QTest::newRow("cpp preprocessor") << "cpp"
                                          << "#include <x>\nint main() { return nullptr; }"
                                          << QStringList{"#include", "<x>", "int", "return", "nullptr"}
                                          << QStringList{"meta", "string", "type", "keyword", "literal"};
        // Both words are quoted text, but the one before the colon is a key and gets attr, while
        // the value gets string.
        QTest::newRow("json keys") << "json"
                                   << "{\"a\": true, \"b\": \"s\"}" << QStringList{"\"a\"", "\"s\""}
                                   << QStringList{"attr", "string"};
        QTest::newRow("default grammar for an empty fence")
            << ""
            << "class A { final x = 'q'; }" << QStringList{"class", "A", "final", "'q'"}
            << QStringList{"keyword", "title", "keyword", "string"};
        QTest::newRow("language names ignore case and spaces")
            << " SQL "
            << "SELECT 1" << QStringList{"SELECT", "1"} << QStringList{"keyword", "number"};
        // With no grammar for the name there are no tokens at all, which the helper reports as
        // "-".
        QTest::newRow("unknown language stays plain") << "brainfuck"
                                                      << "class x" << QStringList{"class"} << QStringList{"-"};
        // The last word is the text between the tags: it is looked up as "t<" and must stay
        // without a class.
        QTest::newRow("xml") << "html"
                             << "<a href=\"x\">t</a>" << QStringList{"a href", "href", "\"x\"", "t<"}
                             << QStringList{"name", "attr", "string", "-"};
        // The content of the script element is coloured by script rules, so var is a keyword here
        // and not plain text as it would be in markup.
        QTest::newRow("script inside html")
            << "html"
            << "<p><script>var a = 1;</script></p>" << QStringList{"script", "var", "1;"}
            << QStringList{"name", "keyword", "number"};
        // Patterns built from other patterns' sources (escaped slashes).
        QTest::newRow("regular expression literal") << "javascript"
                                                    << "x = /a\\/b/g;" << QStringList{"/a"} << QStringList{"regexp"};
        QTest::newRow("shebang") << "bash"
                                 << "#!/bin/sh\necho hi" << QStringList{"#!", "echo"}
                                 << QStringList{"meta", "built_in"};
    }
    void highlighter()
    {
        QFETCH(QString, language);
        QFETCH(QString, code);
        QFETCH(QStringList, words);
        QFETCH(QStringList, classes);
        QCOMPARE(classesOf(code, language, words), classes);
    }

    // Names beyond ASCII are whole tokens in the grammars that match letters by Unicode class.
    void non_ascii_names_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("className");
        QTest::newRow("python function") << "python" << QString::fromUtf8("def grüße():\n    pass")
                                         << QString::fromUtf8("grüße") << "title";
        QTest::newRow("xml tag") << "xml" << QString::fromUtf8("<ä x=\"1\"/>") << QString::fromUtf8("ä") << "name";
    }
    void non_ascii_names()
    {
        QFETCH(QString, language);
        QFETCH(QString, code);
        QFETCH(QString, word);
        QFETCH(QString, className);
        // Compares the whole token, since a check of the first character would also pass if the
        // name were cut at its first non-ASCII letter. For the Python row this is start 4, length
        // 5: QString counts UTF-16 units, not the 7 bytes of the UTF-8 form.
        const CodeToken expected{int(code.indexOf(word)), int(word.size()), className};
        QVERIFY(CodeHighlighter::highlight(code, language).contains(expected));
    }

    void over_long_code_stays_plain()
    {
        // The repeated line has 7 characters, and the extra repeat makes up for the integer
        // division. With a limit of 100 it would be 14 + 1 repeats, so 105 characters.
        const QString code = QStringLiteral("int x;\n").repeated(CodeHighlighter::kMaxHighlightLength / 7 + 1);
        QVERIFY(code.size() > CodeHighlighter::kMaxHighlightLength);
        QVERIFY(CodeHighlighter::highlight(code, QStringLiteral("cpp")).isEmpty());
        // Known at once: nothing is queued for it.
        const std::optional<QList<CodeToken>> now = CodeHighlighter::cachedHighlight(code, QStringLiteral("cpp"));
        // An optional that holds an empty list means the answer is known and has no tokens; an
        // empty optional would mean there is no answer yet.
        QVERIFY(now && now->isEmpty());
    }

    void tokens_out_of_range_are_dropped()
    {
        // With a limit of 5, only the first and last lines survive. The others end at 11, start
        // below 0, have a start that is no number, have length 0, or lack a class. The last one
        // runs from 3 to exactly 5, which is still inside.
        const QList<CodeToken> tokens = CodeHighlighter::parseTokens(
            QStringLiteral("0 3 keyword\n2 9 string\n-1 2 number\nx 1 title\n4 0 meta\n4 1\n3 2 comment"), 5);
        QCOMPARE(tokens, (QList<CodeToken>{{0, 3, QStringLiteral("keyword")}, {3, 2, QStringLiteral("comment")}}));
    }

    // A block built before the answer is in shows the code plain, then coloured in place.
    void code_view_colours_in_place_when_the_answer_comes()
    {
        // The time in the function name makes the code new on each run, so no earlier answer can
        // be cached and the view really has to start plain.
        const QString code = QStringLiteral("fn late_%1() -> i32 { 42 }").arg(QDateTime::currentMSecsSinceEpoch());
        MarkdownCodeView view(code, QStringLiteral("rust"), MessageTheme::light());
        // Taken before the answer arrives and read again afterwards, so the colours must appear in
        // this same document and not in a replacement.
        QTextDocument* doc = view.textView()->document();
        QCOMPARE(doc->toPlainText(), code);
        // Runs the event loop until the answer has been applied; a plain QVERIFY would give it no
        // chance to arrive.
        QTRY_VERIFY(!view.isHighlightPending());
        QTextCursor cursor(doc);
        // QTextCursor::charFormat() describes the character before the cursor, so position 1 reads
        // the "f" at index 0.
        cursor.setPosition(1);
        QCOMPARE(cursor.charFormat().foreground().color(), QColor(0x7928A1)); // "fn" is a keyword
        // The same code again is coloured at once.
        MarkdownCodeView again(code, QStringLiteral("rust"), MessageTheme::dark());
        // Checked before any event loop runs, so the tokens must come from the answer the first
        // view obtained. The dark theme shows that they are reused with other colours.
        QVERIFY(!again.isHighlightPending());
        QTextCursor first(again.textView()->document());
        first.setPosition(1);
        QCOMPARE(first.charFormat().foreground().color(), QColor(0xDCC6E0));
    }

    void token_colours_follow_the_a11y_themes()
    {
        QCOMPARE(MarkdownCodeView::tokenFormat(QStringLiteral("keyword"), true).foreground().color(), QColor(0xDCC6E0));
        QCOMPARE(MarkdownCodeView::tokenFormat(QStringLiteral("keyword"), false).foreground().color(),
                 QColor(0x7928A1));
        QCOMPARE(MarkdownCodeView::tokenFormat(QStringLiteral("string"), false).foreground().color(), QColor(0x008000));
        // Asks for the property itself, because foreground() returns a default brush when none is
        // set. Without it, attr text keeps the colour of the surrounding text.
        QVERIFY(
            !MarkdownCodeView::tokenFormat(QStringLiteral("attr"), false).hasProperty(QTextFormat::ForegroundBrush));
    }

    void copy_button_puts_the_raw_code_on_the_clipboard()
    {
        struct MessageRecorder : RichTextHost {
            QString shown;
            // Starts as true, the opposite of the expected value, so the later check fails if the
            // message is never shown.
            bool wasError = true;
            int duration = 0;
            void showTransientMessage(QWidget*, const QString& text, bool isError, int ms) override
            {
                shown = text;
                wasError = isError;
                duration = ms;
            }
        } host;
        RichTextHost::setCurrent(&host);
        // Declared after host and therefore destroyed first, so the current pointer is cleared
        // while the object still exists, even when a check returns early.
        const auto restore = qScopeGuard([] { RichTextHost::setCurrent(nullptr); });
        const QString& shown = host.shown;
        const bool& wasError = host.wasError;
        const int& duration = host.duration;
        MarkdownCodeView view(QStringLiteral("print('a')\n  x = 1"), QStringLiteral("python"), MessageTheme::light());
        // Size and show give the button its real geometry before it is clicked and measured.
        view.resize(300, 200);
        view.show();
        QTest::mouseClick(view.copyButton(), Qt::LeftButton);
        // The line break and the two leading spaces must come through unchanged.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("print('a')\n  x = 1"));
        QCOMPARE(shown, QStringLiteral("Code copied to clipboard"));
        QVERIFY(!wasError);
        QCOMPARE(duration, 800);
        QCOMPARE(view.copyButton()->toolTip(), QStringLiteral("Copy code"));
        QCOMPARE(view.copyButton()->size(), QSize(28, 28));
    }

    void empty_code_block_is_as_high_as_its_insets()
    {
        // Braces are needed here: with parentheses around QString() this line would declare a
        // function instead of a block.
        CodeBlock block{QString()};
        block.resize(300, 10);
        block.show();
        // An empty QTextDocument still lays out one line, so a height of 16 means that this line
        // is not counted.
        QCOMPARE(block.heightForWidth(300), 16);
    }

    void long_fingerprint_wraps_in_a_narrow_box()
    {
        // 64 characters without a space, so wrapping at word boundaries alone could not make them
        // fit.
        const QString hex = QStringLiteral("0123456789abcdef").repeated(4);
        CodeBlock block(hex);
        const int wide = block.heightForWidth(2000);
        const int narrow = block.heightForWidth(120);
        // Compares the two heights with each other and not with a pixel value, which would depend
        // on the font.
        QVERIFY2(narrow > wide * 2, qPrintable(QStringLiteral("%1 vs %2").arg(narrow).arg(wide)));
        block.resize(120, narrow);
        block.show();
        // The ideal width is what the laid-out text really uses, so a value above 120 would mean
        // that a line sticks out of the box.
        QVERIFY(block.textView()->document()->idealWidth() <= 120);
        // Wrapping is layout only and must not put line breaks into the text.
        QCOMPARE(block.text(), hex);
    }
};

// The class has Q_OBJECT inside a source file, so the moc output has to be included here, after
// the class definition; without it the meta-object code would be missing at link time.
ORVANE_TEST_MAIN(TestCodeBlock)
#include "tst_features_code_block.moc"
