// The post card against the test server: what it loads and how the requests
// of many cards are shared (one comments request per post, one profile
// request per user), the bounded comments cache, failures that are not kept,
// the change bus, the preview cut with its mark, the menu and the tint.
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/forums/forum_attachments_row.h"
#include "features/forums/forum_change_bus.h"
#include "features/forums/forum_post_card.h"
#include "features/forums/forum_sticker_text.h"
#include "features/messages/markdown/markdown_renderer.h"
#include "route_families.h"
#include "support/api_test_environment.h"
#include "support/screenshot.h"
#include "test_server.h"
#include "ui/orvane_snackbar_service.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <tuple>

namespace {

// Forum id and post id follow, as in "1/2" for post 2 of forum 1. With them it is the exact path
// for requestCount(), without them it is the prefix for requestsUnder().
const QString kCommentsPrefix = QStringLiteral("/forum/get_all_comments/");

// A post of the seeded forum 1 as a list row gives it: no comment count and no latest comment.
ForumPost rowPost(const QString& forumId, const QString& postId, const QString& author)
{
    ForumPost post;
    post.id = postId;
    post.forumId = forumId;
    // The ids are plain strings, which lets tests pass values such as "someone" or "lounge" that
    // are not numbers.
    post.authorUid = author;
    post.title = QStringLiteral("Post ") + postId;
    post.content = QStringLiteral("Some words about ") + postId;
    // Noon in local time, stored as UTC. Turned back into local time it is 5 March in any time
    // zone, so the test of the date label does not depend on where it runs.
    post.createdAt = QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::LocalTime).toUTC();
    return post;
}

// Without a cache the card keeps an author cache of its own. Passing the same pointer to several
// cards is what makes them share the profiles they have found.
ForumPostCard::Inputs inputsOf(const ForumPost& post, std::shared_ptr<ForumAuthorCache> cache = {})
{
    ForumPostCard::Inputs inputs;
    inputs.post = post;
    inputs.authorCache = std::move(cache);
    return inputs;
}

} // namespace

