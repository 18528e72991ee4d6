// The changelog box: where the markdown is cut into blocks, the preview made
// of whole leading blocks, the box height after the window, the scrolling view
// that renders two blocks and then three more per step, a new text that starts
// again from its first blocks, and the changelog dialog with its one button.
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/messages/markdown/markdown_renderer.h"
#include "features/updates/changelog_view.h"
#include "ui/orvane_alert_dialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// A line of exactly length characters that starts with prefix.
QString lineOf(const QString& prefix, int length, QChar fill = u'x')
{
    return QString(prefix + QString(length, fill)).left(length);
}

// count paragraphs of one line each, separated by single blank lines.
QStringList paragraphs(int count, int length = 40, const QString& tag = QStringLiteral("p"))
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << lineOf(tag + QString::number(i) + u' ', length);
    return lines;
}

QString joinedWithBlanks(const QStringList& paragraphs)
{
    return paragraphs.join(QStringLiteral("\n\n"));
}

QStringList listItems(int count, int length, bool ordered = false)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << lineOf(ordered ? QString::number(i) + QStringLiteral(") ") : QStringLiteral("- item%1 ").arg(i),
                        length);
    return lines;
}

// A text whose blocks are each tall enough to fill a small box.
QString tallChangelog(int chunks, const QString& tag)
{
    QStringList parts;
    for (int c = 0; c < chunks; ++c)
        parts << joinedWithBlanks(paragraphs(12, 40, tag + QString::number(c) + u'-'));
    return parts.join(QStringLiteral("\n\n"));
}

QStringList renderedTexts(const ChangelogView* view)
{
    QStringList texts;
    auto* column = view->scrollArea()->widget();
    for (int i = 0; i < column->layout()->count(); ++i) {
        if (auto* renderer = qobject_cast<MarkdownRenderer*>(column->layout()->itemAt(i)->widget()))
            texts << renderer->content();
    }
    return texts;
}

OrvaneAlertDialog* shownDialog(QWidget* host)
{
    const auto dialogs = host->findChildren<OrvaneAlertDialog*>();
    for (OrvaneAlertDialog* dialog : dialogs)
        if (dialog->isVisible()) return dialog;
    return nullptr;
}

QCoro::Task<void> showDialogAndMark(QWidget* context, QString markdown, QString subtitle, bool* closed)
{
    co_await showChangelogDialog(context, markdown, subtitle, QStringLiteral("Changelog"));
    *closed = true;
}

} // namespace

class TestChangelogView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QWidget> window;

    ChangelogView* showView(const QString& markdown, int maxHeight)
    {
        window = std::make_unique<QWidget>();
        window->resize(320, 600);
        auto* column = new QVBoxLayout(window.get());
        auto* view = new ChangelogView(markdown, maxHeight, true, 700, QMargins(12, 12, 12, 12), window.get());
        column->addWidget(view);
        column->addStretch(1);
        window->show();
        return view;
    }

