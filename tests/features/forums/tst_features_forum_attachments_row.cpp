// The attachments row and its media carousel: short lists open, long ones
// closed with a count per kind, the user's choice kept over new lists,
// pictures in the carousel and everything else as file cards, one page per
// picture with dots up to eight, each page opening the viewer on the whole set.
#include "support/test_registry.h"

#include "features/forums/forum_attachments_row.h"
#include "features/forums/forum_media_carousel.h"
#include "features/messages/media/file_attachment_view.h"
#include "support/api_test_environment.h"
#include "support/screenshot.h"
#include "ui/kit_button.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// name "x.png" with kind "image" and so on; "?" gives no MIME type at all.
FileAttachment fileOf(int index, const QString& kind)
{
    // Builds one attachment whose hash, size and name all depend on index, so the files of a list
    // can be told apart when a test compares them one by one.
    FileAttachment file;
    // Pads the index to four decimal digits: index 7 gives "feed0007".
    file.fileHash = QStringLiteral("feed%1").arg(index, 4, 10, QLatin1Char('0'));
    file.fileSize = 2048 + index;
    if (kind == u"image") {
        file.fileName = QStringLiteral("picture-%1.png").arg(index);
        file.mimeType = QStringLiteral("image/png");
        // Only the image branch sets dimensions, a blurhash and the thumbnail flag; the gallery
        // test below compares these fields after their way through galleryOf().
        file.width = 800;
        file.height = 600;
        file.blurhash = QStringLiteral("LEHV6nWB2yk8pyo0adR*.7kCMdnj");
        file.hasThumb = true;
    } else if (kind == u"video") {
        file.fileName = QStringLiteral("clip-%1.mp4").arg(index);
        file.mimeType = QStringLiteral("video/mp4");
    } else if (kind == u"pdf") {
        file.fileName = QStringLiteral("manual-%1.pdf").arg(index);
        file.mimeType = QStringLiteral("application/pdf");
    } else {
        // Any other kind lands here, with mimeType left unset and a name without an ending, so
        // neither of them tells what the file is.
        file.fileName = QStringLiteral("blob-%1").arg(index);
    }
    return file;
}

// The position in kinds becomes the index of the file. {"pdf", "?"} therefore yields
// "manual-0.pdf" and "blob-1", the names the card test spells out.
QList<FileAttachment> filesOf(const QStringList& kinds)
{
    QList<FileAttachment> files;
    for (int i = 0; i < kinds.size(); ++i)
        files << fileOf(i, kinds[i]);
    return files;
}

using Summary = ForumAttachmentsRow::Summary;

} // namespace

// Makes Summary usable as a data column with addColumn and QFETCH. The macro has to stand in the
// global namespace, hence its place after the anonymous one.
Q_DECLARE_METATYPE(Summary)

