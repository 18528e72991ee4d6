// The update flow on real widgets against a local update host: one prompt at a
// time, the prompt's message and changelog, Later and a tap outside, the
// download under a progress dialog that cannot be dismissed, the failure
// dialog (the program stays up), the start of a verified update and the end
// of the program only after it started, and the answer of a manual check.
#include "support/test_registry.h"

#include "features/updates/app_update_flow.h"
#include "features/updates/app_update_service.h"
#include "features/updates/changelog_view.h"
#include "support/link_dialogs.h"
#include "test_server.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/orvane_snackbar_service.h"
#include "update_signing_kit.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using linktest::buttonOf;
using linktest::shownAlert;
using ovtest::TestServer;

// The path the service is expected to ask for when 1.4.0 is accepted; the tests both serve it and
// count its requests.
const QString kRelease = QStringLiteral("/releases/1.4.0/linux-x86_64-setup.run");

// Gives an empty string for a missing dialog or title, so callers can compare without checking for
// null first.
QString alertTitle(OrvaneAlertDialog* dialog)
{
    return dialog && dialog->titleLabel() ? dialog->titleLabel()->text() : QString();
}

QString promptMessage(OrvaneAlertDialog* dialog)
{
    auto* label = dialog ? dialog->findChild<QLabel*>(QStringLiteral("updatePromptMessage")) : nullptr;
    return label ? label->text() : QString();
}

// Heading and view must both be there. Unlike the helpers above, this one needs a dialog that is
// not null.
bool hasChangelogSection(OrvaneAlertDialog* dialog)
{
    return dialog->findChild<QLabel*>(QStringLiteral("updatePromptChangelogHeading")) &&
           dialog->findChild<ChangelogView*>();
}

// Searches all widgets of the application and skips hidden ones, so a card that exists but isn't
// shown counts as gone. Returns null when there is none; tests call it afresh because the card can
// be deleted between two checks.
QWidget* progressCard()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() == u"updateProgressDialog" && widget->isVisible()) return widget;
    }
    return nullptr;
}

// Accepts null and returns false, so the result of waitForAlert() can be passed straight in and a
// missing dialog fails the caller's check.
bool clickButton(OrvaneAlertDialog* dialog, const QString& label)
{
    QAbstractButton* button = dialog ? buttonOf(dialog, label) : nullptr;
    if (!button) return false;
    button->click();
    return true;
}

int releaseRequests(const TestServer& server)
{
    return server.requestCount(kRelease);
}

} // namespace

