// The forum's member sheet against the test server with alice signed in: who
// may edit or remove which row, role labels, names of members without a
// profile, the remove question, the invitation's uid check, the role sheet's
// suggestions and what Save sends, and profiles fetched eight at a time.
#include "support/signed_in_window.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/forums/forum_member_invite_dialog.h"
#include "features/forums/forum_member_list_sheet.h"
#include "features/forums/forum_member_role_sheet.h"
#include "route_families.h"
#include "support/link_dialogs.h"
#include "support/ui_probes.h"
#include "test_server.h"
#include "ui/elided_label.h"
#include "ui/form_field.h"
#include "ui/kit_button.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/sheet_scaffold.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using uiprobe::kWait;
// Members and the sheet's inputs carry the forum id as a string, while getMembers, setForumRank
// and the fid comparison take the number. Both forms come from this constant, so they change
// together.
constexpr qint64 kForum = 1;

using uiprobe::en;

// Sets only the forum, uid and role and leaves the other fields at their defaults. A row's name
// therefore has to come from the profile that the sheet fetches itself.
ForumMember member(qint64 uid, qint64 role)
{
    ForumMember m;
    m.forumId = QString::number(kForum);
    m.accountUid = QString::number(uid);
    m.role = role;
    return m;
}

// A coroutine takes its parameters into its own frame, so inputs and closed are passed by value:
// this one is still suspended in open() when openSheet() has long returned, and references would
// dangle by then.
QCoro::Task<void> runSheet(QWidget* window, ForumMemberListSheet::Inputs inputs, std::shared_ptr<bool> closed)
{
    // open() completes only when the sheet has been closed, so the flag set after it tells an
    // ended sheet from one that is still up.
    co_await ForumMemberListSheet::open(window, std::move(inputs));
    *closed = true;
}

// Searches the widgets of the whole application and takes the first visible match. The visibility
// test matters because a closed sheet can still exist for a while. A null result means that no
// role sheet is open, and callers wait for that as well as for a pointer. The order of
// allWidgets() is not defined, so at most one such sheet may be open at a time.
ForumMemberRoleSheet* shownRoleSheet()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* sheet = qobject_cast<ForumMemberRoleSheet*>(widget);
        if (sheet && sheet->isVisible()) return sheet;
    }
    return nullptr;
}

// Works like shownRoleSheet(). The pointer is also compared between calls, to show that a refused
// entry leaves the very same dialog open.
ForumMemberInviteDialog* shownInviteDialog()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* dialog = qobject_cast<ForumMemberInviteDialog*>(widget);
        if (dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

} // namespace

// QtTest runs init() and cleanup() around each data row as well as each plain test, so window,
// sign-in and m_closed start over every time. Nothing that one row leaves in its sheet reaches the
// next.
class TestForumMembers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        // Labels, dialog texts and snackbar messages are compared with English literals below, so
        // the language is fixed before the first window is built.
        AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    }

    void init()
    {
        m_f = std::make_unique<SignedInWindow>();
        // If signing in fails, init() returns here and QtTest skips the test function, so the
        // tests can use m_f without checking it.
        QVERIFY(m_f->startSignedIn(QSize(640, 900)));
        // A new flag instead of resetting the old one: a coroutine from an earlier test may still
        // hold its own copy and could otherwise set the flag of this test.
        m_closed = std::make_shared<bool>(false);
    }

    // Apart from closingEndsTheOpening, the tests leave the list sheet open, so it goes away here
    // with its window. Pointers got from openSheet() are invalid from then on.
    void cleanup() { m_f.reset(); }

    void rightsFollowRanks_data();
    void rightsFollowRanks();
    void roleLabels_data();
    void roleLabels();
    void memberWithoutProfileShowsUid();
    void removeAsksFirst();
    void removeRefusedKeepsTheList();
    void invitationNeedsANumber();
    void roleSuggestions_data();
    void roleSuggestions();
    void roleSheetSaves();
    void profilesComeInBatchesOfEight();
    void closingEndsTheOpening();