// One server and its two users serve all the tests, and the card's request caches are static, so
// they outlive the cards. init() empties these caches and the request log; a comments request kept
// from an earlier test would otherwise make the next counts too low.
class TestForumPostCard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Sends the standard paths to test locations, so the run does not touch the user's own
        // settings and data. It has to come before the environment starts and may use them.
        QStandardPaths::setTestModeEnabled(true);
        qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
        m_env = std::make_unique<ApiTestEnvironment>();
        QVERIFY(m_env->start({0, 0, false}));
        m_env->selectServer(m_env->httpEntry());
        // Registered once for the whole class, so their uids are the same in every test.
        m_owner = server().addUser(QStringLiteral("harbour"), QStringLiteral("pw-harbour-1"));
        m_other = server().addUser(QStringLiteral("lighthouse"), QStringLiteral("pw-lighthouse-1"));
        QVERIFY(m_owner > 0 && m_other > 0);
    }
    void init()
    {
        ForumPostCard::resetRequestCachesForTests();
        server().clearRequests();
        // A fault left over from a test that stopped early must not hit a request of the next one.
        server().clearFaults();
    }
    void cleanupTestCase() { m_env.reset(); }

    void aCardLoadsAuthorAndLatestComment()
    {
        // Post 1 of forum 1 has one comment by the owner; the row carries none.
        ForumPostCard card(inputsOf(rowPost("1", "1", QString::number(m_owner))));
        // The constructor only starts the loading. No events have run yet, so the card is still
        // unloaded here and the count shows its placeholder.
        QVERIFY(!card.loaded());
        QCOMPARE(card.findChild<QLabel*>("forumPostCardCommentCount")->text(), QStringLiteral("..."));
        QTRY_VERIFY(card.loaded());
        QCOMPARE(card.authorName(), QStringLiteral("harbour"));
        QCOMPARE(card.commentCount(), 1);
        QCOMPARE(card.latestCommentText(), std::optional<QString>("Questions go below."));
        QCOMPARE(card.latestCommenterName(), QStringLiteral("harbour"));
        QCOMPARE(card.findChild<QLabel*>("forumPostCardDate")->text(), QStringLiteral("2026-03-05"));
        QCOMPARE(card.findChild<QLabel*>("forumPostCardLatestHeading")->text(), QStringLiteral("1 comments"));
        // The count, the latest comment and its author's uid all come from this single request.
        QCOMPARE(server().requestCount(kCommentsPrefix + "1/1"), 1);
    }

    void aPostWithItsLatestCommentAsksForNoComments()
    {
        ForumPost post = rowPost("1", "1", QString::number(m_owner));
        // The server has one comment for this post, so a 7 on the card can only come from the row.
        post.commentCount = 7;
        post.lastCommentUid = QString::number(m_other);
        post.lastCommentContent = QStringLiteral("Seen it");
        ForumPostCard card(inputsOf(post));
        QTRY_VERIFY(card.loaded());
        QCOMPARE(card.commentCount(), 7);
        // isHidden() is used because the card is never shown. isVisible() would be false for each
        // child, whatever the card had decided about it.
        QVERIFY(!card.findChild<QWidget*>("forumPostCardLatestComment")->isHidden());
        QVERIFY(card.findChild<QWidget*>("forumPostCardCommentLine")->isHidden());
        // The row gives only the uid of the commenter, so the name still takes a profile request,
        // though no comments request.
        QCOMPARE(card.latestCommenterName(), QStringLiteral("lighthouse"));
        QCOMPARE(requestsUnder(kCommentsPrefix), 0);
    }

    void manyCardsShareOneRequestPerPostAndPerAuthor()
    {
        // Twenty cards of one post, each with a cache of its own: the running
        // requests are shared, not the owners' caches.
        std::vector<std::unique_ptr<ForumPostCard>> cards;
        // All twenty cards are built before the event loop runs again, so their requests overlap
        // and there is something to share. Waiting for each card inside this loop would test the
        // kept result instead.
        for (int i = 0; i < 20; ++i)
            cards.push_back(std::make_unique<ForumPostCard>(inputsOf(rowPost("1", "2", QString::number(m_other)))));
        for (const auto& card : cards)
            QTRY_VERIFY(card->loaded());
        QCOMPARE(server().requestCount(kCommentsPrefix + "1/2"), 1);
        QCOMPARE(server().requestCount("/auth/uid/" + QString::number(m_other)), 1);
        // A profile request leaves the table of running ones when it is done. An entry left behind
        // would keep this number above 0.
        QCOMPARE(ForumPostCard::runningAuthorRequestCount(), 0);

        // A card built later for the same post takes the finished request.
        ForumPostCard later(inputsOf(rowPost("1", "2", QString::number(m_other))));
        QTRY_VERIFY(later.loaded());
        QCOMPARE(server().requestCount(kCommentsPrefix + "1/2"), 1);
        // Post 2 has no comments. The kept answer must give this too, with the box for the latest
        // comment hidden.
        QCOMPARE(later.commentCount(), 0);
        QVERIFY(later.findChild<QWidget*>("forumPostCardLatestComment")->isHidden());
    }

    void theOwnersAuthorCacheIsReadFirstAndWritten()
    {
        auto cache = std::make_shared<ForumAuthorCache>();
        // An entry holding nullopt means "asked, has no profile" and differs from a missing entry.
        // The card must take it as an answer and fall back to the uid without a request.
        cache->insert(QStringLiteral("424242"), std::nullopt); // known to have no profile
        ForumPostCard unknown(inputsOf(rowPost("1", "2", "424242"), cache));
        ForumPostCard known(inputsOf(rowPost("1", "2", QString::number(m_owner)), cache));
        // An author uid that is no number cannot be asked for. The card shows the same fallback
        // text but writes nothing into the cache.
        ForumPostCard notANumber(inputsOf(rowPost("1", "2", "someone"), cache));
        QTRY_VERIFY(unknown.loaded() && known.loaded() && notANumber.loaded());
        QCOMPARE(unknown.authorName(), QStringLiteral("UID:424242"));
        QCOMPARE(notANumber.authorName(), QStringLiteral("UID:someone"));
        QCOMPARE(server().requestCount("/auth/uid/424242"), 0);
        // This card found no entry for the owner, so it fetched the profile and stored it for the
        // cards that follow.
        QVERIFY(cache->value(QString::number(m_owner)).has_value());
        QVERIFY(!cache->contains(QStringLiteral("someone")));

        // A user the server does not know is kept as none and not asked for again.
        ForumPostCard missing(inputsOf(rowPost("1", "2", "999999"), cache));
        QTRY_VERIFY(missing.loaded());
        // contains() and not value(), because both a missing entry and a stored nullopt would come
        // back from value() as empty.
        QVERIFY(cache->contains(QStringLiteral("999999")));
        ForumPostCard missingAgain(inputsOf(rowPost("1", "2", "999999"), cache));
        QTRY_VERIFY(missingAgain.loaded());
        // The first request has long finished when the second card is built, so it is the entry in
        // the cache, not the sharing of running requests, that keeps the number at 1.
        QCOMPARE(server().requestCount("/auth/uid/999999"), 1);
    }

    void aBusChangeReloadsTheCardsOfItsPost()
    {
        ForumPostCard first(inputsOf(rowPost("1", "1", QString::number(m_owner))));
        // Same author, different post: only the post id can decide which of the two cards reloads.
        ForumPostCard second(inputsOf(rowPost("1", "2", QString::number(m_owner))));
        QTRY_VERIFY(first.loaded() && second.loaded());
        QCOMPARE(server().requestCount(kCommentsPrefix + "1/1"), 1);
        QCOMPARE(server().requestCount(kCommentsPrefix + "1/2"), 1);
        // The spies are made after the first loads, so they count reloads only.
        QSignalSpy firstLoads(&first, &ForumPostCard::loadFinished);
        QSignalSpy secondLoads(&second, &ForumPostCard::loadFinished);

        // The change has to drop the kept comments request as well. Otherwise the card would
        // reload from the old answer and the count for post 2 would stay at 1.
        ForumDataBus::instance().notifyPostsChanged(QStringLiteral("2"));
        QTRY_COMPARE(secondLoads.size(), 1);
        QCOMPARE(server().requestCount(kCommentsPrefix + "1/2"), 2);
        QCOMPARE(server().requestCount(kCommentsPrefix + "1/1"), 1);
        // Checked after the second card has finished, when a wrong reload of the first has had
        // time to start.
        QCOMPARE(firstLoads.size(), 0);

        // No post named: every card reloads, and the profiles stay known.
        ForumDataBus::instance().notifyPostsChanged();
        QTRY_COMPARE(firstLoads.size(), 1);
        QTRY_COMPARE(secondLoads.size(), 2);
        // Post 1 was asked for at its first load and at the unnamed change, post 2 also at the
        // change that named it: 2 and 3 requests.
        QCOMPARE(server().requestCount(kCommentsPrefix + "1/1"), 2);
        QCOMPARE(server().requestCount(kCommentsPrefix + "1/2"), 3);
    }

    void aForumIdThatIsNoNumberStillReloads()
    {
        ForumPostCard cached(inputsOf(rowPost("1", "2", QString::number(m_owner))));
        // Same post id as the other card, but its forum id cannot be turned into a number. It
        // finishes loading without a comments request.
        ForumPostCard odd(inputsOf(rowPost("lounge", "2", QString::number(m_owner))));
        QTRY_VERIFY(cached.loaded() && odd.loaded());
        QCOMPARE(requestsUnder(kCommentsPrefix), 1); // only the numeric one asks
        QSignalSpy oddLoads(&odd, &ForumPostCard::loadFinished);
        // Without a number no cache key can be made: the reload still comes.
        QObject::disconnect(&ForumDataBus::instance(), nullptr, &cached, nullptr);
        // With the other card cut off from the bus, only this one hears the change, so nothing
        // else can drop or renew the kept request for post 2 of forum 1.
        ForumDataBus::instance().notifyPostsChanged(QStringLiteral("2"));
        QTRY_COMPARE(oddLoads.size(), 1);
        // The post id matches the kept entry but the forum does not. A reload without a usable key
        // must leave that entry alone and send nothing.
        QVERIFY(ForumPostCard::hasCachedCommentRequest(1, 2));
        QCOMPARE(requestsUnder(kCommentsPrefix), 1);
    }

    void aFailedCommentsRequestIsNotKept()
    {
        ovtest::TestServer::Fault fault;
        fault.status = 500;
        // The fault applies to this one path. It is used up by the first request, since the second
        // card gets its answer without the faults being cleared.
        server().injectFault(kCommentsPrefix + "1/1", fault);
        ForumPostCard failed(inputsOf(rowPost("1", "1", QString::number(m_owner))));
        QTRY_VERIFY(failed.loaded());
        // A failed request still ends the loading. The card shows 0 comments instead of staying on
        // the placeholder.
        QCOMPARE(failed.commentCount(), 0);
        QVERIFY(failed.findChild<QWidget*>("forumPostCardLatestComment")->isHidden());
        QVERIFY(!ForumPostCard::hasCachedCommentRequest(1, 1));

        ForumPostCard again(inputsOf(rowPost("1", "1", QString::number(m_owner))));
        QTRY_VERIFY(again.loaded());
        // One failed request and one new one. Had the failure been kept, the second card would
        // have taken it over and shown 0 comments as well.
        QCOMPARE(server().requestCount(kCommentsPrefix + "1/1"), 2);
        QCOMPARE(again.commentCount(), 1);
        QVERIFY(ForumPostCard::hasCachedCommentRequest(1, 1));
    }

    void theCommentsCacheIsEmptiedWholeAtItsBound()
    {
        // One post more than the cache holds, so that the last one has to go past the bound.
        const QList<qint64> pids = ovtest::addForumPosts(server(), 1, m_owner, ForumPostCard::kCommentCacheLimit + 1);
        QCOMPARE(pids.size(), ForumPostCard::kCommentCacheLimit + 1);
        auto cache = std::make_shared<ForumAuthorCache>();
        for (int i = 0; i < ForumPostCard::kCommentCacheLimit; ++i) {
            // The card is destroyed at the end of each round while its finished request stays in
            // the static cache, so the entries add up without keeping the cards alive. The wait
            // below makes sure that each request is finished first.
            ForumPostCard card(inputsOf(rowPost("1", QString::number(pids[i]), QString::number(m_owner)), cache));
            QTRY_VERIFY(card.loaded());
        }
        QCOMPARE(ForumPostCard::cachedCommentRequestCount(), ForumPostCard::kCommentCacheLimit);
        QVERIFY(ForumPostCard::hasCachedCommentRequest(1, pids.first()));

        ForumPostCard next(inputsOf(rowPost("1", QString::number(pids.last()), QString::number(m_owner)), cache));
        QTRY_VERIFY(next.loaded());
        // The cache is cleared completely before the new entry goes in, so exactly 1 remains.
        // Dropping just the oldest entry would leave the count at the limit.
        QCOMPARE(ForumPostCard::cachedCommentRequestCount(), 1);
        QVERIFY(ForumPostCard::hasCachedCommentRequest(1, pids.last()));
        QVERIFY(!ForumPostCard::hasCachedCommentRequest(1, pids.first()));
        // The author cache is separate and is not emptied with the comments, so the owner's
        // profile is fetched once for all these cards.
        QCOMPARE(server().requestCount("/auth/uid/" + QString::number(m_owner)), 1);
    }

    void newInputsReloadOnlyWhenTheCommentsCouldDiffer()
    {
        ForumPost post = rowPost("1", "2", QString::number(m_owner));
        ForumPostCard card(inputsOf(post));
        QTRY_VERIFY(card.loaded());
        QSignalSpy loads(&card, &ForumPostCard::loadFinished);

        // Title, pin and selection say nothing about the comments, so they are shown at once and
        // start no load.
        post.title = QStringLiteral("A new title");
        post.isPinned = true;
        ForumPostCard::Inputs inputs = inputsOf(post);
        inputs.selected = true;
        card.setInputs(inputs);
        QCOMPARE(card.findChild<QLabel*>("forumPostCardTitle")->text(), QStringLiteral("A new title"));
        QVERIFY(!card.findChild<QWidget*>("forumPostCardPin")->isHidden());
        QTest::qWait(0);
        QCOMPARE(loads.size(), 0);

        // A changed latest comment in the row is the sign that the comments may differ. The reload
        // then uses the row's own text and count, 4, and not the server's.
        post.lastCommentUid = QString::number(m_other);
        post.lastCommentContent = QStringLiteral("fresh");
        post.commentCount = 4;
        card.setInputs(inputsOf(post));
        QTRY_COMPARE(loads.size(), 1);
        QCOMPARE(card.latestCommentText(), std::optional<QString>("fresh"));
        QCOMPARE(card.commentCount(), 4);
    }

    // Length is counted in two ways. The cut goes by QString units, at 200 or at a late line
    // break, while the mark appears only when more than 200 characters remain without the
    // surrounding white space. A preview can therefore end in an ellipsis and still have no mark.
    void thePreviewIsCutAndMarked_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<bool>("marked");
        // One character outside the basic plane, which takes two units in a QString.
        const QString astral = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("200 characters: whole, no mark") << QString(200, 'a') << QString(200, 'a') << false;
        QTest::newRow("201 on one line: cut at 200, marked")
            << QString(201, 'a') << QString(200, 'a') + QChar(0x2026) << true;
        // 150 characters are 300 units, so the cut at 200 units leaves 100 of them. 150 characters
        // are not more than 200, so there is no mark.
        QTest::newRow("150 outside the basic plane: cut, not marked")
            << astral.repeated(150) << astral.repeated(100) + QChar(0x2026) << false;
        // The whole text has 300 units. The break at 150 lies before 200 and far enough in, so the
        // preview ends there and not in the middle of the next line.
        QTest::newRow("a line break at 150: cut there")
            << QString(150, 'b') + '\n' + QString(149, 'c') << QString(150, 'b') + QChar(0x2026) << true;
        // Cutting at the break would leave only 80 units. It is kept as text instead: 80 letters,
        // the break and 119 letters make 200.
        QTest::newRow("a line break at 80 is too early: cut at 200")
            << QString(80, 'b') + '\n' + QString(219, 'c')
            << QString(80, 'b') + '\n' + QString(119, 'c') + QChar(0x2026) << true;
        // The first 200 units are 150 letters and 50 spaces. The spaces go, so the ellipsis
        // follows the last letter directly.
        QTest::newRow("white space before the cut is dropped")
            << QString(150, 'd') + QString(60, ' ') + "end" << QString(150, 'd') + QChar(0x2026) << true;
        // 340 units in all, and the first 200 are 120 spaces and 80 letters. Only spaces at the
        // cut are dropped, not those in front. Trimmed, the text has 100 characters, hence no
        // mark.
        QTest::newRow("surrounding white space: cut, not marked")
            << QString(120, ' ') + QString(100, 'e') + QString(120, ' ')
            << QString(120, ' ') + QString(80, 'e') + QChar(0x2026) << false;
    }
    void thePreviewIsCutAndMarked()
    {
        QFETCH(QString, content);
        QFETCH(QString, preview);
        QFETCH(bool, marked);
        ForumPost post = rowPost("1", "2", QString::number(m_owner));
        post.content = content;
        ForumPostCard card(inputsOf(post));
        // The preview needs nothing from the server, so it is complete before the card has loaded.
        QCOMPARE(card.previewText(), preview);
        QCOMPARE(card.findChild<QLabel*>("forumPostCardPreview")->text(), preview);
        QCOMPARE(card.truncationMarkShown(), marked);
        // Waits for the load to end, so that no request of this card is still running when the
        // next row begins.
        QTRY_VERIFY(card.loaded());
    }

    void markdownPreviewsUseTheRendererUnlessStickersAreIn()
    {
        ForumPost post = rowPost("1", "2", QString::number(m_owner));
        post.content = QStringLiteral("Read the **house rules**");
        ForumPostCard::Inputs inputs = inputsOf(post);
        inputs.markdown = true;
        ForumPostCard card(inputs);
        // Whatever shows the preview carries the same object name, so the type asked for tells
        // which kind of widget the card chose.
        auto* renderer = card.findChild<MarkdownRenderer*>("forumPostCardPreview");
        QVERIFY(renderer);
        QVERIFY(!renderer->selectable());
        // A sticker code anywhere: the sticker text, whatever the markdown setting.
        post.content = QStringLiteral("Hello :cats+wave: there");
        // The inputs hold a copy of the post, so changing post alone would not reach the card.
        inputs.post = post;
        card.setInputs(inputs);
        // The old widget may stay until events have run, so its disappearance is waited for. Only
        // then is the new one looked up under the same name.
        QTRY_VERIFY(!card.findChild<MarkdownRenderer*>("forumPostCardPreview"));
        auto* stickers = card.findChild<ForumStickerText*>("forumPostCardPreview");
        QVERIFY(stickers);
        QCOMPARE(stickers->text(), post.content);
        // Plain mode: server text stays text, never markup.
        inputs.markdown = false;
        post.content = QStringLiteral("<b>bold?</b>");
        inputs.post = post;
        card.setInputs(inputs);
        QTRY_VERIFY(!card.findChild<ForumStickerText*>("forumPostCardPreview"));
        auto* label = card.findChild<QLabel*>("forumPostCardPreview");
        // With its automatic format a QLabel would take this text for rich text and show it in
        // bold without the tags.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), QStringLiteral("<b>bold?</b>"));
        QTRY_VERIFY(card.loaded());
    }

    void theMenuOffersDeleteOnlyToManagers_data()
    {
        QTest::addColumn<bool>("mayManage");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("reader") << false << QStringList{"Copy text", "Report"};
        QTest::newRow("manager") << true << QStringList{"Copy text", "Report", "Delete Post"};
    }
    void theMenuOffersDeleteOnlyToManagers()
    {
        QFETCH(bool, mayManage);
        QFETCH(QStringList, items);
        ForumPost post = rowPost("1", "2", QString::number(m_owner));
        post.title = QStringLiteral("Title stays out");
        post.content = QStringLiteral("The raw **content**");
        int deletes = 0;
        ForumPostCard::Inputs inputs = inputsOf(post);
        inputs.mayManage = mayManage;
        // Set for the reader too, so it is mayManage alone that decides whether the delete entry
        // is there.
        inputs.onDelete = [&deletes] { ++deletes; };
        ForumPostCard card(inputs);
        QCOMPARE(card.menuButton()->toolTip(), QStringLiteral("More"));
        // Built without a parent and never opened, so the unique_ptr owns the menu and its actions
        // can be triggered directly.
        std::unique_ptr<QMenu> menu(card._buildMenu(nullptr));
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->text();
        QCOMPARE(texts, items);

        menu->actions().first()->trigger();
        // The copy is the source of the post with its markdown signs, and without the title.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("The raw **content**"));
        QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional<QString>("Copied"));
        if (mayManage) {
            // The last entry is the delete action for a manager only. For a reader it would be the
            // report action, hence the condition.
            menu->actions().last()->trigger();
            QCOMPARE(deletes, 1);
        }
        QTRY_VERIFY(card.loaded());
    }

    void aTapRunsTheOwnersAction()
    {
        int taps = 0;
        ForumPostCard::Inputs inputs = inputsOf(rowPost("1", "2", QString::number(m_owner)));
        inputs.onTap = [&taps] { ++taps; };
        ForumPostCard card(inputs);
        // The size puts the point (200, 100), where the click goes, inside the card and away from
        // its edges.
        card.resize(420, 200);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(200, 100));
        QCOMPARE(taps, 1);
        // The menu button is no tap on the card.
        QTest::mouseClick(card.menuButton(), Qt::LeftButton);
        QCOMPARE(taps, 1);
        // The click has opened the card's menu. It is closed here so that no popup stays open for
        // the tests that follow.
        for (QMenu* menu : card.findChildren<QMenu*>())
            menu->close();
        QTRY_VERIFY(card.loaded());
    }

    void aSelectedCardIsTinted()
    {
        ForumPostCard::Inputs inputs = inputsOf(rowPost("1", "2", QString::number(m_owner)));
        ForumPostCard card(inputs);
        const QColor plain = card.cardColor();
        inputs.selected = true;
        card.setInputs(inputs);
        QVERIFY(card.cardColor() != plain);
        // QColor stores its channels as integers, so 0.45 does not come back exactly and is
        // compared with a small tolerance.
        QVERIFY(qAbs(card.cardColor().alphaF() - 0.45) < 0.01);
        inputs.selected = false;
        card.setInputs(inputs);
        // Clearing the selection must give back exactly the colour from before, not one with a
        // tint left in it.
        QCOMPARE(card.cardColor(), plain);
        QTRY_VERIFY(card.loaded());
    }

    void cardsInAList()
    {
        // The look of a list: pinned with a latest comment, a long one cut, one
        // with attachments, and the selected one.
        QWidget window;
        window.resize(520, 1200);
        auto* column = new QVBoxLayout(&window);
        column->setSpacing(12);
        // One cache for the whole list, so a profile that one card has found is there for the
        // others.
        auto cache = std::make_shared<ForumAuthorCache>();

        ForumPost pinned = rowPost("1", "1", QString::number(m_owner));
        pinned.title = QStringLiteral("Welcome aboard");
        pinned.content = QStringLiteral("Read the **house rules** before posting.");
        pinned.isPinned = true;
        ForumPostCard::Inputs first = inputsOf(pinned, cache);
        first.markdown = true;
        // The window becomes the card's parent and deletes it at the end of the test.
        column->addWidget(new ForumPostCard(first, &window));

        ForumPost longPost = rowPost("1", "2", QString::number(m_other));
        longPost.title = QStringLiteral("A very long story");
        // The sentence has 39 characters with its space, so eight of them make 312, which is
        // enough for the preview to be cut.
        longPost.content = QStringLiteral("The harbour lights came on one by one. ").repeated(8);
        column->addWidget(new ForumPostCard(inputsOf(longPost, cache), &window));

        ForumPost withFiles = rowPost("1", "2", QString::number(m_owner));
        withFiles.title = QStringLiteral("Files of the week");
        withFiles.content = QStringLiteral("Two manuals and a picture.");
        // The values are plain C strings, so all the tuples have the same type and can stand in
        // one initializer list. They become QStrings in the loop.
        for (const auto& [hash, name, mime] :
             {std::tuple{"aa01", "manual.pdf", "application/pdf"}, std::tuple{"aa02", "notes.txt", "text/plain"},
              std::tuple{"aa03", "boat.mp4", "video/mp4"}, std::tuple{"aa04", "sea.png", "image/png"}}) {
            FileAttachment file;
            file.fileHash = QString::fromLatin1(hash);
            file.fileName = QString::fromLatin1(name);
            file.mimeType = QString::fromLatin1(mime);
            file.fileSize = 123456;
            withFiles.attachments << file;
        }
        ForumPostCard::Inputs third = inputsOf(withFiles, cache);
        third.selected = true;
        column->addWidget(new ForumPostCard(third, &window));
        // Takes up the spare height below the cards, so they keep their own size at the top
        // instead of being stretched.
        column->addStretch(1);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (ForumPostCard* card : window.findChildren<ForumPostCard*>())
            QTRY_VERIFY(card->loaded());
        // Just one of the three posts has attachments, so there must be one row for the whole
        // window.
        QTRY_COMPARE(window.findChildren<ForumAttachmentsRow*>().size(), 1);
        QVERIFY(!window.findChildren<ForumAttachmentsRow*>().first()->expanded());
        // Taken only after every card has loaded, so the picture shows names and comments and no
        // placeholders.
        ovtest::saveShot(window, QStringLiteral("forum_cards_list"));
    }

private:
    ovtest::TestServer& server() { return m_env->server(); }
    // Counts requests by the start of their path, for tests that care whether anything was asked
    // at all and not for which post. It goes through m_env because server() is not const.
    int requestsUnder(const QString& prefix) const
    {
        int count = 0;
        for (const auto& request : m_env->server().requests())
            count += request.path.startsWith(prefix) ? 1 : 0;
        return count;
    }

    std::unique_ptr<ApiTestEnvironment> m_env;
    // 0 means not registered yet; initTestCase() stops the run unless both uids are above it.
    qint64 m_owner = 0;
    qint64 m_other = 0;
};

ORVANE_TEST_MAIN(TestForumPostCard)
#include "tst_features_forum_post_card.moc"
