// The markdown test page: the sample it starts with, the placeholder for blank
// text, the preview that follows every keystroke, the way back and the layout.
#include "support/test_registry.h"

#include "features/debug/markdown_test_screen.h"
#include "features/messages/markdown/markdown_renderer.h"
#include "support/screenshot.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

// There is no init(): each test opens its own page through openPage(), which makes a new window of
// the wanted width. cleanup() deletes the window together with the page.
class TestMarkdownTestScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { m_window.reset(); }

    void startsWithTheSample();
    void blankTextShowsThePlaceholder_data();
    void blankTextShowsThePlaceholder();
    void everyKeystrokeRerenders();
    void backClosesThePage();
    void cardsSideBySideFrom960_data();
    void cardsSideBySideFrom960();

private:
    // The default width of 1000 is on the side-by-side side of the 960 in the layout test's name.
    // Returns null when the window is not exposed in time.
    MarkdownTestScreen* openPage(int width = 1000);

    std::unique_ptr<QWidget> m_window;
};

MarkdownTestScreen* TestMarkdownTestScreen::openPage(int width)
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(width, 760);
    m_window->show();
    // QVERIFY returns without a value and so cannot be used in this function. The failure is
    // passed on as null, which callers have to check before they use the page.
    if (!QTest::qWaitForWindowExposed(m_window.get())) return nullptr;
    return MarkdownTestScreen::open(m_window.get());
}

void TestMarkdownTestScreen::startsWithTheSample()
{
    MarkdownTestScreen* page = openPage();
    QVERIFY(page);
    const QStringList lines = MarkdownTestScreen::sampleText().split(u'\n');
    // split() keeps the empty piece after the final line break, which makes 16 pieces out of 15
    // lines; lines.last() is that empty piece.
    QCOMPARE(lines.size(), 16); // fifteen lines and the final line break
    QCOMPARE(lines.first(), QStringLiteral("# Markdown Test"));
    QCOMPARE(lines.at(5), QStringLiteral("- `inline code`"));
    QVERIFY(lines.at(6).startsWith(u"- [Links](https://"));
    QCOMPARE(lines.at(12), QStringLiteral("  \"hello\": \"Orvane\""));
    QCOMPARE(lines.at(14), QStringLiteral("```"));
    QCOMPARE(lines.last(), QString());

    QCOMPARE(page->editor()->toPlainText(), MarkdownTestScreen::sampleText());
    QVERIFY(page->renderer());
    // The renderer is given the Markdown source as it stands, so its content equals the editor's
    // text.
    QCOMPARE(page->renderer()->content(), MarkdownTestScreen::sampleText());
    QVERIFY(page->renderer()->selectable());
    QVERIFY(!page->renderer()->shrinkWrap());
    QVERIFY(page->renderer()->paragraphs().size() >= 5);
    QVERIFY(!page->emptyPreviewLabel()->isVisible());
    ovtest::saveShot(*m_window, QStringLiteral("markdown-test-sample"));
}

void TestMarkdownTestScreen::blankTextShowsThePlaceholder_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    // White space is kept in source() exactly as entered, yet the preview treats it as blank.
    QTest::newRow("white space") << " \n\t \n";
}

void TestMarkdownTestScreen::blankTextShowsThePlaceholder()
{
    QFETCH(QString, text);
    MarkdownTestScreen* page = openPage();
    QVERIFY(page);
    page->editor()->setPlainText(text);
    QCOMPARE(page->source(), text);
    // For blank text there is no renderer at all, so a pointer to one must not be kept across
    // edits. The tests ask the page for it each time.
    QVERIFY(!page->renderer());
    QVERIFY(page->emptyPreviewLabel()->isVisible());
    QCOMPARE(page->emptyPreviewLabel()->text(), QStringLiteral("Rendered content will appear here."));
}