private:
    // The password is made from the name, for example "pw-bob". The returned uid is what the
    // members, the request bodies and the row lookups are checked against.
    qint64 addUser(const QString& name) { return m_f->server().addUser(name, QStringLiteral("pw-") + name); }
    // Opens the sheet on the fixture's window and hands it back once it is visible. Null means
    // that it was not created or did not show within kWait, so every caller has to verify the
    // result first.
    ForumMemberListSheet* openSheet(std::optional<ForumMember> own, QList<ForumMember> members)
    {
        // The returned task is dropped on purpose, since awaiting it would block until the sheet
        // closes. A QCoro task starts running at once, and the lookup on the next line relies on
        // that: the sheet must exist by the time open() first suspends.
        runSheet(m_f->window.get(), {QString::number(kForum), std::move(own), std::move(members)}, m_closed);
        auto* sheet = m_f->window->findChild<ForumMemberListSheet*>();
        if (!sheet) return nullptr;
        if (!QTest::qWaitFor([sheet] { return sheet->isVisible(); }, kWait)) return nullptr;
        return sheet;
    }
    // Loads the forum's members from the server as the forum page does.
    QList<ForumMember> serverMembers()
    {
        // Returns the ranks as the server holds them at this moment, so setForumRank() has to be
        // called before it. A rank set later would be missing from the sheet's list.
        return runTask(OvApiClient::instance().forums().getMembers(
            m_f->aliceUid, QString::fromLatin1(SessionFixture::kAlicePassword), kForum));
    }

    std::unique_ptr<SignedInWindow> m_f;
    // Shared between the test and the coroutine in runSheet(), because either of the two may be
    // the first to end.
    std::shared_ptr<bool> m_closed;
};

// The rows sit on both sides of the limits 50 and 100. Removing takes a viewer of at least 50 and
// a target with a strictly lower role, editing takes 100, and the viewer's own row has no buttons.
void TestForumMembers::rightsFollowRanks_data()
{
    QTest::addColumn<int>("viewerRole");   // -1: no membership
    QTest::addColumn<QString>("expected"); // per row 0, 49, 50, 99, 100, own: "-", "r" or "er"
    QTest::newRow("no membership") << -1 << "- - - - - -";
    QTest::newRow("member 0") << 0 << "- - - - - -";
    QTest::newRow("member 49") << 49 << "- - - - - -";
    QTest::newRow("admin 50") << 50 << "r r - - - -";
    // 50 and 99 are both labelled Admin, yet 99 may remove 50 while 50 may not remove another 50.
    // The comparison goes by the number, not by the label.
    QTest::newRow("admin 99") << 99 << "r r r - - -";
    QTest::newRow("owner 100") << 100 << "er er er er - -";
}

void TestForumMembers::rightsFollowRanks()
{
    QFETCH(int, viewerRole);
    QFETCH(QString, expected);
    // The order must match the words in the expected column, because the check below pairs them by
    // index.
    const QList<qint64> rowRoles{0, 49, 50, 99, 100};
    QList<ForumMember> members;
    for (int i = 0; i < rowRoles.size(); ++i)
        members << member(addUser(QStringLiteral("user%1").arg(i)), rowRoles.at(i));
    // Stays empty for -1, which is different from a member with role 0. The list then has five
    // rows, so the sixth word of that data row is not read.
    std::optional<ForumMember> own;
    if (viewerRole >= 0) {
        own = member(m_f->aliceUid, viewerRole);
        members << *own;
    }
    ForumMemberListSheet* sheet = openSheet(own, members);
    QVERIFY(sheet);
    const QStringList wanted = expected.split(u' ');
    // The viewer's own row was appended last and is checked against the sixth word. For owner 100
    // the row with role 99 gives "er", the other owner "-" and the own row "-" again.
    for (int i = 0; i < members.size(); ++i) {
        const QString uid = members.at(i).accountUid;
        QVERIFY(sheet->rowFor(uid));
        // The buttons found are turned into the notation of the table, so a mismatch prints both
        // texts. "e" appears in no expected value, so a row that could be edited but not removed
        // would fail.
        QString got = QStringLiteral("-");
        if (sheet->editButtonFor(uid) && sheet->removeButtonFor(uid))
            got = QStringLiteral("er");
        else if (sheet->removeButtonFor(uid))
            got = QStringLiteral("r");
        else if (sheet->editButtonFor(uid))
            got = QStringLiteral("e");
        QCOMPARE(got, wanted.at(i));
    }
    // Inviting and refreshing are there for everyone.
    QVERIFY(sheet->inviteButton()->isVisible());
    QVERIFY(sheet->refreshButton()->isVisible());
}