class TestForumAttachmentsRow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Sends the standard paths to Qt's test locations, so the run keeps away from the user's
        // own files. It comes before the environment is created, so that nothing started there can
        // pick up a real path.
        QStandardPaths::setTestModeEnabled(true);
        qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
        m_env = std::make_unique<ApiTestEnvironment>();
        // When this check fails in initTestCase, QtTest runs none of the test functions, so they
        // can rely on a started server.
        QVERIFY(m_env->start({0, 0, false}));
        m_env->selectServer(m_env->httpEntry());
    }
    void cleanupTestCase() { m_env.reset(); }

    // The limit lies between three files and four: three still open, four start closed. The button
    // shows the number of files only while the row is closed.
    void shortListsOpenLongOnesClosedWithASummary_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<Summary>("summary");
        QTest::addColumn<QString>("button");
        QTest::newRow("one picture") << QStringList{"image"} << true << Summary{1, 0, 0} << "Collapse";
        QTest::newRow("three open") << QStringList{"image", "video", "pdf"} << true << Summary{1, 1, 1} << "Collapse";
        QTest::newRow("four closed: 2 pictures, 1 video, 1 pdf")
            << QStringList{"image", "video", "image", "pdf"} << false << Summary{2, 1, 1} << "Expand (4)";
        QTest::newRow("only pictures") << QStringList{"image", "image", "image", "image", "image"} << false
                                       << Summary{5, 0, 0} << "Expand (5)";
        // Both untyped files count as files together with the pdf, which gives 2 + 1 = 3 next to
        // the single video.
        QTest::newRow("no type known is a file")
            << QStringList{"?", "?", "pdf", "video"} << false << Summary{0, 1, 3} << "Expand (4)";
    }
    void shortListsOpenLongOnesClosedWithASummary()
    {
        QFETCH(QStringList, kinds);
        QFETCH(bool, expanded);
        QFETCH(Summary, summary);
        QFETCH(QString, button);
        ForumAttachmentsRow row(filesOf(kinds));
        QCOMPARE(row.expanded(), expanded);
        QCOMPARE(ForumAttachmentsRow::summaryOf(row.attachments()), summary);
        // The summary exists exactly while the row is closed; an open row has to return an empty
        // optional.
        QCOMPARE(row.shownSummary().has_value(), !expanded);
        QCOMPARE(row.toggleButton()->text(), button);
        // The total is checked in both states, so the label must exist and count every file
        // whether the row is open or closed.
        QCOMPARE(row.findChild<QLabel*>("forumAttachmentsTotal")->text(), QString::number(kinds.size()));
        QCOMPARE(row.findChild<QLabel*>("forumAttachmentsTitle")->text(), QStringLiteral("Attachments"));
        if (!expanded) {
            // An item per kind that is present: an icon and a number each.
            auto* items = row.findChild<QWidget*>("forumAttachmentsSummary");
            QVERIFY(items);
            QStringList numbers;
            // Every QLabel below the summary adds an entry, even one with empty text. An icon
            // drawn by a QLabel would therefore break the comparison.
            for (QLabel* label : items->findChildren<QLabel*>())
                numbers << label->text();
            QStringList expected;
            // Kinds without a file are left out and the order is pictures, videos, files: {0, 1,
            // 3} expects "1", "3", while {5, 0, 0} expects just "5".
            for (int count : {summary.images, summary.videos, summary.files})
                if (count >= 1) expected << QString::number(count);
            QCOMPARE(numbers, expected);
            // A closed row holds no carousel and no cards at all, rather than hidden ones.
            QVERIFY(!row.carousel());
            QVERIFY(row.fileCards().isEmpty());
        }
    }

    void openRowsPutPicturesInTheCarouselAndTheRestInCards_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<int>("pictures");
        QTest::addColumn<QStringList>("cards");
        QTest::newRow("picture and video") << QStringList{"image", "video"} << 1 << QStringList{"clip-1.mp4"};
        QTest::newRow("no pictures: cards only")
            << QStringList{"pdf", "?"} << 0 << QStringList{"manual-0.pdf", "blob-1"};
        // The picture at index 1 goes to the carousel; the cards on either side of it keep their
        // order and their indexes 0 and 2.
        QTest::newRow("order kept") << QStringList{"pdf", "image", "video"} << 1
                                    << QStringList{"manual-0.pdf", "clip-2.mp4"};
    }
    void openRowsPutPicturesInTheCarouselAndTheRestInCards()
    {
        QFETCH(QStringList, kinds);
        QFETCH(int, pictures);
        QFETCH(QStringList, cards);
        ForumAttachmentsRow row(filesOf(kinds));
        // The lists of this table have two or three files, so the row opens by itself and no
        // toggle is needed.
        QVERIFY(row.expanded());
        // Without pictures carousel() may be null, which counts as zero pages here.
        QCOMPARE(row.carousel() ? row.carousel()->pageCount() : 0, pictures);
        QStringList names;
        for (FileAttachmentView* card : row.fileCards())
            names << card->attachment().fileName;
        QCOMPARE(names, cards);
    }

    void theUsersChoiceOutlivesNewLists()
    {
        ForumAttachmentsRow row(filesOf({"image", "pdf"}));
        QVERIFY(row.expanded());
        // This click is the user's choice. From here on the row must keep its state whatever the
        // length of the next list.
        QTest::mouseClick(row.toggleButton(), Qt::LeftButton);
        QVERIFY(!row.expanded());
        QCOMPARE(row.toggleButton()->text(), QStringLiteral("Expand (2)"));
        // A single file would open by length alone, so staying closed shows that the choice wins.
        // The list of five after it is closed under either rule.
        row.setAttachments(filesOf({"image"}));
        QVERIFY(!row.expanded());
        row.setAttachments(filesOf({"image", "pdf", "pdf", "pdf", "video"}));
        QVERIFY(!row.expanded());
        row.toggle();
        QVERIFY(row.expanded());
        // One of the five files is a picture and sits in the carousel, which leaves four cards.
        QCOMPARE(row.fileCards().size(), 4);

        // Without a choice the length decides again for each list.
        ForumAttachmentsRow fresh(filesOf({"pdf"}));
        fresh.setAttachments(filesOf({"pdf", "pdf", "pdf", "pdf"}));
        QVERIFY(!fresh.expanded());
    }

    void theCarouselHasAPagePerPictureAndDotsUpToEight_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("pageRow");
        QTest::addColumn<int>("dots");
        // A single picture has neither a scrolling row nor dots, while nine keep the row and lose
        // only the dots.
        QTest::newRow("one: a single preview") << 1 << false << 0;
        QTest::newRow("two") << 2 << true << 2;
        QTest::newRow("eight") << 8 << true << 8;
        QTest::newRow("nine: no dots") << 9 << true << 0;
    }
    void theCarouselHasAPagePerPictureAndDotsUpToEight()
    {
        QFETCH(int, count);
        QFETCH(bool, pageRow);
        QFETCH(int, dots);
        QStringList kinds;
        for (int i = 0; i < count; ++i)
            kinds << "image";
        ForumMediaCarousel carousel(filesOf(kinds));
        carousel.resize(500, 300);
        carousel.show();
        // Widths and positions are measured below, and they are settled only once the window is
        // shown and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&carousel));
        QCOMPARE(carousel.pageViews().size(), count);
        QCOMPARE(carousel.pageRow() != nullptr, pageRow);
        QCOMPARE(carousel.dots() ? carousel.dots()->count() : 0, dots);
        for (int i = 0; i < count; ++i) {
            QVERIFY(carousel.pageViews()[i]->height() == ForumMediaCarousel::kHeight);
        }
        // The rest reads pageRow() and the second page, and a single preview has neither.
        if (!pageRow) return;
        // Pages are 78 % of the width: the next one shows at the edge.
        const int pageWidth = carousel.pageViews()[0]->width();
        // Rounds as the carousel must: a viewport 500 pixels wide gives pages of 390.
        QCOMPARE(pageWidth, qRound(carousel.pageRow()->viewport()->width() * ForumMediaCarousel::kPageFraction));
        // The position is taken relative to the viewport, so the sums below hold only while the
        // row is still scrolled to its start.
        const QPoint second = carousel.pageViews()[1]->mapTo(carousel.pageRow()->viewport(), QPoint(0, 0));
        QCOMPARE(second.x(), pageWidth + ForumMediaCarousel::kPageGap);
        QVERIFY(second.x() < carousel.pageRow()->viewport()->width());
    }

    void swipingMovesTheWideDot()
    {
        ForumMediaCarousel carousel(filesOf({"image", "image", "image"}));
        carousel.resize(500, 300);
        carousel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&carousel));
        QCOMPARE(carousel.dots()->current(), 0);
        // The current index is right at once, but the dot's width is polled because it may take a
        // moment to reach its full size.
        QTRY_COMPARE(carousel.dots()->dotWidth(0), double(ForumPageDots::kCurrentWidth));
        carousel.setCurrentPage(2);
        QCOMPARE(carousel.currentPage(), 2);
        QCOMPARE(carousel.dots()->current(), 2);
        QTRY_COMPARE(carousel.dots()->dotWidth(2), double(ForumPageDots::kCurrentWidth));
        QCOMPARE(carousel.dots()->dotWidth(0), double(ForumPageDots::kDotWidth));
        // A scroll of the row, as a drag leaves it, picks the nearest page.
        auto* bar = carousel.pageRow()->horizontalScrollBar();
        // The distance from the start of one page to the start of the next, gap included.
        const int stride = carousel.pageViews()[0]->width() + ForumMediaCarousel::kPageGap;
        // One and a third strides lie a third of a stride past page 1 and two thirds before page
        // 2, so page 1 is the nearest.
        bar->setValue(stride + stride / 3);
        QCOMPARE(carousel.currentPage(), 1);
        QCOMPARE(carousel.dots()->current(), 1);
    }

    void everyPageOpensTheViewerOnTheWholeSet()
    {
        const QList<FileAttachment> files = filesOf({"image", "image", "image", "image"});
        ForumMediaCarousel carousel(files);
        QCOMPARE(carousel.pageViews().size(), 4);
        // Pages and gallery are built from the same list, so a page and the gallery entry at its
        // index must stand for the same picture. Entry 2 is checked as it is neither the first nor
        // the last.
        const QList<LightboxImageItem> gallery = ForumMediaCarousel::galleryOf(files);
        QCOMPARE(gallery.size(), 4);
        // The path of a gallery item is the file's hash, not a path on disk.
        QCOMPARE(gallery[2].media.path, files[2].fileHash);
        QCOMPARE(gallery[2].media.fileHash, std::optional<QString>(files[2].fileHash));
        QCOMPARE(gallery[2].media.fileName, std::optional<QString>(files[2].fileName));
        QCOMPARE(gallery[2].media.width, files[2].width);
        QCOMPARE(gallery[2].media.blurhash, files[2].blurhash);
        QVERIFY(gallery[2].media.hasThumb);
        // The gallery carries no picture data, only what describes the file.
        QVERIFY(!gallery[2].bytes);
        for (int i = 0; i < 4; ++i)
            QVERIFY(carousel.pageViews()[i]->attachment().fileHash == files[i].fileHash);
    }

    void theRowOpenAndClosed()
    {
        QWidget window;
        window.resize(480, 700);
        auto* column = new QVBoxLayout(&window);
        // The window owns both rows through the parent argument, so they are not deleted here.
        // Three files start open, the five of the next row closed.
        auto* open = new ForumAttachmentsRow(filesOf({"image", "image", "pdf"}), &window);
        auto* closed = new ForumAttachmentsRow(filesOf({"image", "video", "image", "pdf", "?"}), &window);
        column->addWidget(open);
        column->addWidget(closed);
        // The stretch takes the spare height, so the rows are not pulled apart to fill the window.
        column->addStretch(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(open->expanded());
        QVERIFY(!closed->expanded());
        QVERIFY(open->carousel()->dots());
        ovtest::saveShot(window, QStringLiteral("forum_attachments_open_closed"));
        open->carousel()->setCurrentPage(1);
        // Gives the page change time to settle before the picture is taken.
        QTest::qWait(200);
        ovtest::saveShot(*open->carousel(), QStringLiteral("forum_media_carousel"));
    }

private:
    // Shared by all tests of the class, from initTestCase until cleanupTestCase resets it.
    std::unique_ptr<ApiTestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TestForumAttachmentsRow)
#include "tst_features_forum_attachments_row.moc"