void TestMarkdownTestScreen::everyKeystrokeRerenders()
{
    MarkdownTestScreen* page = openPage();
    QVERIFY(page);
    // The page starts with the sample, which has to go before the typed text can be compared with
    // the whole source.
    page->editor()->clear();
    QVERIFY(page->emptyPreviewLabel()->isVisible());
    page->editor()->setFocus();
    // A leading space stays in what the renderer gets.
    const QString typed = QStringLiteral(" **bold** and `code`");
    QString expected;
    for (const QChar c : typed) {
        // keyClick() takes a plain char; toLatin1() loses nothing here because the typed text is
        // pure ASCII.
        QTest::keyClick(page->editor(), c.toLatin1());
        expected += c;
        QCOMPARE(page->source(), expected);
        // The first key is a space, so the source " " is still blank and has no renderer. From the
        // second key on, " *" is rendered, including half-finished markup.
        if (expected.trimmed().isEmpty()) {
            QVERIFY(!page->renderer());
            continue;
        }
        QVERIFY(page->renderer());
        QCOMPARE(page->renderer()->content(), expected);
        QVERIFY(page->renderer()->isVisible());
    }
    QVERIFY(!page->emptyPreviewLabel()->isVisible());
    // Bold and code are spans within one line, so the text makes a single paragraph.
    QCOMPARE(page->renderer()->paragraphs().size(), 1);

    // Back to blank and typing again.
    page->editor()->selectAll();
    // The whole text is selected, so one Backspace takes the preview from rendered to blank in a
    // single step.
    QTest::keyClick(page->editor(), Qt::Key_Backspace);
    QVERIFY(!page->renderer());
    QVERIFY(page->emptyPreviewLabel()->isVisible());
    QTest::keyClicks(page->editor(), QStringLiteral("# Hi"));
    QVERIFY(page->renderer());
    QCOMPARE(page->renderer()->content(), QStringLiteral("# Hi"));
}

void TestMarkdownTestScreen::backClosesThePage()
{
    // A QPointer, because the page deletes itself after closing and the last check waits for just
    // that.
    QPointer<MarkdownTestScreen> page = openPage();
    QVERIFY(page);
    QSignalSpy closed(page.data(), &MarkdownTestScreen::closed);
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    // closed has to be sent during the click and exactly once; the deletion may follow later from
    // the event loop.
    QCOMPARE(closed.size(), 1);
    QTRY_VERIFY(page.isNull());
}

void TestMarkdownTestScreen::cardsSideBySideFrom960_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("sideBySide");
    // 700 lies below the 960 of the test's name, 1100 and 1800 above it. In both wide rows the
    // cards must also stay within kMaxContentWidth.
    QTest::newRow("narrow") << 700 << false;
    QTest::newRow("wide") << 1100 << true;
    QTest::newRow("very wide") << 1800 << true;
}

void TestMarkdownTestScreen::cardsSideBySideFrom960()
{
    QFETCH(int, width);
    QFETCH(bool, sideBySide);
    MarkdownTestScreen* page = openPage(width);
    QVERIFY(page);
    // The arrangement may settle only after the window has its size, so it is retried before the
    // cards are measured.
    QTRY_COMPARE(page->isSideBySide(), sideBySide);
    QWidget* editor = page->findChild<QWidget*>(QStringLiteral("markdownTestEditorCard"));
    QWidget* preview = page->findChild<QWidget*>(QStringLiteral("markdownTestPreviewCard"));
    QTRY_VERIFY(editor->width() > 0);
    if (sideBySide) {
        // An odd width cannot be halved evenly: 1001 pixels split into 501 and 500, hence the
        // tolerance of one.
        QVERIFY(qAbs(editor->width() - preview->width()) <= 1);
        QVERIFY(editor->width() + preview->width() + 16 <= MarkdownTestScreen::kMaxContentWidth);
    } else {
        QVERIFY(preview->y() > editor->y());
    }
    // The width in the name keeps the pictures of the three rows apart.
    ovtest::saveShot(*m_window, QStringLiteral("markdown-test-%1").arg(width));
}

// As Q_OBJECT is used in a .cpp file, the .moc include after this line has to stay.
ORVANE_TEST_MAIN(TestMarkdownTestScreen)
#include "tst_features_markdown_test_screen.moc"