// Each limit is tested from below and at its value: 0 to 49 is Member, 50 to 99 is Admin, and from
// 100 on it is Owner. 250 shows that the last range has no upper end there.
void TestForumMembers::roleLabels_data()
{
    QTest::addColumn<qint64>("role");
    QTest::addColumn<QString>("label");
    QTest::newRow("0") << qint64(0) << "Member";
    QTest::newRow("49") << qint64(49) << "Member";
    QTest::newRow("50") << qint64(50) << "Admin";
    QTest::newRow("99") << qint64(99) << "Admin";
    QTest::newRow("100") << qint64(100) << "Owner";
    QTest::newRow("250") << qint64(250) << "Owner";
}

void TestForumMembers::roleLabels()
{
    QFETCH(qint64, role);
    QFETCH(QString, label);
    // The label function is static, so it is checked first without a sheet. If the row check below
    // fails alone, the fault lies in how the row uses the label.
    QCOMPARE(ForumMemberListSheet::roleLabel(role, en()), label);
    // The row shows the same label.
    ForumMemberListSheet* sheet = openSheet(std::nullopt, {member(m_f->aliceUid, role)});
    QVERIFY(sheet);
    auto* shown = sheet->rowFor(QString::number(m_f->aliceUid))->findChild<QLabel*>(QStringLiteral("forumMemberRole"));
    QVERIFY(shown);
    QCOMPARE(shown->text(), label);
}

void TestForumMembers::memberWithoutProfileShowsUid()
{
    const qint64 bob = addUser(QStringLiteral("bob"));
    const qint64 ghost = 987654; // no such account
    ForumMemberListSheet* sheet = openSheet(std::nullopt, {member(bob, 0), member(ghost, 0)});
    QVERIFY(sheet);
    // Two members fit into one batch of eight, so the first profilesShown already covers both bob
    // and the uid without an account.
    QSignalSpy shown(sheet, &ForumMemberListSheet::profilesShown);
    QVERIFY(shown.wait(kWait));
    QVERIFY(sheet->profiles().contains(QString::number(bob)));
    QVERIFY(!sheet->profiles().contains(QString::number(ghost)));
    // The row is looked up again at each call, so no pointer to a label is kept while the list may
    // change.
    auto nameOf = [sheet](qint64 uid) {
        return sheet->rowFor(QString::number(uid))->findChild<ElidedLabel*>(QStringLiteral("forumMemberName"))->text();
    };
    auto handleOf = [sheet](qint64 uid) {
        return sheet->rowFor(QString::number(uid))
            ->findChild<ElidedLabel*>(QStringLiteral("forumMemberHandle"))
            ->text();
    };
    QCOMPARE(nameOf(bob), QStringLiteral("bob"));
    QCOMPARE(handleOf(bob), QStringLiteral("@bob"));
    // Without a profile the uid takes the place of the name, and the handle puts its "@" in front
    // of that same text.
    QCOMPARE(nameOf(ghost), QStringLiteral("UID:987654"));
    QCOMPARE(handleOf(ghost), QStringLiteral("@UID:987654"));
}

