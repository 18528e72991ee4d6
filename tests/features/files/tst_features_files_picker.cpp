// The server file picker of the conversation's input bar: it lists the user's
// uploads from the in-process test server, filters them by name on the client
// as the user types, and answers the record exactly as the server listed it.
#include "support/chat_data_fixture.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "features/files/server_file_picker_sheet.h"
#include "features/files/server_file_row.h"
#include "session/auth_state.h"
#include "ui/elided_label.h"
#include "ui/sheet_scaffold.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

namespace {

QStringList fileNamesOf(const QList<OvJson>& records)
{
    QStringList names;
    for (const OvJson& record : records)
        names << jsonString(record, "file_name").value_or(QStringLiteral("<none>"));
    return names;
}

// Polls all widgets of the application for up to 5 s, because the sheet opens asynchronously after
// showServerFilePicker has been called. Returns null on timeout, so each caller checks the result
// before using it.
SheetScaffold* openPickerSheet()
{
    SheetScaffold* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* widget : QApplication::allWidgets()) {
                auto* sheet = qobject_cast<SheetScaffold*>(widget);
                // The name alone is not enough: a sheet that still exists but is closed or hidden
                // must not be taken for the one just opened.
                if (sheet && sheet->objectName() == u"serverFileSheet" && sheet->isOpen() && sheet->isVisible())
                    found = sheet;
            }
            return found != nullptr;
        },
        5000);
    return found;
}

} // namespace

class TestServerFilePicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void filter_data();
    void filter();
    void pickAnswersTheServersRecord();
    void searchingAsksNothingNew();
    void closingAnswersNothing();
    void signedOutListsNothing();

private:
    // Declared before the window: members are destroyed in reverse order, so the window goes first
    // here too, as in cleanup().
    std::unique_ptr<chatdata::Fixture> m_f;
    std::unique_ptr<QWidget> m_window;
};

void TestServerFilePicker::init()
{
    m_f = std::make_unique<chatdata::Fixture>();
    QVERIFY(m_f->start());
    m_window = std::make_unique<QWidget>();
    m_window->resize(720, 640);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestServerFilePicker::cleanup()
{
    // The window and the widgets in it go while the fixture they talk to still exists.
    m_window.reset();
    m_f.reset();
}

void TestServerFilePicker::filter_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("kept");
    const QStringList all{"Notes.TXT", "holiday.jpg", "<none>", "old notes.pdf"};
    QTest::newRow("empty") << QString() << all;
    QTest::newRow("spaces only") << QStringLiteral("   ") << all;
    // The search is trimmed and compared without case: " NOTES " keeps "Notes.TXT" and "old
    // notes.pdf", in the order they were listed.
    QTest::newRow("case in both") << QStringLiteral(" NOTES ") << QStringList{"Notes.TXT", "old notes.pdf"};
    QTest::newRow("middle of a name") << QStringLiteral("liday") << QStringList{"holiday.jpg"};
    QTest::newRow("nameless never matches") << QStringLiteral("none") << QStringList{};
    QTest::newRow("no match") << QStringLiteral("zzz") << QStringList{};
}

void TestServerFilePicker::filter()
{
    QFETCH(QString, search);
    QFETCH(QStringList, kept);
    const QList<OvJson> files{OvJson::parse(R"({"hash": "a", "file_name": "Notes.TXT"})"),
                              OvJson::parse(R"({"hash": "b", "file_name": "holiday.jpg"})"),
                              OvJson::parse(R"({"hash": "c"})"),
                              OvJson::parse(R"({"hash": "d", "file_name": "old notes.pdf"})")};
    QCOMPARE(fileNamesOf(ServerFilePickerSheet::filter(files, search)), kept);
}