// Drives the one shared flow and service of the process. Each test gets its own server and window
// from init(), while the exit call is replaced by a recorder, so the flow can reach its end
// without ending the test run.
class TestUpdateFlow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestServer> server;
    std::unique_ptr<QWidget> window;
    // Made once in initTestCase() and used by every test: the public half goes into the endpoints,
    // the private half signs what the server offers.
    updatetest::SigningKey key;
    UpdateEndpoints savedEndpoints;
    // The exit codes the flow asked for, in order; empty means it never tried to end the program.
    QList<int> exits;
    QTemporaryDir scratch;

    AppUpdateFlow& flow() { return AppUpdateFlow::instance(); }

    // Runs the event loop for up to 5 s until an alert with this very title is shown. On a timeout
    // found may still point to an alert with another title, so the result depends on shown and is
    // null then.
    OrvaneAlertDialog* waitForAlert(const QString& title)
    {
        OrvaneAlertDialog* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                found = shownAlert();
                return found && alertTitle(found) == title;
            },
            5000);
        return shown ? found : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
        QVERIFY(key.generate());
        QVERIFY(scratch.isValid());
        // Taken before the first init() puts test endpoints in place, so cleanupTestCase() can
        // bring back the real ones.
        savedEndpoints = AppUpdateService::instance().endpoints();
    }

    void init()
    {
        server = std::make_unique<TestServer>();
        QVERIFY(server->start());
        // Set again for each test because the server is new each time and its address may have
        // changed.
        AppUpdateService::instance().setEndpoints(updatetest::localEndpoints(*server, key.publicPem));
        // Fixes the running version at 1.3.9 whatever this test program's own version is, so 1.4.0
        // counts as newer.
        AppUpdateService::instance().setVersionReaderForTests(
            [] { return std::optional<QString>(QStringLiteral("1.3.9")); });
        exits.clear();
        flow().setExitProcess([this](int code) { exits.append(code); });
        // The service outlives each test; without the reset presentResult() could read a message
        // left by an earlier row.
        OrvaneSnackbarService::instance().resetForTests();
        window = std::make_unique<QWidget>();
        window->resize(900, 800);
        window->show();
        // The tests send mouse and key events, so the window has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // The order matters: deleting the window takes down dialogs that a failed test left open,
        // the flow then has to finish its prompt, and only after that does the server go away.
        window.reset();
        QTest::qWait(0);
        QTRY_VERIFY(!flow().isPrompting());
        server.reset();
        AppUpdateService::instance().setVersionReaderForTests({});
    }

    void cleanupTestCase()
    {
        AppUpdateService::instance().setEndpoints(savedEndpoints);
        // The recorder set in init() captures this object, so it must not stay in the flow once
        // the object is gone.
        flow().setExitProcess({});
    }

    // ---------------------------------------------------------------- the prompt

    void onePromptAtATime()
    {
        QCoro::Task<void> first = flow().promptIfNeeded(window.get(), QStringLiteral("- Fixed sync"),
                                                        QStringLiteral("1.3.9"), QStringLiteral("1.4.0"));
        OrvaneAlertDialog* prompt = waitForAlert(QStringLiteral("New version available"));
        QVERIFY(prompt);
        QCOMPARE(promptMessage(prompt), QStringLiteral("Current version: 1.3.9\nLatest version: 1.4.0\nUpdate now?"));
        QVERIFY(hasChangelogSection(prompt));
        QVERIFY(buttonOf(prompt, QStringLiteral("Later")));
        QVERIFY(buttonOf(prompt, QStringLiteral("Update now")));
        QVERIFY(flow().isPrompting());

        // A second caller (a manual check, say) returns at once and shows nothing more.
        QCoro::Task<void> second = flow().promptIfNeeded(window.get(), QStringLiteral("other"), QStringLiteral("1.3.9"),
                                                         QStringLiteral("1.5.0"));
        // Ready without any turn of the event loop: the second call ended inside the call itself
        // rather than waiting for the first prompt.
        QVERIFY(second.isReady());
        QCOMPARE(window->findChildren<OrvaneAlertDialog*>().size(), 1);

        QVERIFY(clickButton(prompt, QStringLiteral("Later")));
        QTRY_VERIFY(first.isReady());
        QVERIFY(!flow().isPrompting());
        // Later must not have touched the release file at all.
        QCOMPARE(releaseRequests(*server), 0);
    }

    void tapOutsideCountsAsLater()
    {
        QCoro::Task<void> prompt = flow().promptIfNeeded(window.get(), QStringLiteral("notes"), QStringLiteral("1.3.9"),
                                                         QStringLiteral("1.4.0"));
        QVERIFY(waitForAlert(QStringLiteral("New version available")));
        auto* overlay = window->findChild<OrvaneDialogOverlay*>();
        QVERIFY(overlay);
        // Clicks near the bottom left corner, away from the dialog: on an overlay 800 pixels high
        // the point is (4, 796).
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(4, overlay->height() - 4));
        QTRY_VERIFY(prompt.isReady());
        QVERIFY(!flow().isPrompting());
        QCOMPARE(releaseRequests(*server), 0);
        QVERIFY(exits.isEmpty());
    }

    void whatThePromptOffers_data()
    {
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("latest");  // empty: absent
        QTest::addColumn<QString>("offered"); // empty: no prompt at all

        QTest::newRow("nothing newer named") << false << QString() << QString();
        QTest::newRow("forced without a latest version offers the running one")
            << true << QString() << QStringLiteral("1.3.9");
        QTest::newRow("forced with a latest version") << true << QStringLiteral("1.4.0") << QStringLiteral("1.4.0");
    }

    void whatThePromptOffers()
    {
        QFETCH(bool, force);
        QFETCH(QString, latest);
        QFETCH(QString, offered);
        // A table column of QString can't hold "absent", so an empty string stands for it and
        // becomes nullopt here.
        const std::optional<QString> latestVersion = latest.isEmpty() ? std::nullopt : std::optional<QString>(latest);
        QCoro::Task<void> prompt =
            flow().promptIfNeeded(window.get(), QStringLiteral("notes"), QStringLiteral("1.3.9"), latestVersion, force);
        if (offered.isEmpty()) {
            // With nothing to offer the task is already finished when the call returns; the short
            // wait below catches a dialog that would come up late.
            QVERIFY(prompt.isReady());
            QVERIFY(!flow().isPrompting());
            QTest::qWait(50);
            QVERIFY(!shownAlert());
            return;
        }
        OrvaneAlertDialog* dialog = waitForAlert(QStringLiteral("New version available"));
        QVERIFY(dialog);
        // The line break closes the match, so an offered 1.3.9 would not pass for a message that
        // names 1.3.91.
        QVERIFY(promptMessage(dialog).contains(QStringLiteral("Latest version: ") + offered + u'\n'));
        QVERIFY(clickButton(dialog, QStringLiteral("Later")));
        QTRY_VERIFY(prompt.isReady());
    }

    void emptyChangelogIsFetched_data()
    {
        QTest::addColumn<int>("logStatus");
        QTest::addColumn<bool>("section");

        QTest::newRow("full changelog served") << 200 << true;
        QTest::newRow("full changelog missing") << 404 << false;
        QTest::newRow("full changelog empty") << 200 << false;
    }

    // Passes a changelog of blanks only, which must count as empty and make the flow ask the host
    // for the full one. The section appears only if that answer has real text.
    void emptyChangelogIsFetched()
    {
        QFETCH(int, logStatus);
        QFETCH(bool, section);
        // Both rows without a section get a body of blanks, so the 404 row and the 200 row differ
        // in status alone.
        updatetest::serveText(*server, QStringLiteral("/updates/ovx/log"), logStatus,
                              section ? QByteArray("## 1.4.0\n- Everything") : QByteArray(" \n "));
        QCoro::Task<void> prompt = flow().promptIfNeeded(window.get(), QStringLiteral(" \n "), QStringLiteral("1.3.9"),
                                                         QStringLiteral("1.4.0"));
        OrvaneAlertDialog* dialog = waitForAlert(QStringLiteral("New version available"));
        QVERIFY(dialog);
        // The dialog is already up here, so the one fetch was made before it was shown.
        QCOMPARE(server->requestCount(QStringLiteral("/updates/ovx/log")), 1);
        QCOMPARE(hasChangelogSection(dialog), section);
        QVERIFY(clickButton(dialog, QStringLiteral("Later")));
        QTRY_VERIFY(prompt.isReady());
    }

    void emptyVersionUpdatesNothing()
    {
        // Replaces the reader from init() with one that knows no version; with no versions passed
        // either, only force brings the prompt up.
        AppUpdateService::instance().setVersionReaderForTests([] { return std::optional<QString>(); });
        QCoro::Task<void> prompt =
            flow().promptIfNeeded(window.get(), QStringLiteral("notes"), std::nullopt, std::nullopt, true);
        OrvaneAlertDialog* dialog = waitForAlert(QStringLiteral("New version available"));
        QVERIFY(dialog);
        QCOMPARE(promptMessage(dialog), QStringLiteral("Current version: \nLatest version: \nUpdate now?"));
        QVERIFY(clickButton(dialog, QStringLiteral("Update now")));
        QTRY_VERIFY(prompt.isReady());
        QVERIFY(!progressCard());
        // Accepting an empty version must send no request of any kind, not just none for a release
        // file.
        QCOMPARE(server->requests().size(), 0);
        QVERIFY(exits.isEmpty());
        QVERIFY(!flow().isPrompting());
    }

    // ---------------------------------------------------------------- download and start

    void failedUpdateKeepsTheProgramUp_data()
    {
        QTest::addColumn<QString>("fault");

        QTest::newRow("not found") << QStringLiteral("404");
        QTest::newRow("bad signature") << QStringLiteral("bad signature");
        QTest::newRow("verified but cannot start") << QStringLiteral("cannot start");
    }

    void failedUpdateKeepsTheProgramUp()
    {
        QFETCH(QString, fault);
        // A program whose interpreter does not exist: it verifies but cannot start.
        const QByteArray body("#!/nonexistent/orvane-interpreter\nexit 0\n");
        QByteArray signature = key.sign(body);
        // The middle byte gets one bit flipped, so the length stays right and only the check of
        // the content can fail.
        if (fault == u"bad signature")
            signature[signature.size() / 2] = char(signature.at(signature.size() / 2) ^ 0x20);
        // In the 404 row nothing is put under the path, so the request finds no file.
        if (fault != u"404") updatetest::serveFile(*server, kRelease, body, signature);
        // Slow enough to try dismissing the progress dialog.
        TestServer::Fault slow;
        // Holds the answer back for 600 ms, so the progress card stays up while the test tries to
        // close it.
        slow.delayMs = 600;
        server->injectFault(kRelease, slow);

        QCoro::Task<void> prompt = flow().promptIfNeeded(window.get(), QStringLiteral("notes"), QStringLiteral("1.3.9"),
                                                         QStringLiteral("1.4.0"));
        QVERIFY(clickButton(waitForAlert(QStringLiteral("New version available")), QStringLiteral("Update now")));
        QTRY_VERIFY(progressCard());
        // The card sits directly in its overlay; the cast gives null if that ever changes, and the
        // next check stops the test.
        auto* overlay = qobject_cast<OrvaneDialogOverlay*>(progressCard()->parentWidget());
        QVERIFY(overlay);
        QTest::keyClick(overlay, Qt::Key_Escape);
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(4, overlay->height() - 4));
        // The overlay reports Back as handled, yet the card must still be there afterwards.
        QVERIFY(overlay->popWith(QVariant())); // Back
        // Gives a closing card time to vanish, so that a dismissal which takes effect late is
        // noticed too.
        QTest::qWait(250);
        QVERIFY(progressCard());
        QCOMPARE(progressCard()->findChild<QLabel*>()->text(), QStringLiteral("Downloading update..."));

        OrvaneAlertDialog* failure = waitForAlert(QStringLiteral("Download failed"));
        QVERIFY(failure);
        QCOMPARE(failure->messageLabel()->text(),
                 QStringLiteral("Update download failed. Please check your network and try again."));
        QTRY_VERIFY(!progressCard());
        // The flow counts as prompting until the failure dialog is answered, so no second prompt
        // can come up beside it.
        QVERIFY(flow().isPrompting());
        QVERIFY(clickButton(failure, QStringLiteral("OK")));
        QTRY_VERIFY(prompt.isReady());
        QVERIFY(!flow().isPrompting());
        QVERIFY(exits.isEmpty());
        // All three faults cost one request: the flow leaves another try to the user.
        QCOMPARE(releaseRequests(*server), 1);
    }

    void verifiedUpdateStartsThenTheProgramEnds()
    {
        const QString marker = scratch.filePath(QStringLiteral("started"));
        // Set in this process because the update is started from here and inherits its
        // environment.
        qputenv("ORVANE_TEST_UPDATE_MARKER", marker.toUtf8());
        const QByteArray script("#!/bin/sh\necho started > \"$ORVANE_TEST_UPDATE_MARKER\"\n");
        updatetest::serveFile(*server, kRelease, script, key.sign(script));
        QCoro::Task<void> prompt = flow().promptIfNeeded(window.get(), QStringLiteral("notes"), QStringLiteral("1.3.9"),
                                                         QStringLiteral("1.4.0"));
        QVERIFY(clickButton(waitForAlert(QStringLiteral("New version available")), QStringLiteral("Update now")));
        // Compares the whole list, so a second exit request or another code fails as well.
        QTRY_COMPARE(exits, QList<int>{0});
        QTRY_VERIFY(QFile::exists(marker));
        // The recorder returns, unlike a real exit, so the flow runs on and has to finish its task
        // and take the card down.
        QTRY_VERIFY(prompt.isReady());
        QTRY_VERIFY(!progressCard());
        qunsetenv("ORVANE_TEST_UPDATE_MARKER");
    }

    // ---------------------------------------------------------------- manual and forced checks

    void presentResult_data()
    {
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("hasSource");
        QTest::addColumn<QString>("snackbar");

        QTest::newRow("nothing newer") << false << true << QStringLiteral("Up to date");
        QTest::newRow("feed not read") << true << true << QStringLiteral("Could not reach the update server");
        QTest::newRow("no update host in this build")
            << true << false << QStringLiteral("This build has no update source");
    }

    void presentResult()
    {
        QFETCH(bool, error);
        QFETCH(bool, hasSource);
        QFETCH(QString, snackbar);
        if (!hasSource) {
            // Changes a copy and clears only the host; init() sets full endpoints again before the
            // next row.
            UpdateEndpoints none = AppUpdateService::instance().endpoints();
            none.updateHost.clear();
            AppUpdateService::instance().setEndpoints(none);
        }
        VersionCheckResult result;
        result.currentVersion = QStringLiteral("1.3.9");
        // The latest version equals the running one for "Up to date", while a feed that could not
        // be read leaves it absent and sets an error text.
        result.latestVersion = error ? std::nullopt : std::optional<QString>(QStringLiteral("1.3.9"));
        if (error) result.error = QStringLiteral("Latest version unavailable");
        // Waits for the task while the event loop runs; it can finish without a click because
        // these results show a snackbar and no dialog.
        QCoro::waitFor(flow().presentResult(window.get(), result));
        QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()), snackbar);
        QVERIFY(!shownAlert());
    }

    void manualCheckFindingAnUpdatePrompts()
    {
        // One line carries the version and its notes. The full changelog isn't served here, so the
        // section checked below has to come from this text.
        updatetest::serveText(*server, QStringLiteral("/updates/ovx/latest"), 200, "1.4.0 - Faster start");
        const std::optional<VersionCheckResult> result = QCoro::waitFor(flow().checkQuietly());
        QVERIFY(result && result->updateAvailable);
        QCoro::Task<void> shown = flow().presentResult(window.get(), *result);
        OrvaneAlertDialog* dialog = waitForAlert(QStringLiteral("New version available"));
        QVERIFY(dialog);
        QVERIFY(hasChangelogSection(dialog));
        QVERIFY(clickButton(dialog, QStringLiteral("Later")));
        QTRY_VERIFY(shown.isReady());
    }

    // No feed is served, so the latest version is unknown and the flow falls back to the 1.3.9
    // given by the reader from init(), which then appears on both lines of the message.
    void forcedFlowWithoutFeedOffersTheRunningVersion()
    {
        QCoro::Task<void> forced = flow().forceUpdateFlow(window.get());
        OrvaneAlertDialog* dialog = waitForAlert(QStringLiteral("New version available"));
        QVERIFY(dialog);
        QCOMPARE(promptMessage(dialog), QStringLiteral("Current version: 1.3.9\nLatest version: 1.3.9\nUpdate now?"));
        QVERIFY(clickButton(dialog, QStringLiteral("Later")));
        QTRY_VERIFY(forced.isReady());
    }
};

ORVANE_TEST_MAIN(TestUpdateFlow)
#include "tst_features_update_flow.moc"
