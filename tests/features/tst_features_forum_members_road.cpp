// The forum owner's members and drafts in the composed program: from the forum
// page's people button the member sheet opens; alice invites carol by uid,
// makes bob an administrator and removes carol again, and the page reloads
// once the sheet is closed. Then she starts a post in the lounge, leaves it,
// opens "Drafts" from a new post in another forum and reopens the lounge draft.
// With ORVANE_SHOT_DIR set the frames are saved there.
#include "support/conversation_test_fixture.h"
#include "support/link_dialogs.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/conversation/mention_text_field.h"
#include "features/forums/draft_box_screen.h"
#include "features/forums/forum_detail_screen.h"
#include "features/forums/forum_member_invite_dialog.h"
#include "features/forums/forum_member_list_sheet.h"
#include "features/forums/forum_member_role_sheet.h"
#include "features/forums/forum_post_compose_screen.h"
#include "route_families.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "support/ui_probes.h"
#include "ui/form_field.h"
#include "ui/kit_button.h"
#include "ui/sheet_scaffold.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

using uiprobe::kWait;

// The open composer, of the given draft when one is named.
ForumPostComposeScreen* openComposer(const QString& draftId = {})
{
    // allWidgets() also returns hidden widgets and composers that have closed but are not yet
    // destroyed, so both kinds are skipped here. Without a draft id the first match in no
    // particular order wins. That is enough while one composer is open; with a second one about,
    // pass the id. Null means no match yet, which lets callers poll this function.
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* screen = qobject_cast<ForumPostComposeScreen*>(widget);
        if (!screen || !screen->isVisible() || screen->isClosed()) continue;
        if (draftId.isEmpty() || screen->_draftId() == draftId) return screen;
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and the two tests share one
// window and one server. The draft test starts from the lounge page that the member test pushed
// and left open, so it can't run alone or first. A failed QVERIFY or QCOMPARE returns from its
// slot at once, and the next slot still runs.
class TestForumMembersRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void ownerManagesMembers();
    void draftReopensFromTheDraftBox();

private:
    // The forum page of forumId (the lounge by default).
    ForumDetailScreen* page(const QString& forumId = QStringLiteral("1")) const
    {
        // Pages are told apart by forum id because the draft test pushes forum 2 over forum 1, so
        // two forum pages can exist in the window together. The window owns the result; null means
        // the page has not been built yet.
        for (ForumDetailScreen* screen : m_app->findChildren<ForumDetailScreen*>()) {
            if (screen->arguments().forumId == forumId) return screen;
        }
        return nullptr;
    }

    // Members are destroyed in reverse order, so the window goes before the fixture with its
    // server, the same order as in cleanupTestCase().
    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    // Stays -1 until initTestCase() has added carol to the server; real uids are checked to be
    // above 0.
    qint64 m_carol = -1;
};

void TestForumMembersRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const QString locale = qEnvironmentVariable("ORVANE_SHOT_LOCALE");
    // "zh" selects Chinese; another value, or none, gives English. Expected labels are therefore
    // taken from the current localizations further down instead of being written out.
    AppLocalizations::setCurrent(
        &AppLocalizations::forKind(locale == u"zh" ? AppLocalizations::Kind::Zh : AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    m_carol = m_f->server().addUser(QStringLiteral("carol"), QStringLiteral("carol-password"));
    QVERIFY(m_carol > 0);
    // The ranks are set before a forum page loads: the signed-in user gets 100 in forum 1, which
    // the member test reads back as her role, and bob starts at 0 so that his promotion is a
    // visible change.
    QVERIFY(ovtest::setForumRank(m_f->server(), 1, m_f->uid(), 100));
    QVERIFY(ovtest::setForumRank(m_f->server(), 1, m_f->bob, 0));
    scenario::quietFirstRunPrompts();
    composeApplication();
    m_app = scenario::openSignedInApp(QSize(1200, 800));
    QVERIFY(m_app);
}

void TestForumMembersRoad::cleanupTestCase()
{
    m_app.reset();
    // The pages that went with the window hand back to their openers on the next turn.
    QCoreApplication::processEvents();
    // The fixture goes last, so that work done in the turn above still finds it.
    m_f.reset();
}

void TestForumMembersRoad::ownerManagesMembers()
{
    const AppLocalizations& l10n = *AppLocalizations::current();
    m_app->router()->push(QStringLiteral("/forum/1"));
    // The role and the people button are read once below, without polling, so the controller must
    // have finished loading first.
    QTRY_VERIFY_WITH_TIMEOUT(page() && page()->isVisible() && !page()->controller()->isLoading(), kWait);
    QTest::qWait(400); // the page transition
    ForumDetailScreen* forum = page();
    QCOMPARE(forum->controller()->role(), 100);
    QAbstractButton* people = forum->memberListButton();
    QVERIFY(people && people->isVisible());
    ovtest::saveShot(*m_app, QStringLiteral("members-1-forum-page"));

    QTest::mouseClick(people, Qt::LeftButton);
    ForumMemberListSheet* sheet = nullptr;
    // The assignment sits inside the polled expression: the lookup is repeated until it yields a
    // sheet, and the pointer is then kept for the rest of the test. The doubled parentheses mark
    // the assignment as intended.
    QTRY_VERIFY_WITH_TIMEOUT((sheet = uiprobe::shownWidget<ForumMemberListSheet>()), kWait);
    // Two are expected, alice and bob. Waiting for the profiles first allows the member count to
    // be compared without a further wait.
    QTRY_VERIFY_WITH_TIMEOUT(sheet->profiles().size() == 2, kWait);
    QCOMPARE(sheet->members().size(), 2);
    const QString bobId = QString::number(m_f->bob);
    const QString carolId = QString::number(m_carol);
    QVERIFY(!sheet->removeButtonFor(QString::number(m_f->uid()))); // her own row
    QVERIFY(sheet->editButtonFor(bobId) && sheet->removeButtonFor(bobId));
    ovtest::saveShot(*m_app, QStringLiteral("members-2-sheet"));
    // One spy serves the invitation, the role change and the removal. Each wait() needs a fresh
    // emission, so an earlier action can't satisfy a later wait.
    QSignalSpy finished(sheet, &ForumMemberListSheet::actionFinished);

    // Invite carol by uid.
    QTest::mouseClick(sheet->inviteButton(), Qt::LeftButton);
    ForumMemberInviteDialog* invite = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((invite = uiprobe::shownWidget<ForumMemberInviteDialog>()), kWait);
    QTest::keyClicks(invite->uidField()->lineEdit(), QStringLiteral("carol"));
    QTest::mouseClick(invite->inviteButton(), Qt::LeftButton);
    // Nothing is expected to happen here, so there is no condition to poll; the test gives the
    // dialog a fixed time in which it could wrongly close.
    QTest::qWait(200);
    QCOMPARE(uiprobe::shownWidget<ForumMemberInviteDialog>(), invite); // a name is no uid
    QTest::qWait(200);                                                 // the fade-in
    ovtest::saveShot(*m_app, QStringLiteral("members-3-invite-not-a-number"));
    // keyClicks() adds to what is there, so "carol" has to be cleared first or the uid would
    // follow it. This time Return submits instead of the button, which covers both ways of
    // sending.
    invite->uidField()->lineEdit()->clear();
    QTest::keyClicks(invite->uidField()->lineEdit(), carolId);
    QTest::keyClick(invite->uidField()->lineEdit(), Qt::Key_Return);
    // wait() counts emissions from the moment it is called. Don't put anything that runs the event
    // loop between the key press and this line, or the signal may already have passed and the wait
    // would time out.
    QVERIFY(finished.wait(kWait));
    QTRY_VERIFY_WITH_TIMEOUT(sheet->rowFor(carolId) && sheet->profiles().size() == 3, kWait);
    ovtest::saveShot(*m_app, QStringLiteral("members-4-carol-invited"));

    // Bob becomes an administrator.
    QTest::mouseClick(sheet->editButtonFor(bobId), Qt::LeftButton);
    ForumMemberRoleSheet* roleSheet = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((roleSheet = uiprobe::shownWidget<ForumMemberRoleSheet>()), kWait);
    // The typed text must narrow the suggestions to exactly one, which makes first() below an
    // unambiguous choice. Picking it changes nothing on the server side of this test until Save is
    // clicked and the action reports back.
    QTest::keyClicks(roleSheet->field(), QStringLiteral("5"));
    QCOMPARE(roleSheet->suggestionButtons().size(), 1);
    QTest::qWait(200); // the fade-in
    ovtest::saveShot(*m_app, QStringLiteral("members-5-role-sheet"));
    QTest::mouseClick(roleSheet->suggestionButtons().first(), Qt::LeftButton);
    QTest::mouseClick(roleSheet->saveButton(), Qt::LeftButton);
    QVERIFY(finished.wait(kWait));
    QTRY_VERIFY_WITH_TIMEOUT(sheet->rowFor(bobId), kWait);
    QCOMPARE(sheet->rowFor(bobId)->findChild<QLabel*>(QStringLiteral("forumMemberRole"))->text(),
             l10n.forumMembersAdmin());

    // Carol leaves again.
    QTest::mouseClick(sheet->removeButtonFor(carolId), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(linktest::shownAlert(), kWait);
    QTest::qWait(200); // the fade-in
    ovtest::saveShot(*m_app, QStringLiteral("members-6-remove-question"));
    QTest::mouseClick(linktest::buttonOf(linktest::shownAlert(), l10n.forumMembersRemove()), Qt::LeftButton);
    QVERIFY(finished.wait(kWait));
    // The signal alone does not prove that the list is up to date, so both the missing row and the
    // count are polled: three members less carol leaves two.
    QTRY_VERIFY_WITH_TIMEOUT(!sheet->rowFor(carolId) && sheet->members().size() == 2, kWait);
    ovtest::saveShot(*m_app, QStringLiteral("members-7-after-changes"));

    // Closing the sheet reloads the page.
    QSignalSpy reloaded(forum, &ForumDetailScreen::loadFinished);
    // The close button belongs to the scaffold around the sheet, which is the sheet's direct
    // parent; the cast fails if another widget is put between them.
    auto* frame = qobject_cast<SheetScaffold*>(sheet->parentWidget());
    QVERIFY(frame);
    QTest::mouseClick(frame->closeButton(), Qt::LeftButton);
    QVERIFY(reloaded.wait(kWait));
    QCOMPARE(forum->controller()->members().size(), 2);
}

void TestForumMembersRoad::draftReopensFromTheDraftBox()
{
    const AppLocalizations& l10n = *AppLocalizations::current();
    // The lounge page left by the previous test; the check stops here if that test never got as
    // far as opening it.
    ForumDetailScreen* forum = page();
    QVERIFY(forum);
    // A post begun in the lounge and left.
    QTest::mouseClick(forum->newPostButton(), Qt::LeftButton);
    ForumPostComposeScreen* composer = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((composer = openComposer()), kWait);
    QTest::keyClicks(composer->titleField(), QStringLiteral("Harbour notes"));
    QTest::mouseClick(composer->closeButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(linktest::shownAlert(), kWait);
    QTest::mouseClick(linktest::buttonOf(linktest::shownAlert(), l10n.forumComposeDiscard()), Qt::LeftButton);
    // The old composer must be gone before the next one opens, because openComposer() without an
    // id could otherwise return the old one. Though the button is the discard one, the draft box
    // is expected to list this post below.
    QTRY_VERIFY_WITH_TIMEOUT(!openComposer(), kWait);

    // A new post in the other forum; its "Drafts" button opens the box.
    m_app->router()->push(QStringLiteral("/forum/2"));
    ForumDetailScreen* night = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((night = page(QStringLiteral("2"))) && !night->controller()->isLoading(), kWait);
    QTest::qWait(400);
    QTRY_VERIFY_WITH_TIMEOUT(night->newPostButton() && night->newPostButton()->isVisible(), kWait);
    QTest::mouseClick(night->newPostButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT((composer = openComposer()), kWait);
    auto* draftsButton = composer->findChild<QToolButton*>(QStringLiteral("forumComposeDrafts"));
    QVERIFY(draftsButton && draftsButton->isVisible());
    QCOMPARE(draftsButton->toolTip(), l10n.draftBoxTitle());
    ovtest::saveShot(*m_app, QStringLiteral("drafts-1-composer"));
    QTest::mouseClick(draftsButton, Qt::LeftButton);
    DraftBoxScreen* box = nullptr;
    // The tiles are counted once, so the box has to be both shown and loaded.
    QTRY_VERIFY_WITH_TIMEOUT((box = uiprobe::shownWidget<DraftBoxScreen>()) && !box->isLoading(), kWait);
    QCOMPARE(box->tiles().size(), 1);
    // The tile carries its draft id as a dynamic property; the same "1" is used below to find the
    // reopened composer.
    QCOMPARE(box->tiles().first()->property("draftId").toString(), QStringLiteral("1"));
    ovtest::saveShot(*m_app, QStringLiteral("drafts-2-box"));

    // Reopened in the lounge's composer, above the box.
    QTest::mouseClick(box->tiles().first(), Qt::LeftButton, {}, QPoint(80, 20));
    ForumPostComposeScreen* reopened = nullptr;
    // The id is needed here because the composer for forum 2, from which the box was opened, may
    // still exist.
    QTRY_VERIFY_WITH_TIMEOUT((reopened = openComposer(QStringLiteral("1"))), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(linktest::shownAlert(), kWait);
    QTest::qWait(200); // the fade-in
    ovtest::saveShot(*m_app, QStringLiteral("drafts-3-restore-question"));
    QTest::mouseClick(linktest::buttonOf(linktest::shownAlert(), l10n.forumComposeRestore()), Qt::LeftButton);
    // The composer asks before it restores, so the title is polled after the answer instead of
    // being read right away.
    QTRY_COMPARE_WITH_TIMEOUT(reopened->titleField()->text(), QStringLiteral("Harbour notes"), kWait);
    ovtest::saveShot(*m_app, QStringLiteral("drafts-4-reopened"));
}

ORVANE_TEST_MAIN(TestForumMembersRoad)
#include "tst_features_forum_members_road.moc"
