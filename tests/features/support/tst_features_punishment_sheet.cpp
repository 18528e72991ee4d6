// The punishment sheet against the test server with alice signed in as an
// administrator and bob as the account punished: what the add request carries
// for each kind and duration, the reason rules, the list after an add and a
// revoke, what is held while a request runs, a failed list load that keeps the
// rows shown, and the access checked again before anything is sent.
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/support/punishment_sheet.h"
#include "features/support/punishment_sheet_view.h"
#include "session/auth_state.h"
#include "support/screenshot.h"
#include "support/session_test_fixture.h"
#include "support/ui_probes.h"
#include "ui/kit_button.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"

#include <QDate>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

using ovtest::TestServer;

const QString kPunishmentListPath = QStringLiteral("/punishment/list");
const QString kPunishmentCreatePath = QStringLiteral("/punishment/create");
const QString kRevokePath = QStringLiteral("/punishment/revoke");

using uiprobe::snackbar;

// The punishment's own keys, without the authentication the client adds to every request.
QStringList punishmentKeysOf(const OvJson& body)
{
    // The order given by keysOf is kept, and callers compare whole lists, so an expected list has
    // to name the keys in that same order.
    QStringList keys = keysOf(body);
    keys.removeIf([](const QString& key) {
        return key == u"token" || key == u"uid" || key == u"password" || key == u"detail_error";
    });
    return keys;
}

// A reply that is no envelope at all, after delayMs.
TestServer::Fault unreadableReply(int delayMs = 0)
{
    TestServer::Fault fault;
    fault.delayMs = delayMs;
    fault.rawBody = QByteArray("not an envelope");
    return fault;
}

// Climbs from the view through its parents to the nearest SheetScaffold. The view itself must not
// be null; an empty string means that no scaffold encloses it.
QString sheetTitleOf(const QWidget* view)
{
    for (QWidget* up = view->parentWidget(); up; up = up->parentWidget()) {
        if (auto* sheet = qobject_cast<SheetScaffold*>(up)) return sheet->title();
    }
    return QString();
}