private Q_SLOTS:
    void cleanup() { window.reset(); }

    void chunking_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("white space only") << QStringLiteral("  \n\t\n \r\n\u3000") << QStringList();
        QTest::newRow("short text is one block")
            << QStringLiteral("# 1.2\n\n- a\n- b\n") << QStringList{QStringLiteral("# 1.2\n\n- a\n- b")};
        QTest::newRow("carriage returns stay, trailing ones go")
            << QStringLiteral("a\r\n\r\nb\r\n") << QStringList{QStringLiteral("a\r\n\r\nb")};

        QStringList longLines;
        for (int i = 0; i < 400; ++i)
            longLines << lineOf(QStringLiteral("line%1 ").arg(i), 60);
        QTest::newRow("no blank line, no list run: one block")
            << longLines.join(u'\n') << QStringList{longLines.join(u'\n')};

        // The buffer reaches 24 lines at the blank line after every twelfth paragraph.
        const QStringList thirty = paragraphs(30);
        QTest::newRow("thirty paragraphs: 12, 12 and 6")
            << joinedWithBlanks(thirty)
            << QStringList{joinedWithBlanks(thirty.mid(0, 12)), joinedWithBlanks(thirty.mid(12, 12)),
                           joinedWithBlanks(thirty.mid(24))};

        // The eighteenth item brings the count to 918 characters with a run of 18.
        const QStringList items = listItems(30, 50);
        QTest::newRow("thirty list items: 18 and 12")
            << items.join(u'\n') << QStringList{items.mid(0, 18).join(u'\n'), items.mid(18).join(u'\n')};
        const QStringList ordered = listItems(30, 50, true);
        QTest::newRow("ordered items count as a run")
            << ordered.join(u'\n') << QStringList{ordered.mid(0, 18).join(u'\n'), ordered.mid(18).join(u'\n')};
        QStringList indented;
        for (const QString& item : items)
            indented << QStringLiteral("    ") + item;
        QTest::newRow("four spaces before the marker is no list item")
            << indented.join(u'\n') << QStringList{indented.join(u'\n')};

        // Every continuation line ends the run, so only the blank line cuts.
        QStringList continued;
        for (int i = 1; i <= 20; ++i)
            continued << lineOf(QStringLiteral("- item%1 ").arg(i), 50) << QStringLiteral("  continued");
        QStringList continuedAgain = continued;
        QTest::newRow("items with continuation lines: cut only at the blank line")
            << (continued + QStringList{QString()} + continuedAgain).join(u'\n')
            << QStringList{continued.join(u'\n'), continuedAgain.join(u'\n')};

        const QString fenced = QStringLiteral("```\n") + joinedWithBlanks(thirty) + QStringLiteral("\n```");
        QTest::newRow("blank lines inside a fence never cut") << fenced << QStringList{fenced};
        const QString unclosed =
            joinedWithBlanks(paragraphs(3)) + QStringLiteral("\n\n```text\n") + joinedWithBlanks(thirty);
        QTest::newRow("an unclosed fence keeps the rest in its block") << unclosed << QStringList{unclosed};

        // Tildes close a block that backquotes opened; after it blank lines cut again.
        const QString code = QStringLiteral("  ```cpp\n") + joinedWithBlanks(paragraphs(15, 20, QStringLiteral("c"))) +
                             QStringLiteral("\n\u00A0~~~");
        const QStringList after = paragraphs(3, 40, QStringLiteral("a"));
        QTest::newRow("tildes close a backquote fence")
            << code + QStringLiteral("\n") + joinedWithBlanks(after)
            << QStringList{code + QStringLiteral("\n") + after.at(0), joinedWithBlanks(after.mid(1))};

        // The first 24 lines are blank: that block is dropped; the next begins with blank lines.
        QTest::newRow("a block of blank lines only is dropped")
            << QString(30, u'\n') + QStringLiteral("text") << QStringList{QString(6, u'\n') + QStringLiteral("text")};
    }

    void chunking()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, expected);
        const QStringList chunks = splitMarkdownIntoChunks(markdown);
        QCOMPARE(chunks.size(), expected.size());
        QCOMPARE(chunks, expected);
    }

    void previewText_data()
    {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<int>("previewLength");
        QTest::addColumn<QString>("expected");
        const QString a(300, u'a'), b(300, u'b'), c(300, u'c'), d(300, u'd');
        QTest::newRow("no blocks") << QStringList() << 700 << QString();
        // After two blocks the text holds only 602 characters.
        QTest::newRow("300, 300, 300: all three") << QStringList{a, b, c, d} << 700 << a + u'\n' + b + u'\n' + c;
        QTest::newRow("one long block is shown whole")
            << QStringList{QString(800, u'x'), a} << 700 << QString(800, u'x');
        QTest::newRow("fewer blocks than the length") << QStringList{a} << 700 << a;
    }

    void previewText()
    {
        QFETCH(QStringList, chunks);
        QFETCH(int, previewLength);
        QFETCH(QString, expected);
        QCOMPARE(ChangelogView::previewTextOf(chunks, previewLength), expected);
    }

    void previewRendersWholeLeadingBlocksWithinTheBox()
    {
        const QString markdown = tallChangelog(4, QStringLiteral("b"));
        QWidget host;
        host.resize(320, 600);
        auto* column = new QVBoxLayout(&host);
        auto* view = new ChangelogView(markdown, 140, false, 700, QMargins(10, 10, 10, 10), &host);
        column->addWidget(view);
        column->addStretch(1);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QStringList chunks = splitMarkdownIntoChunks(markdown);
        QCOMPARE(chunks.size(), 4);
        auto* renderer = view->findChild<MarkdownRenderer*>();
        QVERIFY(renderer);
        QCOMPARE(renderer->content(), ChangelogView::previewTextOf(chunks, 700));
        QVERIFY(!view->scrollArea());
        // Cut off at the box's lower edge.
        QCOMPARE(view->height(), 140);
        QVERIFY(renderer->height() > view->height());

        view->setMarkdown(QStringLiteral("   \n\n "));
        QCOMPARE(renderer->content(), QString());
        QCOMPARE(view->heightForWidth(view->width()), 20);
    }

    void boxHeight_data()
    {
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<int>("expected");
        QTest::newRow("1000: capped at 440") << 1000 << 440;
        QTest::newRow("600: 0.45 of it") << 600 << 270;
        QTest::newRow("300: at least 160") << 300 << 160;
    }

    void boxHeight()
    {
        QFETCH(int, windowHeight);
        QFETCH(int, expected);
        QWidget top;
        top.resize(500, windowHeight);
        auto* inner = new QWidget(&top);
        QCOMPARE(changelogBoxHeight(inner), expected);
    }

    void scrollingViewRendersTwoBlocksThenThreeMorePerStep()
    {
        ChangelogView* view = showView(tallChangelog(5, QStringLiteral("t")), 160);
        QCOMPARE(view->chunks().size(), 5);
        QCOMPARE(view->visibleChunkCount(), 2);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(50);
        // The two blocks overflow the box by more than the load-ahead distance.
        QCOMPARE(view->visibleChunkCount(), 2);
        QCOMPARE(renderedTexts(view), view->chunks().mid(0, 2));
        QScrollBar* bar = view->scrollArea()->verticalScrollBar();
        QVERIFY(bar->maximum() > ChangelogView::kLoadAheadPx);
        QCOMPARE(view->height(), 160);

        bar->setValue(bar->maximum());
        QCOMPARE(view->visibleChunkCount(), 5);
        QCOMPARE(renderedTexts(view), view->chunks());
    }

    void shortBlocksAreAddedUntilTheBoxIsFull_data()
    {
        QTest::addColumn<int>("blocks");
        QTest::newRow("all fit: every block is shown") << 8;
        QTest::newRow("more than fit: adding stops once the box overflows") << 60;
    }

    void shortBlocksAreAddedUntilTheBoxIsFull()
    {
        QFETCH(int, blocks);
        QStringList parts;
        for (int i = 0; i < blocks; ++i)
            parts << QString(24, u'\n') + QStringLiteral("entry %1").arg(i);
        ChangelogView* view = showView(parts.join(QString()), 440);
        QCOMPARE(view->chunks().size(), blocks);
        QCOMPARE(view->visibleChunkCount(), 2);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Three more per frame until every block is shown or more than the
        // load-ahead distance is left below the box.
        QScrollBar* bar = view->scrollArea()->verticalScrollBar();
        QTRY_VERIFY(view->visibleChunkCount() == blocks || bar->maximum() > ChangelogView::kLoadAheadPx);
        QTest::qWait(100);
        const int shown = view->visibleChunkCount();
        QCOMPARE((shown - 2) % 3 == 0 || shown == blocks, true);
        if (shown < blocks) {
            QVERIFY(bar->maximum() - bar->value() > ChangelogView::kLoadAheadPx);
            QVERIFY(shown > 2);
        } else {
            QCOMPARE(blocks, 8);
        }
    }

    void oneBlockAndNoBlock()
    {
        ChangelogView* view = showView(QStringLiteral("- only change"), 440);
        QCOMPARE(view->visibleChunkCount(), 1);
        QCOMPARE(renderedTexts(view), QStringList{QStringLiteral("- only change")});
        QVERIFY(view->height() < 440);

        view->setMarkdown(QStringLiteral(" \n\t\n"));
        QCOMPARE(view->visibleChunkCount(), 0);
        QCOMPARE(renderedTexts(view), QStringList());
        QCOMPARE(view->heightForWidth(view->width()), 24);
    }

    void newTextStartsFromItsFirstBlocksAtTheOldOffset()
    {
        ChangelogView* view = showView(tallChangelog(5, QStringLiteral("old")), 160);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QScrollBar* bar = view->scrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > ChangelogView::kLoadAheadPx);
        bar->setValue(bar->maximum());
        QCOMPARE(view->visibleChunkCount(), 5);
        bar->setValue(100);
        QCOMPARE(bar->value(), 100);

        const QString next = tallChangelog(6, QStringLiteral("new"));
        view->setMarkdown(next);
        QCOMPARE(view->visibleChunkCount(), 2);
        QCOMPARE(renderedTexts(view), splitMarkdownIntoChunks(next).mid(0, 2));
        QTest::qWait(50);
        QCOMPARE(bar->value(), 100);
        QCOMPARE(view->visibleChunkCount(), 2);

        // The same text again changes nothing.
        bar->setValue(bar->maximum());
        QCOMPARE(view->visibleChunkCount(), 5);
        view->setMarkdown(next);
        QCOMPARE(view->visibleChunkCount(), 5);
    }

    void dialogShowsSubtitleBoxAndOneOkButton_data()
    {
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("with a subtitle") << QStringLiteral("2.0.0 · New version available");
        QTest::newRow("without a subtitle") << QString();
    }

    void dialogShowsSubtitleBoxAndOneOkButton()
    {
        QFETCH(QString, subtitle);
        window = std::make_unique<QWidget>();
        window->resize(700, 800);
        window->show();
        bool closed = false;
        showDialogAndMark(window.get(), tallChangelog(5, QStringLiteral("d")), subtitle, &closed);
        OrvaneAlertDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shownDialog(window.get())));
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Changelog"));
        auto* shownSubtitle = dialog->findChild<QLabel*>(QStringLiteral("changelogDialogSubtitle"));
        QCOMPARE(shownSubtitle != nullptr, !subtitle.isEmpty());
        if (shownSubtitle) QCOMPARE(shownSubtitle->text(), subtitle);
        auto* view = dialog->findChild<ChangelogView*>();
        QVERIFY(view);
        QVERIFY(view->isScrollable());
        QCOMPARE(view->maxHeight(), 360);
        QTRY_COMPARE(view->height(), 360);
        QCOMPARE(view->visibleChunkCount(), 2);

        const QList<QAbstractButton*> buttons = dialog->actionButtons();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), AppLocalizations::forContext(window.get()).kitDialogOk());
        QVERIFY(!closed);
        buttons.first()->click();
        QTRY_VERIFY(closed);
    }
};

ORVANE_TEST_MAIN(TestChangelogView)
#include "tst_features_changelog_view.moc"