void TestForumMembers::removeAsksFirst()
{
    const qint64 bob = addUser(QStringLiteral("bob"));
    // The server checks the rank on its own, as removeRefusedKeepsTheList shows, so alice has to
    // be owner there and in the membership passed to the sheet.
    QVERIFY(ovtest::setForumRank(m_f->server(), kForum, m_f->aliceUid, 100));
    QVERIFY(ovtest::setForumRank(m_f->server(), kForum, bob, 0));
    ForumMemberListSheet* sheet = openSheet(member(m_f->aliceUid, 100), serverMembers());
    QVERIFY(sheet);
    const QString bobId = QString::number(bob);
    QCOMPARE(sheet->members().size(), 2);

    // Cancel: nothing is sent, bob stays.
    QTest::mouseClick(sheet->removeButtonFor(bobId), Qt::LeftButton);
    // The question comes up asynchronously after the click, so it is fetched only after this wait.
    // Taking it directly could give null.
    QVERIFY(QTest::qWaitFor([] { return linktest::shownAlert() != nullptr; }, kWait));
    OrvaneAlertDialog* question = linktest::shownAlert();
    QCOMPARE(question->titleLabel()->text(), QStringLiteral("Remove Member"));
    QCOMPARE(question->messageLabel()->text(), QStringLiteral("Are you sure to remove this member?"));
    // actionFinished is emitted for a cancelled action too. Waiting for it marks the point from
    // which a request count of 0 means that nothing was sent, not that nothing was sent yet.
    QSignalSpy finished(sheet, &ForumMemberListSheet::actionFinished);
    QTest::mouseClick(linktest::buttonOf(question, QStringLiteral("Cancel")), Qt::LeftButton);
    QVERIFY(finished.wait(kWait));
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/forum/remove_member")), 0);
    QVERIFY(sheet->rowFor(bobId));

    // Confirmed: one request, the list reloads without bob.
    QVERIFY(QTest::qWaitFor([] { return linktest::shownAlert() == nullptr; }, kWait));
    QTest::mouseClick(sheet->removeButtonFor(bobId), Qt::LeftButton);
    // If the first question were still visible, this wait would pass at once with the old dialog.
    // That is why the test waits for it to disappear before clicking remove again.
    QVERIFY(QTest::qWaitFor([] { return linktest::shownAlert() != nullptr; }, kWait));
    QTest::mouseClick(linktest::buttonOf(linktest::shownAlert(), QStringLiteral("Remove Member")), Qt::LeftButton);
    QVERIFY(finished.wait(kWait));
    const QList<OvJson> bodies = m_f->bodiesOf(QStringLiteral("/forum/remove_member"));
    QCOMPARE(bodies.size(), 1);
    // The fallback 0 is neither bob's uid nor the forum id, so a key missing from the body fails
    // the comparison.
    QCOMPARE(bodies.first().value("target_uid", qint64(0)), bob);
    QCOMPARE(bodies.first().value("fid", qint64(0)), kForum);
    // The shorter list is expected right after actionFinished, so the signal has to come after the
    // reload and not just after the server's reply.
    QCOMPARE(sheet->members().size(), 1);
    QVERIFY(!sheet->rowFor(bobId));
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional<QString>(QStringLiteral("Remove Member")));
    // The header follows the reloaded list and uses the plural also for a single member.
    QCOMPARE(sheet->headerTitle(), QStringLiteral("1 members"));
}

void TestForumMembers::removeRefusedKeepsTheList()
{
    // The sheet thinks alice is an administrator; the server knows better.
    const qint64 bob = addUser(QStringLiteral("bob"));
    // The sheet is told 60, which is enough to offer a remove button for bob with role 0. The
    // server holds 0 for alice and refuses, so the failure path can be reached through the normal
    // button.
    QVERIFY(ovtest::setForumRank(m_f->server(), kForum, m_f->aliceUid, 0));
    QVERIFY(ovtest::setForumRank(m_f->server(), kForum, bob, 0));
    ForumMemberListSheet* sheet = openSheet(member(m_f->aliceUid, 60), {member(m_f->aliceUid, 60), member(bob, 0)});
    QVERIFY(sheet);
    // Taken after the sheet has opened, so that only a reload caused by the refused removal could
    // change the count.
    const int reloads = m_f->server().requestCount(QStringLiteral("/forum/members"));
    QSignalSpy finished(sheet, &ForumMemberListSheet::actionFinished);
    QTest::mouseClick(sheet->removeButtonFor(QString::number(bob)), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([] { return linktest::shownAlert() != nullptr; }, kWait));
    QTest::mouseClick(linktest::buttonOf(linktest::shownAlert(), QStringLiteral("Remove Member")), Qt::LeftButton);
    QVERIFY(finished.wait(kWait));
    QCOMPARE(OrvaneSnackbarService::instance().message(),
             std::optional<QString>(QStringLiteral("Failed to remove member")));
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/forum/members")), reloads);
    QCOMPARE(sheet->members().size(), 2);
}