// "Warning · 2027-01-02" for a measure of `days` days issued now.
QString endingIn(const QString& kind, int days)
{
    // The days are added to the local date and time, and the time of day is dropped afterwards, so
    // the result is the local calendar date on which the measure ends.
    return kind + QStringLiteral(" \u00B7 ") +
           QDateTime::currentDateTime().addDays(days).date().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

class TestPunishmentSheet : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SessionFixture> f;
    // Parent of the sheets the tests open. It is declared after the session fixture, so it is also
    // destroyed before it, the same order that cleanup follows.
    std::unique_ptr<QWidget> window;
    // Uid of the punished account, different for each server; -1 until init has added the user.
    qint64 bob = -1;

    // Opens the sheet for the account and waits for its first list.
    QPointer<PunishmentSheetView> openSheet(const QString& name, qint64 uid, bool waitForList = true)
    {
        // Views that already exist are noted first, so that the one created by the call below can
        // be told apart from a sheet opened earlier in the same window.
        const QList<PunishmentSheetView*> before = window->findChildren<PunishmentSheetView*>();
        // The task is not awaited, as it belongs to the sheet's whole run. The search below
        // follows directly, without a turn of the event loop, so it relies on the view being
        // created before the coroutine first suspends.
        QCoro::Task<void> task = showPunishmentSheet(window.get(), name, uid);
        Q_UNUSED(task)
        QPointer<PunishmentSheetView> view;
        for (PunishmentSheetView* candidate : window->findChildren<PunishmentSheetView*>()) {
            if (!before.contains(candidate)) view = candidate;
        }
        // The callers check what the sheet shows once loaded.
        if (view && waitForList && !QTest::qWaitFor([view] { return !view || !view->isLoading(); }, 5000))
            qWarning("The punishment sheet is still loading");
        // Null when no new view appeared, which is why the callers verify the pointer before using
        // it. A list that is still loading after five seconds gives a warning but the view is
        // returned all the same.
        return view;
    }

    // A punishment recorded against bob before the sheet opens.
    void punishBob(PunishmentKind kind, std::optional<qint64> seconds, const QString& reason)
    {
        // Goes straight to the API as alice, not through a sheet, and blocks until the answer is
        // there. No value for seconds means a permanent punishment.
        const std::optional<QString> error = runTask(OvApiClient::instance().tickets().createPunishment(
            f->aliceUid, *AuthState::instance().password(), seconds, kind, reason, bob));
        QCOMPARE(error, std::nullopt);
        // Forgets the create request just made, so that request counts in the test start at zero.
        // Without this, sendsAreHeldWhileARequestRuns would count two creates where it expects
        // one.
        f->server().clearRequests();
    }

    void typeReason(PunishmentSheetView& view, const QString& text) { view.reasonField()->setPlainText(text); }

    void addAndWait(PunishmentSheetView& view)
    {
        // The spy has to exist before the click, because submitEnded may be emitted while the
        // click is still being handled, as when an add is refused without a request.
        QSignalSpy ended(&view, &PunishmentSheetView::submitEnded);
        QTest::mouseClick(view.addButton(), Qt::LeftButton);
        QTRY_COMPARE(ended.size(), 1);
    }

private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }

    void init()
    {
        f = std::make_unique<SessionFixture>();
        QVERIFY(f->start());
        // Alice becomes an administrator before she signs in, so the sign-in already brings the
        // right status and no profile refresh is needed. The check on isAdmin below confirms it.
        QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("admin")));
        QCOMPARE(f->signIn(), std::nullopt);
        QVERIFY(AuthState::instance().isAdmin());
        bob = f->server().addUser(QStringLiteral("bob"), QStringLiteral("bob-password"));
        QVERIFY(bob > 0);
        // The snackbar service is a singleton that outlives a single test. A message left from the
        // previous one would break checks such as the empty snackbar after a revoke.
        OrvaneSnackbarService::instance().resetForTests();
        window = std::make_unique<QWidget>();
        window->resize(720, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // The window and its sheets go first, while the session and the server they use still
        // exist. The wait of 0 ms gives the event loop one turn for deletions and events still
        // queued, and then the session is dropped.
        window.reset();
        QTest::qWait(0);
        f.reset();
    }

    // ---------------------------------------------------------------- adding

    void addSendsKindDurationAndTrimmedReason_data()
    {
        QTest::addColumn<QString>("kindChip");    // empty: the preselected kind
        QTest::addColumn<qint64>("durationChip"); // -1: the preselected duration, 0: "Permanent"
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("wireKind");
        QTest::addColumn<qint64>("wireDuration"); // 0: no duration_seconds key
        QTest::addColumn<QString>("listedTitle");

        // Durations are in seconds: 7 days are 7 * 86400 = 604800, and 30 days are 2592000. The
        // duration here comes from the preselected chip, so the row also pins down what an
        // untouched sheet sends.
        QTest::newRow("defaults: warn, 7 days")
            << QString() << qint64(-1) << QStringLiteral("spam links") << QStringLiteral("warn") << qint64(604800)
            << endingIn(QStringLiteral("Warning"), 7);
        QTest::newRow("mute, 1 day, trimmed")
            << QStringLiteral("mute") << qint64(86400) << QStringLiteral("  \n flooding the lobby \t ")
            << QStringLiteral("mute") << qint64(86400) << endingIn(QStringLiteral("Mute"), 1);
        QTest::newRow("ban, 30 days") << QStringLiteral("ban") << qint64(2592000) << QStringLiteral("fraud")
                                      << QStringLiteral("ban") << qint64(2592000)
                                      << endingIn(QStringLiteral("Ban"), 30);
        QTest::newRow("warn, permanent") << QStringLiteral("warn") << qint64(0) << QStringLiteral("rude")
                                         << QStringLiteral("warn") << qint64(0)
                                         << QStringLiteral("Warning \u00B7 Permanent");
    }

    void addSendsKindDurationAndTrimmedReason()
    {
        QFETCH(QString, kindChip);
        QFETCH(qint64, durationChip);
        QFETCH(QString, typed);
        QFETCH(QString, wireKind);
        QFETCH(qint64, wireDuration);
        QFETCH(QString, listedTitle);

        QPointer<PunishmentSheetView> view = openSheet(QStringLiteral("bob"), bob);
        QVERIFY(view);
        QCOMPARE(sheetTitleOf(view), QStringLiteral("Punishments \u00B7 bob"));
        QCOMPARE(view->listNotice()->text(), QStringLiteral("No punishment records"));
        // A fresh sheet: warn and seven days chosen.
        QVERIFY(view->kindChip(PunishmentKind::warn)->isChecked());
        QVERIFY(view->durationChip(PunishmentSheetView::kWeekSeconds)->isChecked());

        if (!kindChip.isEmpty()) {
            const PunishmentKind kind = punishmentKindFromWire(kindChip);
            QTest::mouseClick(view->kindChip(kind), Qt::LeftButton);
            QVERIFY(view->kindChip(kind)->isChecked());
        }
        if (durationChip >= 0) {
            // The row's 0 becomes an empty optional, the value under which the "Permanent" chip is
            // found; -1 has already skipped this block.
            const std::optional<qint64> seconds = durationChip > 0 ? std::optional(durationChip) : std::nullopt;
            QTest::mouseClick(view->durationChip(seconds), Qt::LeftButton);
            QCOMPARE(view->selectedDuration(), seconds);
        }
        typeReason(*view, typed);
        addAndWait(*view);

        const QList<OvJson> bodies = f->bodiesOf(kPunishmentCreatePath);
        QCOMPARE(bodies.size(), 1);
        const OvJson& body = bodies.first();
        // A permanent punishment leaves the duration key out altogether instead of sending zero or
        // null, so the key is expected for limited durations alone.
        QStringList expectedKeys{QStringLiteral("target_uid"), QStringLiteral("kind"), QStringLiteral("reason")};
        if (wireDuration > 0) expectedKeys << QStringLiteral("duration_seconds");
        QCOMPARE(punishmentKeysOf(body), expectedKeys);
        QCOMPARE(body["target_uid"].get<qint64>(), bob);
        QCOMPARE(fromStd(body["kind"].get<std::string>()), wireKind);
        QCOMPARE(fromStd(body["reason"].get<std::string>()), typed.trimmed());
        if (wireDuration > 0) QCOMPARE(body["duration_seconds"].get<qint64>(), wireDuration);

        // Success: the reason is emptied, the choices stay, and the list shows the new one.
        QCOMPARE(snackbar(), QStringLiteral("Punishment applied"));
        QCOMPARE(view->reasonField()->toPlainText(), QString());
        QCOMPARE(view->reasonCounter()->text(), QStringLiteral("0/500"));
        QCOMPARE(wireText(view->selectedKind()), wireKind);
        // The end of the submit and the arrival of the reloaded list are separate events, so the
        // row is polled for. The checks above need no wait.
        QTRY_COMPARE(view->rowTitles(), QStringList{listedTitle});
        QVERIFY(view->listNotice()->isHidden());
        QVERIFY(view->revokeButton(view->punishments().first().id));
    }

    void blankReasonIsRefusedAndNothingSent()
    {
        QPointer<PunishmentSheetView> view = openSheet(QStringLiteral("bob"), bob);
        QVERIFY(view);
        typeReason(*view, QStringLiteral("   \n\t  "));
        QTest::mouseClick(view->addButton(), Qt::LeftButton);
        QCOMPARE(snackbar(), QStringLiteral("A reason is required"));
        // A request sent by mistake would need time to reach the server, so the count of zero
        // means something only after a short wait.
        QTest::qWait(100);
        QCOMPARE(f->server().requestCount(kPunishmentCreatePath), 0);
        QVERIFY(!view->isBusy());
    }

    void reasonStopsAtItsLimit()
    {
        QPointer<PunishmentSheetView> view = openSheet(QStringLiteral("bob"), bob);
        QVERIFY(view);
        // Twenty characters over the limit, set in one go like a paste: the field keeps the first
        // part and the counter shows the length kept, not the length offered.
        typeReason(*view, QString(520, QLatin1Char('x')));
        QCOMPARE(view->reasonField()->toPlainText().size(), PunishmentSheetView::kReasonLimit);
        QCOMPARE(view->reasonCounter()->text(), QStringLiteral("500/500"));
    }

    void refusedAddKeepsEveryInput()
    {
        // The server refuses to punish an account that does not exist.
        QPointer<PunishmentSheetView> view = openSheet(QStringLiteral("ghost"), 987654);
        QVERIFY(view);
        QTest::mouseClick(view->kindChip(PunishmentKind::ban), Qt::LeftButton);
        QTest::mouseClick(view->durationChip(PunishmentSheetView::kMonthSeconds), Qt::LeftButton);
        typeReason(*view, QStringLiteral("  evading a ban "));
        addAndWait(*view);
        // One request shows that the refusal came from the server and not from a check in the
        // sheet. After it the reason still has its outer blanks, since trimming applies to what is
        // sent and not to the field.
        QCOMPARE(f->server().requestCount(kPunishmentCreatePath), 1);
        QCOMPARE(snackbar(), QStringLiteral("Operation failed"));
        QCOMPARE(view->reasonField()->toPlainText(), QStringLiteral("  evading a ban "));
        QCOMPARE(view->selectedKind(), PunishmentKind::ban);
        QCOMPARE(view->selectedDuration(), std::optional<qint64>(PunishmentSheetView::kMonthSeconds));
        QVERIFY(view->addButton()->isEnabled());
    }

    // ---------------------------------------------------------------- list

    void listShowsEndsReasonsAndInactiveRows()
    {
        punishBob(PunishmentKind::mute, 86400, QStringLiteral("first"));
        punishBob(PunishmentKind::warn, std::nullopt, QStringLiteral("second"));
        QPointer<PunishmentSheetView> view = openSheet(QStringLiteral("bob"), bob);
        QVERIFY(view);
        // The list runs from newest to oldest: the mute was recorded first and therefore stands
        // second. The ids below are read by these positions.
        QCOMPARE(view->rowTitles(),
                 (QStringList{QStringLiteral("Warning \u00B7 Permanent"), endingIn(QStringLiteral("Mute"), 1)}));
        const qint64 warnId = view->punishments().at(0).id;
        const qint64 muteId = view->punishments().at(1).id;
        QVERIFY(view->revokeButton(warnId));
        QVERIFY(view->revokeButton(muteId));

        // Revoke asks nothing and says nothing: the reloaded list shows the row inactive.
        QSignalSpy revoked(view.data(), &PunishmentSheetView::revokeEnded);
        // Created after the first list has arrived, so the one signal it waits for belongs to the
        // reload that follows the revoke.
        QSignalSpy loaded(view.data(), &PunishmentSheetView::loadFinished);
        QTest::mouseClick(view->revokeButton(muteId), Qt::LeftButton);
        QTRY_COMPARE(revoked.size(), 1);
        QTRY_COMPARE(loaded.size(), 1);
        QCOMPARE(f->bodiesOf(kRevokePath).size(), 1);
        QCOMPARE(f->bodiesOf(kRevokePath).first()["punishment_id"].get<qint64>(), muteId);
        QCOMPARE(snackbar(), QString());
        // An inactive row stays in the list but has no Revoke button, so the lookup by its id now
        // gives null, while the warning keeps its button.
        QVERIFY(!view->revokeButton(muteId));
        QVERIFY(view->revokeButton(warnId));
        QCOMPARE(view->findChildren<QLabel*>(QStringLiteral("punishmentInactive")).size(), 1);
        ovtest::saveShot(*window, QStringLiteral("punishment-sheet-list"));
    }

    void sendsAreHeldWhileARequestRuns()
    {
        punishBob(PunishmentKind::warn, 86400, QStringLiteral("old"));
        QPointer<PunishmentSheetView> view = openSheet(QStringLiteral("bob"), bob);
        QVERIFY(view);
        const qint64 id = view->punishments().first().id;

        // An add under way: Add and every Revoke are disabled, the chips are not.
        f->server().injectFault(kPunishmentCreatePath, {700});
        typeReason(*view, QStringLiteral("again"));
        QSignalSpy added(view.data(), &PunishmentSheetView::submitEnded);
        QTest::mouseClick(view->addButton(), Qt::LeftButton);
        // No wait is needed: the click runs the submit up to the point where it waits for the
        // server, and by then the sheet must already be marked busy and its buttons disabled.
        QVERIFY(view->isBusy());
        QVERIFY(!view->addButton()->isEnabled());
        QVERIFY(!view->revokeButton(id)->isEnabled());
        QVERIFY(view->kindChip(PunishmentKind::ban)->isEnabled());
        QTest::mouseClick(view->kindChip(PunishmentKind::ban), Qt::LeftButton);
        QCOMPARE(view->selectedKind(), PunishmentKind::ban);
        QTest::mouseClick(view->durationChip(std::nullopt), Qt::LeftButton);
        QCOMPARE(view->selectedDuration(), std::nullopt);
        // A second press while busy sends nothing more.
        QCoro::Task<void> again = view->submit();
        // The submit is called directly because a click on the disabled button would not get
        // through. This way the guard inside submit itself is tested, not just the state of the
        // button.
        Q_UNUSED(again)
        QTRY_COMPARE(added.size(), 1);
        QCOMPARE(f->server().requestCount(kPunishmentCreatePath), 1);
        QVERIFY(view->addButton()->isEnabled());
        QTRY_COMPARE(view->punishments().size(), 2);

        // A revoke under way holds the same.
        f->server().injectFault(kRevokePath, {700});
        QSignalSpy revoked(view.data(), &PunishmentSheetView::revokeEnded);
        QTest::mouseClick(view->revokeButton(id), Qt::LeftButton);
        QVERIFY(view->isBusy());
        QVERIFY(!view->addButton()->isEnabled());
        // By now the list has two rows, the old punishment and the one just added, and a single
        // running revoke must disable the buttons of both.
        for (QPushButton* revoke : view->findChildren<QPushButton*>(QStringLiteral("punishmentRevoke")))
            QVERIFY(!revoke->isEnabled());
        QVERIFY(view->durationChip(PunishmentSheetView::kDaySeconds)->isEnabled());
        QTRY_COMPARE(revoked.size(), 1);
        QVERIFY(view->addButton()->isEnabled());
    }

    void failedListLoadKeepsTheRowsShown()
    {
        punishBob(PunishmentKind::mute, 86400, QStringLiteral("noise"));
        QPointer<PunishmentSheetView> view = openSheet(QStringLiteral("bob"), bob);
        QVERIFY(view);
        QCOMPARE(view->punishments().size(), 1);

        // The reload after a revoke gets no answer (Qt sends a POST once more, so both are dropped).
        TestServer::Fault drop;
        drop.dropConnection = true;
        // With a single drop the repeated POST would be answered, the reload would succeed and the
        // failure path would not be reached.
        drop.times = 2;
        f->server().injectFault(kPunishmentListPath, drop);
        QSignalSpy loaded(view.data(), &PunishmentSheetView::loadFinished);
        QTest::mouseClick(view->revokeButton(view->punishments().first().id), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 10000);
        QVERIFY(view->loadFailed());
        // The revoke itself went through, but the sheet cannot know the new state without a list.
        // It keeps the old row and puts the failure notice beside it instead of emptying the list.
        QCOMPARE(view->rowTitles(), QStringList{endingIn(QStringLiteral("Mute"), 1)});
        QVERIFY(view->listNotice()->isVisible());
        QCOMPARE(view->listNotice()->text(), QStringLiteral("Could not load the punishment records"));

        // The next load that answers replaces the rows and the notice.
        QCoro::Task<void> reload = view->load();
        Q_UNUSED(reload)
        QTRY_COMPARE(loaded.size(), 2);
        QVERIFY(!view->loadFailed());
        QVERIFY(view->listNotice()->isHidden());
        // The inactive label appears only with this second load, which shows that the server had
        // carried out the revoke although the first reload failed.
        QCOMPARE(view->findChildren<QLabel*>(QStringLiteral("punishmentInactive")).size(), 1);
    }

    void firstLoadFailureIsNotAnEmptyList()
    {
        // The fault is set before the sheet opens so that it hits the very first load. With no
        // earlier rows to keep, the notice must report the failure and not claim that there are no
        // records.
        f->server().injectFault(kPunishmentListPath, unreadableReply());
        QPointer<PunishmentSheetView> view = openSheet(QStringLiteral("bob"), bob);
        QVERIFY(view);
        QVERIFY(view->loadFailed());
        QCOMPARE(view->listNotice()->text(), QStringLiteral("Could not load the punishment records"));
        QVERIFY(view->rowTitles().isEmpty());
    }

    void onlyTheNewestListIsApplied()
    {
        punishBob(PunishmentKind::ban, std::nullopt, QStringLiteral("fraud"));
        // The first load fails late; a second one started after it answers at once.
        f->server().injectFault(kPunishmentListPath, unreadableReply(600));
        // Passing false skips the wait for the list, because the first load must still be running
        // when the second one starts. The spy below is in place within the 600 ms delay, so it
        // sees both loads end.
        QPointer<PunishmentSheetView> view = openSheet(QStringLiteral("bob"), bob, false);
        QVERIFY(view);
        QSignalSpy loaded(view.data(), &PunishmentSheetView::loadFinished);
        QCoro::Task<void> second = view->load();
        Q_UNUSED(second)
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, 5000);
        // Both loads report their end, but the late failure belongs to the older one and must
        // change nothing. If it were applied, loadFailed would be true here, because it arrives
        // after the good list.
        QVERIFY(!view->loadFailed());
        QCOMPARE(view->rowTitles(), QStringList{QStringLiteral("Ban \u00B7 Permanent")});
    }

    // ---------------------------------------------------------------- access

    void nonStaffSeesNoticeAndSendsNothing()
    {
        QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("user")));
        runTask(AuthState::instance().refreshProfile());
        QVERIFY(!AuthState::instance().isAdmin());
        // The profile refresh has just talked to the server; clearing the log leaves only what the
        // sheet sends from here on.
        f->server().clearRequests();

        QPointer<PunishmentSheetView> view = openSheet(QStringLiteral("bob"), bob);
        QVERIFY(view);
        QCOMPARE(view->listNotice()->text(), QStringLiteral("You do not have administrator access."));
        typeReason(*view, QStringLiteral("spam"));
        QTest::mouseClick(view->addButton(), Qt::LeftButton);
        // Without a list there is no row and no Revoke button to click, so revoke is called
        // directly. The id is arbitrary, as the access check has to stop the call before the id
        // matters.
        QCoro::Task<void> revoking = view->revoke(301);
        Q_UNUSED(revoking)
        QTest::qWait(100);
        QCOMPARE(f->server().requestCount(kPunishmentListPath), 0);
        QCOMPARE(f->server().requestCount(kPunishmentCreatePath), 0);
        QCOMPARE(f->server().requestCount(kRevokePath), 0);
    }

    void accessLostAfterOpeningSendsNothing()
    {
        QPointer<PunishmentSheetView> view = openSheet(QStringLiteral("bob"), bob);
        QVERIFY(view);
        // The sheet was opened and loaded as an administrator, and the status changes on the
        // server first and then in the client through the refresh. The click on Add must therefore
        // look at the current status, not at the one found on opening.
        QVERIFY(f->server().data().setUserStat(f->aliceUid, QStringLiteral("user")));
        runTask(AuthState::instance().refreshProfile());
        QVERIFY(!AuthState::instance().isAdmin());
        typeReason(*view, QStringLiteral("spam"));
        QTest::mouseClick(view->addButton(), Qt::LeftButton);
        QTest::qWait(100);
        QCOMPARE(f->server().requestCount(kPunishmentCreatePath), 0);
        QCOMPARE(view->listNotice()->text(), QStringLiteral("You do not have administrator access."));
        // A refusal for lack of access counts like any other failed add: the typed reason stays in
        // the field.
        QCOMPARE(view->reasonField()->toPlainText(), QStringLiteral("spam"));
    }
};

ORVANE_TEST_MAIN(TestPunishmentSheet)
#include "tst_features_punishment_sheet.moc"
