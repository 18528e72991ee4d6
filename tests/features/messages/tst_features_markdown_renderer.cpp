/*
 * Builds real markdown widgets and checks what they show: which view each block gets, how
 * formulas, spoilers, mentions and images appear, how blocks are laid out, and when views are
 * rebuilt. Formulas are typeset asynchronously, so tests that depend on the result first wait
 * until nothing is pending and then read text and character formats. Tests that measure or click
 * show the window and wait for its exposure first, because geometry is not settled before that.
 * The link host is global state and is reset after every test. The shortening of long text for
 * previews is tested at the end.
 */
#include "features/messages/markdown/markdown_code_view.h"
#include "features/messages/markdown/markdown_inline_objects.h"
#include "features/messages/markdown/markdown_remote_image.h"
#include "features/messages/markdown/markdown_renderer.h"
#include "features/messages/markdown/markdown_text_view.h"
#include "features/messages/markdown/tex_display_view.h"
#include "features/messages/rich_text_host.h"
#include "support/test_registry.h"

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QPalette>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The formats of the characters of a text view, with the character.
QList<QPair<QChar, QTextCharFormat>> characters(MarkdownTextView* view)
{
    // Inline objects appear as one replacement character each, and what they stand for is only in
    // the format. Returning character and format together lets the tests check both.
    QList<QPair<QChar, QTextCharFormat>> out;
    QTextDocument* doc = view->document();
    // characterCount() includes the paragraph separator that ends every QTextDocument, so the last
    // position is left out.
    for (int i = 0; i < doc->characterCount() - 1; ++i) {
        // charFormat() describes the character before the cursor. Moving one step forward with the
        // anchor kept both selects the character at i and makes its format the one returned.
        QTextCursor c(doc);
        c.setPosition(i);
        c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        out.append({c.selectedText().at(0), c.charFormat()});
    }
    return out;
}

// Whether every code block is coloured and every formula typeset (or failed).
bool scriptsDone(const QWidget& root)
{
    // Any block that is still being coloured makes the whole answer false, so the caller has to
    // poll this function.
    for (const MarkdownCodeView* code : root.findChildren<MarkdownCodeView*>())
        if (code->isHighlightPending()) return false;
    for (const MarkdownTextView* text : root.findChildren<MarkdownTextView*>())
        if (text->hasPendingFormulas()) return false;
    // A slot counts as settled once it holds a typeset view, or when its source has turned red
    // after a failure. The test for empty text comes before first(), which must not be called on
    // an empty list.
    for (const QWidget* slot : root.findChildren<QWidget*>(QStringLiteral("markdown-pending-formula")))
        if (!slot->findChild<TexDisplayView*>() && !slot->findChild<MarkdownTextView*>()->toPlainText().isEmpty() &&
            characters(slot->findChild<MarkdownTextView*>()).first().second.foreground().color() != QColor(Qt::red))
            return false;
    return true;
}

// Null when the renderer has no text view. With several blocks it returns just one view, so the
// tests use it on content whose text of interest is in a single paragraph.
MarkdownTextView* firstText(const MarkdownRenderer& renderer)
{
    return renderer.findChild<MarkdownTextView*>();
}

} // namespace

class TestMarkdownRenderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after every test function and data row, also after a failed one, so no
    // test starts with a host left by another.
    void cleanup() { RichTextHost::setCurrent(nullptr); }

    void one_view_per_top_level_block()
    {
        // Heading, paragraph, list, code and divider: the two list items share one view, which
        // puts the code at index 3 and the divider at index 4.
        MarkdownRenderer renderer(QStringLiteral("# T\n\npara\n\n- a\n- b\n\n```\nx\n```\n\n---"), false, false);
        QCOMPARE(renderer.paragraphs().size(), 5);
        QVERIFY(qobject_cast<MarkdownCodeView*>(renderer.paragraphs()[3]));
        QCOMPARE(renderer.paragraphs()[4]->objectName(), QStringLiteral("markdown-divider"));
    }

    void rebuild_only_when_the_key_changes()
    {
        MarkdownRenderer renderer(QStringLiteral("hello **world**"), false, true);
        // The widget pointers serve as identity. An equal list means the views were kept, and a
        // different one means they were built anew.
        const QList<QWidget*> first = renderer.paragraphs();
        renderer.refresh();
        renderer.setContent(QStringLiteral("hello **world**"));
        QCOMPARE(renderer.paragraphs(), first);
        renderer.setContent(QStringLiteral("other"));
        QVERIFY(renderer.paragraphs() != first);
        const QList<QWidget*> second = renderer.paragraphs();
        // The text is the same here, so a theme change alone has to cause a rebuild.
        renderer.setTheme(MessageTheme::dark());
        QVERIFY(renderer.paragraphs() != second);
    }

    void spoilers_toggle_together()
    {
        MarkdownRenderer renderer(QStringLiteral("a =!one!= b =!two!="), false, false);
        renderer.resize(400, 100);
        renderer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&renderer));
        MarkdownTextView* view = firstText(renderer);
        // Asks the object handler directly, with a format that carries nothing but the object
        // type. A valid size has no negative side, so the layout can reserve room even for such a
        // bare format.
        QCOMPARE(view->objects()
                     ->intrinsicSize(nullptr, 0,
                                     [] {
                                         QTextCharFormat f;
                                         f.setObjectType(MarkdownInlineObjects::Spoiler);
                                         return f;
                                     }())
                     .isValid(),
                 true);
        // Click the first spoiler where the layout put it.
        QTextCursor cursor(view->document());
        cursor.setPosition(int(view->toPlainText().indexOf(QChar::ObjectReplacementCharacter)));
        // The rectangle is that of the caret at the left edge of the object, in viewport
        // coordinates. Stepping 8 pixels to the right moves the click off the edge and into the
        // spoiler, and the click must go to the viewport for the same reason.
        const QRect at = view->cursorRect(cursor);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at.center() + QPoint(8, 0));
        // Just one of the two spoilers was clicked, but the state belongs to the renderer, and
        // toggleSpoilers() then flips that same state back.
        QTRY_VERIFY(renderer.spoilersRevealed());
        renderer.toggleSpoilers();
        QVERIFY(!renderer.spoilersRevealed());
    }

    void inline_elements_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<int>("objects");
        QTest::newRow("four dollars stay raw") << "$$$$"
                                               << "$$$$" << 0;
        QTest::newRow("inline formula") << "so $x^2$ ok" << QString("so ") + QChar::ObjectReplacementCharacter + " ok"
                                        << 1;
        // The two dollars in the middle close one formula and open the next, so they are not read
        // as a display delimiter. Two objects followed by " c" are expected.
        QTest::newRow("adjacent formulas") << "$a$$b$ c" << QString(2, QChar::ObjectReplacementCharacter) + " c" << 2;
        // Here too the dollars pair from the left: "$5 and $" becomes one object and 10 is left as
        // text.
        QTest::newRow("price sentence") << "costs $5 and $10"
                                        << QString("costs ") + QChar::ObjectReplacementCharacter + "10" << 1;
        QTest::newRow("bad formula is raw") << "so $\\foo$"
                                            << "so $\\foo$" << 0;
        QTest::newRow("mention chip") << "hi @bob" << QString("hi ") + QChar::ObjectReplacementCharacter << 1;
        QTest::newRow("raw html") << "<b>x</b>"
                                  << "<b>x</b>" << 0;
    }
    void inline_elements()
    {
        // Text and object count are compared separately, because the replacement character alone
        // does not tell whether a format with an object type is attached to it.
        QFETCH(QString, markdown);
        QFETCH(QString, expectedText);
        QFETCH(int, objects);
        MarkdownRenderer renderer(markdown, false, false);
        MarkdownTextView* view = firstText(renderer);
        QVERIFY(view);
        // Formulas show their source until the typesetter has answered (a
        // worker that starts slowly on a busy machine).
        QTRY_VERIFY_WITH_TIMEOUT(!view->hasPendingFormulas(), 30000);
        QCOMPARE(view->toPlainText(), expectedText);
        int count = 0;
        // Ordinary characters have object type 0, so they fall below Chip and are not counted.
        for (const auto& [c, format] : characters(view))
            if (format.objectType() >= MarkdownInlineObjects::Chip) ++count;
        QCOMPARE(count, objects);
    }

    void formula_error_is_red_and_highlight_has_a_background()
    {
        MarkdownRenderer renderer(QStringLiteral("$\\foo$ ==b== c"), false, false);
        renderer.setTheme(MessageTheme::light());
        QTRY_VERIFY_WITH_TIMEOUT(!firstText(renderer)->hasPendingFormulas(), 30000);
        // The formats are read after the wait, because a formula turns red only when its answer
        // has come.
        const auto chars = characters(firstText(renderer));
        QCOMPARE(chars[0].second.foreground().color(), QColor(Qt::red));
        // The shown text is "$\foo$ b c", with the highlight marks removed. The b is at index 7,
        // and the same index fits the list of formats since there is one entry per character.
        const int b = int(firstText(renderer)->toPlainText().indexOf(u'b'));
        QCOMPARE(chars[b].second.background().color(), MessageTheme::light().primaryContainer);
        // The final c lies outside the highlight. Asking for the property instead of a colour
        // makes sure the background was not carried on to the text after it.
        QVERIFY(!chars.last().second.hasProperty(QTextFormat::BackgroundBrush));
    }

    void display_formula_gets_its_own_view()
    {
        MarkdownRenderer renderer(QStringLiteral("$$\\frac{a}{b} +\nc$$"), false, false);
        // This wait is also what the second renderer depends on: the result must have arrived
        // before `again` is built, because that one is checked without waiting.
        QTRY_VERIFY_WITH_TIMEOUT(renderer.findChild<TexDisplayView*>(), 30000);
        // Once typeset, a new build takes the formula from the cache at once.
        MarkdownRenderer again(QStringLiteral("$$\\frac{a}{b} +\nc$$"), false, false);
        QVERIFY(again.findChild<TexDisplayView*>());
    }

    // Until its answer comes a display formula shows its source; one that
    // does not typeset turns red there, and a view gone by then is left alone.
    void pending_display_formula_resolves_in_place()
    {
        // The time in milliseconds makes each formula new, so no cached answer from an earlier
        // test can skip the pending state that is tested here.
        const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
        MarkdownRenderer bad(QStringLiteral("$$\\nosuch{%1}$$").arg(stamp), false, false);
        auto* pending = bad.findChild<QWidget*>(QStringLiteral("markdown-pending-formula"));
        QVERIFY(pending);
        MarkdownTextView* source = pending->findChild<MarkdownTextView*>();
        QCOMPARE(source->toPlainText(), QStringLiteral("$$\\nosuch{%1}$$").arg(stamp));
        // The source view found before the answer is the one that turns red, so a failure has to
        // recolour that widget and not replace it.
        QTRY_COMPARE_WITH_TIMEOUT(characters(source).first().second.foreground().color(), QColor(Qt::red), 30000);

        auto gone =
            std::make_unique<MarkdownRenderer>(QStringLiteral("$$x_{%1}$$ and $y_{%1}$").arg(stamp), false, false);
        // Destroyed right after creation, with a display and an inline formula requested. The next
        // renderer asks for the same display formula and must still get its view, so a requester
        // that has gone must not block the answer for others.
        gone.reset();
        MarkdownRenderer good(QStringLiteral("$$x_{%1}$$").arg(stamp), false, false);
        QTRY_VERIFY_WITH_TIMEOUT(good.findChild<TexDisplayView*>(), 30000);
    }

    void wide_table_scrolls_sideways()
    {
        QString header = QStringLiteral("|");
        QString rule = QStringLiteral("|");
        // Twelve columns of "column number N" cannot fit into 300 pixels. The table itself must
        // stay within that width and scroll, instead of widening the renderer.
        for (int i = 0; i < 12; ++i) {
            header += QStringLiteral(" column number %1 |").arg(i);
            rule += QStringLiteral("---|");
        }
        MarkdownRenderer renderer(header + u'\n' + rule + QStringLiteral("\n") + header, false, false);
        renderer.resize(300, 300);
        renderer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&renderer));
        auto* table = renderer.findChild<MarkdownTextView*>(QStringLiteral("markdown-table"));
        QVERIFY(table);
        // The scroll range exists only after the layout has run, so it is polled. The width and
        // start position are read after that.
        QTRY_VERIFY(table->horizontalScrollBar()->maximum() > 0);
        QVERIFY(table->width() <= 300);
        // Opens at its first column.
        QCOMPARE(table->horizontalScrollBar()->value(), 0);
    }

    void blocks_are_stacked_inside_a_parent_layout()
    {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* renderer = new MarkdownRenderer(
            QStringLiteral("first paragraph that wraps over more than one line at this width\n\n"
                           "$$\\frac{a}{b}$$\n\n```\ncode\n```\n\n![cat](https://images.example.net/cat.png)"),
            false, false);
        // A dark text theme on a light window: the image card follows the text.
        renderer->setTheme(MessageTheme::dark());
        layout->addWidget(renderer);
        // The stretch takes the spare height of the 900 pixel window, so the blocks are not pulled
        // apart to fill it.
        layout->addStretch();
        host.resize(240, 900);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto* image = renderer->findChild<MarkdownRemoteImage*>();
        QVERIFY(image);
        // The image has to reach its blocked state before its card is measured further down.
        QTRY_COMPARE(image->state(), MarkdownRemoteImage::State::Blocked);
        const QList<QWidget*> blocks = renderer->paragraphs();
        QCOMPARE(blocks.size(), 4);
        // Layouts are applied through posted events, so the first width is polled. Once it
        // matches, the others are compared directly.
        QTRY_VERIFY(blocks[0]->width() == renderer->width());
        for (int i = 1; i < blocks.size(); ++i) {
            // Each block must start no higher than the last pixel row of the one before. After a
            // block at y 0 that is 20 high, whose bottom is 19, a block at y 10 would fail.
            QVERIFY2(blocks[i]->y() >= blocks[i - 1]->geometry().bottom(), qPrintable(QString::number(i)));
            QCOMPARE(blocks[i]->width(), renderer->width());
        }
        // The card is as high as its wrapped texts need at its own width.
        QWidget* card = image->content();
        QTRY_VERIFY(card->height() >= card->heightForWidth(card->width()));
        auto* title = card->findChild<QLabel*>(QStringLiteral("untrusted-image-title"));
        QVERIFY(title);
        QVERIFY(title->styleSheet().contains(MessageTheme::dark().error.name()));
    }

    void links_go_through_the_opener()
    {
        // Stands in for the application's host and records each address instead of opening it.
        struct LinkRecorder : RichTextHost {
            QList<QUrl> opened;
            void openLink(QWidget*, const QUrl& url) override { opened << url; }
        } host;
        RichTextHost::setCurrent(&host);
        // Declared after the host and therefore destroyed first, so the global pointer is cleared
        // while the host still exists, even when a comparison returns early.
        const auto restore = qScopeGuard([] { RichTextHost::setCurrent(nullptr); });
        const QList<QUrl>& opened = host.opened;
        MarkdownRenderer::openLink(nullptr, QStringLiteral("https://example.org/a?b=1"));
        // A space in the host name and a broken percent escape: this address must be dropped, so
        // the list still holds just the first one.
        MarkdownRenderer::openLink(nullptr, QStringLiteral("http://exa mple.org/%zz"));
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a?b=1"))});
    }

    void selection_follows_the_flag()
    {
        MarkdownRenderer selectable(QStringLiteral("text"), true, false);
        // The second argument is the selection flag. Paragraph and code come from one renderer, so
        // the difference checked below is due to the kind of block.
        MarkdownRenderer fixed(QStringLiteral("text\n\n```\ncode\n```"), false, false);
        QVERIFY(firstText(selectable)->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        QVERIFY(!firstText(fixed)->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        // Code stays selectable in a renderer that is not.
        auto* code = fixed.findChild<MarkdownCodeView*>();
        QVERIFY(code->textView()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    }

    void images_other_than_web_addresses_show_nothing()
    {
        MarkdownRenderer renderer(QStringLiteral("![a](file:///etc/passwd)"), false, false);
        // The block keeps a widget in the layout, but one of size zero, so a file address neither
        // draws anything nor takes up space.
        QWidget* empty = renderer.findChild<QWidget*>(QStringLiteral("markdown-image-empty"));
        QVERIFY(empty);
        QCOMPARE(empty->size(), QSize(0, 0));
    }

    // Saves pictures of a sample with every kind of rich content, in light and
    // dark, with the spoiler hidden and shown; only when a folder is given.
    void sample_pictures_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void sample_pictures()
    {
        const QString dir = qEnvironmentVariable("ORVANE_SHOT_DIR");
        // Skips just the current row, so an ordinary run reports both the light and the dark row
        // as skipped.
        if (dir.isEmpty()) QSKIP("ORVANE_SHOT_DIR is not set");
        QVERIFY(QDir().mkpath(dir));
        QFETCH(bool, dark);
        const MessageTheme theme = dark ? MessageTheme::dark() : MessageTheme::light();

        QString table = QStringLiteral("|");
        QString rule = QStringLiteral("|");
        QString row = QStringLiteral("|");
        for (int i = 0; i < 8; ++i) {
            table += QStringLiteral(" Column %1 |").arg(i);
            rule += QStringLiteral("---|");
            // The values run from 0 to 77 in steps of 11, so cells differ in width and a misplaced
            // column can be seen in the picture.
            row += QStringLiteral(" value %1 |").arg(i * 11);
        }
        const QString sample =
            QStringLiteral("Hi @alice, the answer is =!forty-two!= and ==this is marked==.\n\n"
                           "Inline $e^{i\\pi} + 1 = 0$ and $\\sqrt{a^2+b^2}$ in a sentence.\n\n"
                           "$$\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}$$\n\n"
                           "```cpp\n#include <vector>\n// Adds up the values.\n"
                           "int sum(const std::vector<int>& v)\n{\n    int total = 0;\n"
                           "    for (int x : v) total += x; // each one\n    return total;\n}\n```\n\n") +
            table + u'\n' + rule + u'\n' + row + QStringLiteral("\n\n![cat](https://images.example.net/cat.png)");

        QWidget host;
        // This constructor takes the button colour first and the window colour second. The surface
        // colour is thus the background that autoFillBackground paints behind the renderer.
        QPalette palette(theme.surfaceContainerHighest, theme.surface);
        palette.setColor(QPalette::Base, theme.surface);
        palette.setColor(QPalette::WindowText, theme.onSurface);
        palette.setColor(QPalette::Text, theme.onSurface);
        palette.setColor(QPalette::ButtonText, theme.onSurface);
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&host);
        auto* renderer = new MarkdownRenderer(sample, false, false);
        renderer->setTheme(theme);
        layout->addWidget(renderer);
        layout->addStretch();
        host.resize(520, 900);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto* image = renderer->findChild<MarkdownRemoteImage*>();
        QVERIFY(image);
        QTRY_COMPARE(image->state(), MarkdownRemoteImage::State::Blocked);
        // Waits until colouring and typesetting are done. A picture taken earlier would show
        // formula source, and the height measured below would be that of the source.
        QTRY_VERIFY_WITH_TIMEOUT(scriptsDone(host), 20000);
        QTest::qWait(50);
        // The window started with a guessed height. With the final content in place, the layout
        // gives the height needed at 520 pixels, so the picture is neither cut off nor padded.
        host.resize(520, layout->totalHeightForWidth(520));
        QTest::qWait(50);

        const QString mode = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // Each row writes two files named after theme and state, for example
        // markdown-sample-dark-spoiler-hidden.png. A full run leaves four, and a later run writes
        // to the same names.
        QVERIFY(host.grab().save(dir + QStringLiteral("/markdown-sample-%1-spoiler-hidden.png").arg(mode)));
        renderer->toggleSpoilers();
        QTest::qWait(50);
        QVERIFY(host.grab().save(dir + QStringLiteral("/markdown-sample-%1-spoiler-shown.png").arg(mode)));
    }

    void preview_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Exactly 200 characters is the longest text shown here to come back as it is, without an
        // ellipsis.
        const QString exact(200, u'a');
        QTest::newRow("200 unchanged") << exact << exact;
        // 300 characters with the line break at index 50. The break is ignored and the result is
        // the first 200 characters, break included, plus the ellipsis.
        QString early = QString(50, u'a') + u'\n' + QString(249, u'b');
        QTest::newRow("break too early: cut at 200") << early << early.left(200) + QChar(0x2026);
        // 353 characters with the line break at index 152. The cut is made there, and the two
        // spaces before it are removed, so 150 letters and the ellipsis remain.
        QString late = QString(150, u'a') + QStringLiteral("  \n") + QString(200, u'b');
        QTest::newRow("late break: cut there, trimmed") << late << QString(150, u'a') + QChar(0x2026);
    }
    void preview()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(previewMarkdown(text), expected);
    }
};

// These tests create widgets, so they use a different main macro from the parser tests, which need
// none.
ORVANE_TEST_MAIN(TestMarkdownRenderer)
#include "tst_features_markdown_renderer.moc"