void TestServerFilePicker::pickAnswersTheServersRecord()
{
    // The reference answer: the same user's files asked for directly, so that count, order and
    // contents of the sheet can be compared with it.
    const QList<OvJson> listed = QCoro::waitFor(
        OvApiClient::instance().admin().getUserFiles(m_f->uid(), AuthState::instance().password().value_or(QString())));
    // The test picks the entry at index 1, which needs two files.
    QVERIFY(listed.size() >= 2);

    std::optional<OvJson> chosen;
    // Kept apart from chosen, since an empty chosen could mean either "not answered yet" or
    // "answered with nothing".
    bool finished = false;
    // The closure must stay alive in a named local until the coroutine ends: a coroutine lambda
    // reaches its captures through the closure object and does not copy them into its own frame.
    auto pick = [&]() -> QCoro::Task<> {
        chosen = co_await showServerFilePicker(m_window.get());
        finished = true;
    };
    QCoro::Task<> running = pick();
    SheetScaffold* sheet = openPickerSheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->title(), QStringLiteral("Pick from Server"));
    auto* picker = sheet->findChild<ServerFilePickerSheet*>();
    QVERIFY(picker);
    QTRY_VERIFY(!picker->isLoading());
    QCOMPARE(picker->list()->count(), listed.size());
    // Index 1 is the second row. A picker that answered the top record whatever was clicked would
    // fail here.
    auto* first = qobject_cast<ServerFileRow*>(picker->list()->itemWidget(picker->list()->item(1)));
    QVERIFY(first);
    QCOMPARE(first->titleLabel()->text(), jsonString(listed.at(1), "file_name").value_or(QString()));
    // The picker's rows leave out the reference count.
    QVERIFY(!first->subtitleLabel()->text().contains(QStringLiteral("Ref:")));

    // visualItemRect gives viewport coordinates, so the click below goes to the viewport and not
    // to the list itself.
    const QRect target = picker->list()->visualItemRect(picker->list()->item(1));
    QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {}, target.center());
    QTRY_VERIFY(finished);
    QVERIFY(chosen);
    // Every key the server sent, not only the ones the row shows.
    QVERIFY(*chosen == listed.at(1));
    QVERIFY(chosen->contains("mime_type"));
}

void TestServerFilePicker::searchingAsksNothingNew()
{
    QCoro::Task<std::optional<OvJson>> running = showServerFilePicker(m_window.get());
    SheetScaffold* sheet = openPickerSheet();
    QVERIFY(sheet);
    auto* picker = sheet->findChild<ServerFilePickerSheet*>();
    QTRY_VERIFY(!picker->isLoading());
    const int all = picker->list()->count();
    // Counted only after loading has ended. Taken earlier, the sheet's own first request could be
    // mistaken for one caused by searching.
    const int asked = m_f->server().requestCount(QStringLiteral("/file/get_user_files"));
    // The count is compared right after the last key without waiting, so filtering has to happen
    // within the text change itself.
    QTest::keyClicks(picker->searchField(), QStringLiteral("HOLIDAY"));
    QCOMPARE(picker->list()->count(), 1);
    picker->searchField()->setText(QStringLiteral("no such file"));
    QVERIFY(picker->emptyLabel()->isVisible());
    QCOMPARE(picker->emptyLabel()->text(), QStringLiteral("No matching files"));
    // Blank text counts as no search, so the full list returns from the records already held.
    picker->searchField()->setText(QStringLiteral("  "));
    QCOMPARE(picker->list()->count(), all);
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/file/get_user_files")), asked);
    sheet->closeButton()->click();
    // The task must end before the test does, and the event loop has to run for that.
    QTRY_VERIFY(running.isReady());
}

void TestServerFilePicker::closingAnswersNothing()
{
    QCoro::Task<std::optional<OvJson>> running = showServerFilePicker(m_window.get());
    SheetScaffold* sheet = openPickerSheet();
    QVERIFY(sheet);
    // Closed at once, while the list may still be on its way.
    sheet->closeButton()->click();
    // Runs the event loop until the picker has answered; closing yields an empty optional, not an
    // empty record.
    const std::optional<OvJson> chosen = QCoro::waitFor(std::move(running));
    QVERIFY(!chosen);
}

void TestServerFilePicker::signedOutListsNothing()
{
    // Must come before the sheet opens, so that the picker finds no account when it starts to
    // load.
    AuthState::instance().resetForTests();
    const int asked = m_f->server().requestCount(QStringLiteral("/file/get_user_files"));
    QCoro::Task<std::optional<OvJson>> running = showServerFilePicker(m_window.get());
    SheetScaffold* sheet = openPickerSheet();
    QVERIFY(sheet);
    auto* picker = sheet->findChild<ServerFilePickerSheet*>();
    // Loading has to end even though no request is made; otherwise the sheet would stay busy for
    // good.
    QTRY_VERIFY(!picker->isLoading());
    QCOMPARE(picker->list()->count(), 0);
    QCOMPARE(picker->emptyLabel()->text(), QStringLiteral("No uploaded files yet"));
    // An empty list alone could also come from the server; the unchanged count shows that it was
    // not asked.
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/file/get_user_files")), asked);
    sheet->closeButton()->click();
    QTRY_VERIFY(running.isReady());
}

ORVANE_TEST_MAIN(TestServerFilePicker)
#include "tst_features_files_picker.moc"