void TestForumMembers::invitationNeedsANumber()
{
    const qint64 carol = addUser(QStringLiteral("carol"));
    QVERIFY(ovtest::setForumRank(m_f->server(), kForum, m_f->aliceUid, 100));
    ForumMemberListSheet* sheet = openSheet(member(m_f->aliceUid, 100), serverMembers());
    QVERIFY(sheet);
    QSignalSpy finished(sheet, &ForumMemberListSheet::actionFinished);

    QTest::mouseClick(sheet->inviteButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([] { return shownInviteDialog() != nullptr; }, kWait));
    ForumMemberInviteDialog* dialog = shownInviteDialog();
    // Letters, digits followed by a letter, a negative number and an empty field: each must be
    // refused by the dialog itself, before any request.
    for (const QString& typed : {QStringLiteral("abc"), QStringLiteral("12a"), QStringLiteral("-5"), QString()}) {
        dialog->uidField()->setText(typed);
        QTest::mouseClick(dialog->inviteButton(), Qt::LeftButton);
        // There is no signal for "nothing happened", so the test gives the event loop a short
        // fixed time in which a wrongly accepted entry could close the dialog or send its request.
        QTest::qWait(50);
        QCOMPARE(shownInviteDialog(), dialog);
        QVERIFY(!dialog->uidField()->error().isEmpty());
    }
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/forum/add_member")), 0);

    // Cancel: nothing sent, no message.
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QVERIFY(finished.wait(kWait));
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/forum/add_member")), 0);
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::nullopt);

    // A uid with spaces around it is taken; carol joins with role 0.
    QVERIFY(QTest::qWaitFor([] { return shownInviteDialog() == nullptr; }, kWait));
    QTest::mouseClick(sheet->inviteButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([] { return shownInviteDialog() != nullptr; }, kWait));
    // With carol's uid 7, for instance, the field would hold " 7 ". The body below must carry the
    // bare number, so the spaces are dropped before the check.
    shownInviteDialog()->uidField()->setText(QStringLiteral(" %1 ").arg(carol));
    QTest::mouseClick(shownInviteDialog()->inviteButton(), Qt::LeftButton);
    QVERIFY(finished.wait(kWait));
    const QList<OvJson> bodies = m_f->bodiesOf(QStringLiteral("/forum/add_member"));
    QCOMPARE(bodies.size(), 1);
    QCOMPARE(bodies.first().value("target_uid", qint64(0)), carol);
    // The fallback is -1 because 0 is the expected role: a body without the key would otherwise
    // look correct.
    QCOMPARE(bodies.first().value("role", qint64(-1)), qint64(0));
    QVERIFY(sheet->rowFor(QString::number(carol)));

    // Inviting her again is refused: an error message, the list stays.
    QVERIFY(QTest::qWaitFor([] { return shownInviteDialog() == nullptr; }, kWait));
    QTest::mouseClick(sheet->inviteButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([] { return shownInviteDialog() != nullptr; }, kWait));
    shownInviteDialog()->uidField()->setText(QString::number(carol));
    QTest::mouseClick(shownInviteDialog()->inviteButton(), Qt::LeftButton);
    // The refusal comes from the server this time, as the uid is a proper number. The dialog's own
    // check cannot know who is a member already.
    QVERIFY(finished.wait(kWait));
    QCOMPARE(OrvaneSnackbarService::instance().message(),
             std::optional<QString>(QStringLiteral("Could not invite this user")));
}

