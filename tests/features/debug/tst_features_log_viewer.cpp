// The log viewer over the program's log history: records written through a
// logging category, the level and text filters, following new records (also
// from another thread), clearing, and the theme's colours.
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "base/app_log.h"
#include "features/debug/log_viewer_screen.h"
#include "support/screenshot.h"
#include "ui/kit_style.h"
#include "ui/ov_search_field.h"
#include "ui/page_title_bar.h"
#include "ui/text_controller.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <thread>

// Two categories let the tests tell a match in the message from a match in the category name. The
// second name is what the "text in the category" row searches for, in lower case.
Q_LOGGING_CATEGORY(lcLogViewerProbe, "LogViewerProbe")
Q_LOGGING_CATEGORY(lcLogViewerOther, "LogViewerOther")

Q_DECLARE_METATYPE(std::optional<QtMsgType>)

namespace {

// Keeps the order of shownRecords(), so comparing the result checks both which records pass and
// how they are sorted.
QStringList shownMessages(const LogViewerScreen* viewer)
{
    QStringList messages;
    for (const AppLogRecord& record : viewer->shownRecords())
        messages << record.message;
    return messages;
}

} // namespace

// The log history belongs to the whole program and not to a viewer. init() therefore empties it
// before each test and data row, and each test writes its own records before or after opening the
// page.
class TestLogViewer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Done once, ahead of the first test, so that what the tests log ends up in the history.
        AppLog::install();
        // A disabled category drops a qCDebug() record before it is written. Debug output is
        // switched on by name here, so the counts of 5 and 300 do not depend on the default rules
        // of the machine.
        QLoggingCategory::setFilterRules(QStringLiteral("LogViewerProbe.debug=true\nLogViewerOther.debug=true"));
    }

    void init()
    {
        AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
        // Records of the previous test or row would otherwise be added to the exact lists and
        // counts expected below.
        AppLog::clearHistory();
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    // Every record with its time, level and category, oldest first; the title names the page.
    void listsTheHistory()
    {
        // The sample is written before the page opens, so this covers reading an existing history
        // and not following a growing one.
        writeSample();
        LogViewerScreen* viewer = LogViewerScreen::open(m_window.get());
        QVERIFY(viewer);
        QCOMPARE(viewer->findChild<PageTitleBar*>()->titleLabel()->text(), QStringLiteral("Debug Logs"));
        const QList<AppLogRecord> shown = viewer->shownRecords();
        QCOMPARE(shownMessages(viewer), (QStringList{"probe debug", "probe info", "other warning alpha",
                                                     "probe critical alpha", "other debug"}));
        QCOMPARE(shown.at(1).level, QtInfoMsg);
        QCOMPARE(shown.at(2).level, QtWarningMsg);
        QCOMPARE(shown.at(3).level, QtCriticalMsg);
        QCOMPARE(shown.at(0).category, QStringLiteral("LogViewerProbe"));
        QCOMPARE(shown.at(2).category, QStringLiteral("LogViewerOther"));
        QVERIFY(shown.at(0).time.isValid());
        // The model behind the list is checked too, since shownRecords() alone does not prove that
        // the view has a row for each record.
        QCOMPARE(viewer->listView()->model()->rowCount(), 5);
        QCOMPARE(viewer->countLabel()->text(), QStringLiteral("5 of 5 entries"));
        QVERIFY(!viewer->placeholder()->isVisible());
    }

    void filters_data()
    {
        // A column of this type works because of the Q_DECLARE_METATYPE above.
        QTest::addColumn<std::optional<QtMsgType>>("level");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // An empty optional means no level filter, which differs from filtering for any one level.
        const auto none = std::optional<QtMsgType>();
        QTest::newRow("everything") << none << ""
                                    << QStringList{"probe debug", "probe info", "other warning alpha",
                                                   "probe critical alpha", "other debug"};
        // The level is matched exactly and is not a minimum: "debug" gives the two debug records
        // and leaves out info, warning and error.
        QTest::newRow("debug") << std::optional(QtDebugMsg) << "" << QStringList{"probe debug", "other debug"};
        QTest::newRow("info") << std::optional(QtInfoMsg) << "" << QStringList{"probe info"};
        QTest::newRow("warning") << std::optional(QtWarningMsg) << "" << QStringList{"other warning alpha"};
        QTest::newRow("error") << std::optional(QtCriticalMsg) << "" << QStringList{"probe critical alpha"};
        QTest::newRow("text, any case") << none << "ALPHA"
                                        << QStringList{"other warning alpha", "probe critical alpha"};
        // No message contains this word, so both hits must come from the category name, whatever
        // its case.
        QTest::newRow("text in the category")
            << none << "logviewerother" << QStringList{"other warning alpha", "other debug"};
        // Both filters have to pass. "other" fits "other warning alpha" and "other debug", and the
        // debug level then leaves the second.
        QTest::newRow("text and level") << std::optional(QtDebugMsg) << "other" << QStringList{"other debug"};
        // Blank text counts as no filter. Taken literally, three spaces in a row would match none
        // of the messages.
        QTest::newRow("blank text") << none << "   "
                                    << QStringList{"probe debug", "probe info", "other warning alpha",
                                                   "probe critical alpha", "other debug"};
        // The one info record is "probe info", which lacks "alpha", so the result is empty and the
        // placeholder has to appear.
        QTest::newRow("nothing matches") << std::optional(QtInfoMsg) << "alpha" << QStringList{};
    }

    void filters()
    {
        QFETCH(std::optional<QtMsgType>, level);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        writeSample();
        LogViewerScreen* viewer = LogViewerScreen::open(m_window.get());
        viewer->setLevelFilter(level);
        QCOMPARE(viewer->levelFilter(), level);
        QLineEdit* edit = viewer->searchField()->lineEdit();
        edit->setFocus();
        // Typed key by key as a user would. The result is compared straight afterwards, so the
        // filter must be applied with the typing and not after a delay.
        QTest::keyClicks(edit, text);
        QCOMPARE(shownMessages(viewer), expected);
        QCOMPARE(viewer->placeholder()->isVisible(), expected.isEmpty());
        if (expected.isEmpty())
            QCOMPARE(viewer->placeholder()->text(), QStringLiteral("No log entries match the filter"));
        // Lifting the filters brings every record back.
        viewer->setLevelFilter(std::nullopt);
        // With empty text there is nothing to clear, so the button is left alone. The row of three
        // spaces does go through it.
        if (!text.isEmpty()) viewer->searchField()->clearButton()->click();
        // writeSample() writes 5 records; a filter must hide records and never drop them.
        QCOMPARE(viewer->shownRecords().size(), 5);
    }

    // Records written while the page is open appear at the end; the list stays at its end.
    void followsNewRecords()
    {
        // Sixty rows, "filler 0" to "filler 59", are meant to overflow the 700 pixel window, as a
        // list without a scroll range could not show that it follows its end. The next record gets
        // index 60.
        for (int i = 0; i < 60; ++i)
            qCInfo(lcLogViewerProbe).noquote() << QStringLiteral("filler %1").arg(i);
        LogViewerScreen* viewer = LogViewerScreen::open(m_window.get());
        QScrollBar* bar = viewer->listView()->verticalScrollBar();
        // The range is known only after the list has been laid out, hence the retry.
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());

        qCWarning(lcLogViewerOther) << "arrived later";
        // value() returns an empty string while the record has not arrived, so the retry can go on
        // where at() would stop the program.
        QTRY_COMPARE(shownMessages(viewer).value(60), QStringLiteral("arrived later"));
        QTRY_COMPARE(bar->value(), bar->maximum());

        // Scrolled up, the list stays where it is while records come.
        bar->setValue(0);
        qCInfo(lcLogViewerProbe) << "while reading";
        QTRY_COMPARE(shownMessages(viewer).value(61), QStringLiteral("while reading"));
        // Checked once the new record is in the list, the moment at which a list that follows
        // blindly would have jumped down.
        QCOMPARE(bar->value(), 0);
        // The list goes back to its end first, because it follows new records only from there.
        bar->setValue(bar->maximum());

        // A filtered list follows too, with what passes the filter.
        viewer->setLevelFilter(QtWarningMsg);
        qCInfo(lcLogViewerProbe) << "not a warning";
        qCWarning(lcLogViewerProbe) << "second warning";
        QTRY_COMPARE(shownMessages(viewer), (QStringList{"arrived later", "second warning"}));
        QCOMPARE(bar->value(), bar->maximum());
    }

    // Another thread's records are taken in as well.
    void followsOtherThreads()
    {
        LogViewerScreen* viewer = LogViewerScreen::open(m_window.get());
        QVERIFY(viewer->shownRecords().isEmpty());
        // An empty history has its own text, different from the one shown when a filter hides
        // everything.
        QCOMPARE(viewer->placeholder()->text(), QStringLiteral("No log entries yet"));
        std::thread writer([] {
            for (int i = 0; i < 300; ++i)
                qCDebug(lcLogViewerProbe).noquote() << QStringLiteral("worker %1").arg(i);
        });
        // The main thread is blocked here while the worker logs. The viewer must not make the
        // writing thread wait for the main thread, or neither would go on. The records are taken
        // in afterwards, while the retry below runs the event loop.
        writer.join();
        QTRY_COMPARE(viewer->shownRecords().size(), 300);
        // The numbers run from 0 to 299, so the last one in last place shows that the worker's
        // order was kept.
        QCOMPARE(viewer->shownRecords().last().message, QStringLiteral("worker 299"));
    }

    void clearEmptiesTheHistory()
    {
        writeSample();
        LogViewerScreen* viewer = LogViewerScreen::open(m_window.get());
        // One click empties the page and the shared history. Both are checked without a retry, so
        // it must be done when click() returns.
        viewer->clearButton()->click();
        QVERIFY(viewer->shownRecords().isEmpty());
        QVERIFY(AppLog::history().isEmpty());
        QVERIFY(viewer->placeholder()->isVisible());
        QCOMPARE(viewer->placeholder()->text(), QStringLiteral("No log entries yet"));
        // Clearing must not cut the page off from the log: the next record appears as the first of
        // a new list.
        qCInfo(lcLogViewerProbe) << "after clearing";
        QTRY_COMPARE(shownMessages(viewer), QStringList{"after clearing"});
    }

    // Background in the surface colour, cards in the highest surface container colour, back closes the page.
    void themeColoursAndBack()
    {
        writeSample();
        QPointer<LogViewerScreen> viewer = LogViewerScreen::open(m_window.get());
        QListView* list = viewer->listView();
        // Until the list is laid out the row has no height, and the sample points below would be
        // meaningless.
        QTRY_VERIFY(list->visualRect(list->model()->index(0, 0)).height() > 0);
        // The viewport is grabbed, not the whole list, because visualRect() gives viewport
        // coordinates.
        const QImage image = list->viewport()->grab().toImage();
        const QRect first = list->visualRect(list->model()->index(0, 0));
        const qreal ratio = image.devicePixelRatio();
        // The image holds device pixels while the points are logical ones. With a ratio of 2, the
        // point (2, 30) is read at (4, 60).
        auto pixel = [&image, ratio](QPoint at) { return image.pixelColor((QPointF(at) * ratio).toPoint()); };
        // Two pixels from the left edge is still beside the card, where the page background shows.
        QCOMPARE(pixel(QPoint(2, first.center().y())).rgb(), KitStyle::color(viewer, KitRole::surface).rgb());
        // Sixteen pixels into the row lies inside the card, at half the height of the row.
        QCOMPARE(pixel(QPoint(first.left() + 16, first.center().y())).rgb(),
                 KitStyle::color(viewer, KitRole::surfaceContainerHighest).rgb());

        ovtest::saveShot(*m_window, QStringLiteral("log-viewer"));

        viewer->findChild<QToolButton*>(QStringLiteral("logViewerBack"))->click();
        QTRY_VERIFY(!viewer);
    }

private:
    // The filter rows, the "5 of 5 entries" text and the check on lifted filters all rely on these
    // five records, their order and their levels. A change here has to be carried over to them.
    static void writeSample()
    {
        qCDebug(lcLogViewerProbe) << "probe debug";
        qCInfo(lcLogViewerProbe) << "probe info";
        qCWarning(lcLogViewerOther) << "other warning alpha";
        qCCritical(lcLogViewerProbe) << "probe critical alpha";
        qCDebug(lcLogViewerOther) << "other debug";
    }

    // The viewer is a child of this window, so resetting it also removes a viewer that a test left
    // open, before the next test logs anything.
    std::unique_ptr<QWidget> m_window;
};

ORVANE_TEST_MAIN(TestLogViewer)
#include "tst_features_log_viewer.moc"