// The candidates are 50 and 0, in that order. A typed number keeps those whose digits contain it:
// "0" is found in both, "5" only in 50, "7" in neither. Text that is no number filters nothing,
// like an empty field, whereas "-5" is a number and matches none.
void TestForumMembers::roleSuggestions_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<qint64>>("suggested");
    QTest::newRow("empty") << "" << QList<qint64>{50, 0};
    QTest::newRow("5") << "5" << QList<qint64>{50};
    QTest::newRow("0") << "0" << QList<qint64>{50, 0};
    QTest::newRow("7") << "7" << QList<qint64>{};
    QTest::newRow("50") << "50" << QList<qint64>{50};
    QTest::newRow("not a number") << "ab" << QList<qint64>{50, 0};
    QTest::newRow("negative") << "-5" << QList<qint64>{};
}

void TestForumMembers::roleSuggestions()
{
    QFETCH(QString, typed);
    QFETCH(QList<qint64>, suggested);
    QCOMPARE(ForumMemberRoleSheet::roleSuggestions(typed), suggested);
    // The sheet shows the same buttons.
    ForumMemberRoleSheet sheet(member(5, 10));
    // The sheet is neither shown nor given a run of the event loop, so the buttons have to be
    // updated within setText() itself. The member's role 10 is not among the candidates and must
    // not appear.
    sheet.field()->setText(typed);
    QList<qint64> shown;
    // Each button carries its number in the dynamic property "role", which keeps the check
    // independent of the button's text.
    for (KitButton* button : sheet.suggestionButtons())
        shown << button->property("role").toLongLong();
    QCOMPARE(shown, suggested);
}

void TestForumMembers::roleSheetSaves()
{
    const qint64 bob = addUser(QStringLiteral("bob"));
    QVERIFY(ovtest::setForumRank(m_f->server(), kForum, m_f->aliceUid, 100));
    // 49 is not one of the suggested values, so when it is sent by an untouched sheet it can only
    // be bob's current role.
    QVERIFY(ovtest::setForumRank(m_f->server(), kForum, bob, 49));
    ForumMemberListSheet* sheet = openSheet(member(m_f->aliceUid, 100), serverMembers());
    QVERIFY(sheet);
    QSignalSpy finished(sheet, &ForumMemberListSheet::actionFinished);
    const QString bobId = QString::number(bob);
    // Waits until the previous sheet is gone, since shownRoleSheet() would otherwise return that
    // one. The edit button is looked up anew each time because the list may have been reloaded
    // after a save. Null means that one of the two waits ran out.
    auto openRoleSheet = [&]() -> ForumMemberRoleSheet* {
        if (!QTest::qWaitFor([] { return shownRoleSheet() == nullptr; }, kWait)) return nullptr;
        QTest::mouseClick(sheet->editButtonFor(bobId), Qt::LeftButton);
        if (!QTest::qWaitFor([] { return shownRoleSheet() != nullptr; }, kWait)) return nullptr;
        return shownRoleSheet();
    };
    // Reads the whole request log each time, so the expected lists below grow from step to step:
    // 49, then 49 and 50, then 49, 50 and 20.
    auto sentRoles = [&] {
        QList<qint64> roles;
        for (const OvJson& body : m_f->bodiesOf(QStringLiteral("/forum/change_member_role")))
            roles << body.value("new_role", qint64(-1));
        return roles;
    };

    // Save without picking: the current role goes out.
    ForumMemberRoleSheet* roleSheet = openRoleSheet();
    QVERIFY(roleSheet);
    // The current role is not filled into the field. Save has to fall back to the member's role
    // when the field is empty.
    QVERIFY(roleSheet->field()->text().isEmpty());
    QTest::mouseClick(roleSheet->saveButton(), Qt::LeftButton);
    QVERIFY(finished.wait(kWait));
    QCOMPARE(sentRoles(), (QList<qint64>{49}));
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional<QString>(QStringLiteral("Role")));

    // Picking 50 makes bob an administrator.
    roleSheet = openRoleSheet();
    QVERIFY(roleSheet);
    // With an empty field the suggestions are 50 and 0, so the first button is 50.
    QTest::mouseClick(roleSheet->suggestionButtons().first(), Qt::LeftButton);
    QTest::mouseClick(roleSheet->saveButton(), Qt::LeftButton);
    QVERIFY(finished.wait(kWait));
    // The extra parentheses are needed because the preprocessor would take the comma inside the
    // braces as a separator of macro arguments.
    QCOMPARE(sentRoles(), (QList<qint64>{49, 50}));
    QVERIFY(QTest::qWaitFor([&] { return sheet->rowFor(bobId) != nullptr; }, kWait));
    QCOMPARE(sheet->rowFor(bobId)->findChild<QLabel*>(QStringLiteral("forumMemberRole"))->text(),
             QStringLiteral("Admin"));

    // A typed role the server cannot take keeps the sheet open; a typed 20 is saved.
    roleSheet = openRoleSheet();
    QVERIFY(roleSheet);
    QTest::keyClicks(roleSheet->field(), QStringLiteral("150"));
    QTest::mouseClick(roleSheet->saveButton(), Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(shownRoleSheet(), roleSheet);
    QVERIFY(roleSheet->errorLabel()->isVisible());
    // setText() replaces the whole field, whereas further key clicks would have been added to the
    // 150 already typed.
    roleSheet->field()->setText(QStringLiteral("20"));
    QTest::mouseClick(roleSheet->saveButton(), Qt::LeftButton);
    QVERIFY(finished.wait(kWait));
    // 150 is missing from the list, so the sheet turned it down without asking the server.
    QCOMPARE(sentRoles(), (QList<qint64>{49, 50, 20}));

    // Closed without saving: nothing sent.
    roleSheet = openRoleSheet();
    QVERIFY(roleSheet);
    // The close button belongs to the scaffold around the sheet, which is reached as the sheet's
    // parent.
    auto* frame = qobject_cast<SheetScaffold*>(roleSheet->parentWidget());
    QVERIFY(frame);
    QTest::mouseClick(frame->closeButton(), Qt::LeftButton);
    QVERIFY(finished.wait(kWait));
    // Closing ends the action as well, so the count is read after the signal and must still be 3.
    QCOMPARE(sentRoles().size(), 3);
}

void TestForumMembers::profilesComeInBatchesOfEight()
{
    QList<ForumMember> members;
    for (int i = 0; i < 20; ++i)
        members << member(addUser(QStringLiteral("m%1").arg(i)), 0);
    // Cleared after the accounts are made and before the sheet opens, so the profile requests
    // counted below are the sheet's own.
    m_f->server().clearRequests();
    ForumMemberListSheet* sheet = openSheet(std::nullopt, members);
    QVERIFY(sheet);
    QSignalSpy shown(sheet, &ForumMemberListSheet::profilesShown);
    QVERIFY(QTest::qWaitFor([&] { return shown.size() == 3; }, kWait));
    // The argument is the running total, not the size of the batch: twenty members go out as 8, 8
    // and 4, which gives 8, 16 and 20.
    QCOMPARE(shown.at(0).at(0).toInt(), 8);
    QCOMPARE(shown.at(1).at(0).toInt(), 16);
    QCOMPARE(shown.at(2).at(0).toInt(), 20);
    int asked = 0;
    for (const ForumMember& m : std::as_const(members))
        asked += m_f->server().requestCount(QStringLiteral("/auth/uid/") + m.accountUid);
    QCOMPARE(asked, 20);
}

void TestForumMembers::closingEndsTheOpening()
{
    ForumMemberListSheet* sheet = openSheet(std::nullopt, {member(m_f->aliceUid, 0)});
    QVERIFY(sheet);
    auto* frame = qobject_cast<SheetScaffold*>(sheet->parentWidget());
    QVERIFY(frame);
    QCOMPARE(frame->title(), QStringLiteral("1 members"));
    // Checked before the click, because a flag set too early would let the wait at the end pass
    // without the sheet having closed.
    QVERIFY(!*m_closed);
    QTest::mouseClick(frame->closeButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([this] { return *m_closed; }, kWait));
}

// The test class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// here, after the class.
ORVANE_TEST_MAIN(TestForumMembers)
#include "tst_features_forum_members.moc"
