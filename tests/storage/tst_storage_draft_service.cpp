// Drafts and one-time acknowledgements, kept per server address and user.
#include "models/settings_service.h"
#include "storage/draft_service.h"
#include "storage/signed_in_uid_source.h"
#include "support/api_test_environment.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QTest>

namespace {

std::optional<qint64> signedInUid;

// The user the tests sign in and out by setting signedInUid.
class TestUser : public SignedInUidSource
{
public:
    std::optional<qint64> signedInUid() const override { return ::signedInUid; }
};

template <typename T>
T run(QCoro::Task<T>&& task)
{
    return ApiTestEnvironment::wait(std::move(task));
}
void run(QCoro::Task<void>&& task)
{
    QCoro::waitFor(std::move(task));
}

QString text(const std::optional<OvJson>& data, const char* key)
{
    return data ? jsonString(*data, key).value_or(QString()) : QStringLiteral("<none>");
}

QStringList draftKeys()
{
    QStringList keys;
    QFile file(SettingsService::instance().filePath());
    if (!file.open(QIODevice::ReadOnly)) return keys;
    const std::optional<OvJson> json = parseJson(file.readAll());
    if (!json) return keys;
    for (const auto& [key, value] : json->items()) {
        if (fromStd(key).startsWith(QStringLiteral("orvane_draft"))) keys << fromStd(key);
    }
    return keys;
}

} // namespace

class TestDraftStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
        static TestUser user;
        DraftService::setUidSource(&user);
    }
    void init() { signedInUid = 7; }

    void draftsArePerServerAndUser();
    void emptyDataRemovesTheDraft_data();
    void emptyDataRemovesTheDraft();
    void switchedOffTypes();
    void keysCarryOnlyUrlSafeCharacters();
    void clearingAGroup();
    void listingForumDrafts();
    void unreadableDraftIsLeftAlone();
    void acknowledgements();
};

void TestDraftStore::draftsArePerServerAndUser()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    auto& drafts = DraftService::instance();
    run(drafts.saveDraft(QStringLiteral("chat"), QStringLiteral("U12"), OvJson{{"text", "hello"}}));
    QCOMPARE(text(run(drafts.loadDraft(QStringLiteral("chat"), QStringLiteral("U12"))), "text"),
             QStringLiteral("hello"));

    signedInUid = 8; // another user of the same server
    QCOMPARE(run(drafts.loadDraft(QStringLiteral("chat"), QStringLiteral("U12"))), std::nullopt);

    signedInUid = 7;
    ServerInfo other = env.httpEntry();
    other.address = QStringLiteral("localhost"); // the same server under another address text
    env.selectServer(other);
    QCOMPARE(run(drafts.loadDraft(QStringLiteral("chat"), QStringLiteral("U12"))), std::nullopt);
    env.selectServer(env.httpEntry());
    QCOMPARE(text(run(drafts.loadDraft(QStringLiteral("chat"), QStringLiteral("U12"))), "text"),
             QStringLiteral("hello"));

    signedInUid.reset(); // signed out: nothing stored, nothing read
    QCOMPARE(run(drafts.loadDraft(QStringLiteral("chat"), QStringLiteral("U12"))), std::nullopt);
    run(drafts.saveDraft(QStringLiteral("chat"), QStringLiteral("U13"), OvJson{{"text", "x"}}));
    QCOMPARE(draftKeys().size(), 2); // the draft of U12 and its updated time
    QVERIFY(run(drafts.listDrafts()).isEmpty());
}

void TestDraftStore::emptyDataRemovesTheDraft_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("stored");
    QTest::newRow("empty chat text") << "chat"
                                     << R"({"text":""})" << false;
    QTest::newRow("a single space") << "chat"
                                    << R"({"text":" "})" << true;
    QTest::newRow("empty post") << "forum_post"
                                << R"({"title":"","content":"","attachments":[]})" << false;
    QTest::newRow("post with an attachment") << "forum_post"
                                             << R"({"title":"","content":"","attachments":[{"hash":"h"}]})" << true;
    QTest::newRow("only null") << "forum_comment"
                               << R"({"content":null})" << false;
    QTest::newRow("a number") << "forum_comment"
                              << R"({"content":"","n":0})" << true;
    QTest::newRow("an empty object") << "forum_create"
                                     << R"({"name":"","meta":{}})" << true;
}

void TestDraftStore::emptyDataRemovesTheDraft()
{
    QFETCH(QString, type);
    QFETCH(QString, data);
    QFETCH(bool, stored);
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    auto& drafts = DraftService::instance();
    run(drafts.saveDraft(type, QStringLiteral("1"), OvJson{{"title", "before"}, {"text", "before"}}));
    QCOMPARE(draftKeys().size(), 2);
    run(drafts.saveDraft(type, QStringLiteral("1"), *parseJson(data)));
    QCOMPARE(run(drafts.loadDraft(type, QStringLiteral("1"))).has_value(), stored);
    QCOMPARE(draftKeys().size(), stored ? 2 : 0); // with or without its updated time
}

void TestDraftStore::switchedOffTypes()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    auto& drafts = DraftService::instance();
    run(drafts.saveDraft(QStringLiteral("forum_comment"), QStringLiteral("3/4"), OvJson{{"content", "kept"}}));
    SettingsService::instance().setValue(QStringLiteral("saveForumDrafts"), false);
    QCOMPARE(run(drafts.loadDraft(QStringLiteral("forum_comment"), QStringLiteral("3/4"))), std::nullopt);
    run(drafts.saveDraft(QStringLiteral("forum_comment"), QStringLiteral("5/6"), OvJson{{"content", "new"}}));
    run(drafts.saveDraft(QStringLiteral("chat"), QStringLiteral("G1"), OvJson{{"text", "chat still saved"}}));
    QCOMPARE(draftKeys().size(), 4); // the earlier comment and the chat draft, each with its time
    QVERIFY(run(drafts.loadDraft(QStringLiteral("chat"), QStringLiteral("G1"))));
    // Clearing does not ask the switch.
    run(drafts.clearDraft(QStringLiteral("forum_comment"), QStringLiteral("3/4")));
    QCOMPARE(draftKeys().size(), 2);
}

void TestDraftStore::keysCarryOnlyUrlSafeCharacters()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    auto& drafts = DraftService::instance();
    run(drafts.saveDraft(QStringLiteral("forum_comment"), QStringLiteral("12/345"), OvJson{{"content", "c"}}));
    run(drafts.saveDraft(QStringLiteral("chat"), QStringLiteral("U群组?&=/"), OvJson{{"text", "t"}}));
    const QRegularExpression safe(
        QStringLiteral("^orvane_draft(meta)?_[A-Za-z0-9_=-]+_(chat|forum_comment)_[A-Za-z0-9_=-]+$"));
    const QStringList keys = draftKeys();
    QCOMPARE(keys.size(), 4);
    for (const QString& key : keys)
        QVERIFY2(safe.match(key).hasMatch(), qPrintable(key));
    QCOMPARE(text(run(drafts.loadDraft(QStringLiteral("chat"), QStringLiteral("U群组?&=/"))), "text"),
             QStringLiteral("t"));
}

void TestDraftStore::clearingAGroup()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    auto& drafts = DraftService::instance();
    run(drafts.saveDraft(QStringLiteral("forum_post"), QStringLiteral("1"), OvJson{{"title", "p"}}));
    run(drafts.saveDraft(QStringLiteral("forum_comment"), QStringLiteral("1/2"), OvJson{{"content", "c"}}));
    run(drafts.saveDraft(QStringLiteral("forum_create"), QStringLiteral("new"), OvJson{{"name", "n"}}));
    run(drafts.saveDraft(QStringLiteral("chat"), QStringLiteral("U1"), OvJson{{"text", "t"}}));
    signedInUid = 8;
    run(drafts.saveDraft(QStringLiteral("forum_post"), QStringLiteral("1"), OvJson{{"title", "other user"}}));
    signedInUid = 7;

    run(drafts.clearDraftGroup(QStringLiteral("forum")));
    QCOMPARE(draftKeys().size(), 4); // the chat draft and the other user's post, with their times
    QVERIFY(run(drafts.loadDraft(QStringLiteral("chat"), QStringLiteral("U1"))));
    signedInUid = 8;
    QVERIFY(run(drafts.loadDraft(QStringLiteral("forum_post"), QStringLiteral("1"))));
    signedInUid = 7;
    run(drafts.clearDraftGroup(QStringLiteral("chat")));
    QCOMPARE(draftKeys().size(), 2);
}

void TestDraftStore::listingForumDrafts()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    auto& drafts = DraftService::instance();
    qint64 now = 1'700'000'000'000;
    drafts.setClockForTests([&now] { return now; });
    // An id whose encoding holds "_" and "-" (base64url of "??>").
    run(drafts.saveDraft(QStringLiteral("forum_comment"), QStringLiteral("?\?>"), OvJson{{"content", " c "}}));
    now += 1000;
    run(drafts.saveDraft(
        QStringLiteral("forum_post"), QStringLiteral("9"),
        OvJson{{"title", " T "}, {"attachments", OvJson::array({{{"hash", "h1"}, {"file_name", "a.txt"}}, 5})}}));
    now += 1000;
    run(drafts.saveDraft(QStringLiteral("forum_create"), QStringLiteral("new"), OvJson{{"name", "n"}}));
    run(drafts.saveDraft(QStringLiteral("chat"), QStringLiteral("U1"), OvJson{{"text", "not listed"}}));
    // Two drafts without an updated time come last, by id.
    run(drafts.saveDraft(QStringLiteral("forum_post"), QStringLiteral("b"), OvJson{{"title", "x"}}));
    run(drafts.saveDraft(QStringLiteral("forum_post"), QStringLiteral("a"), OvJson{{"title", "y"}}));
    for (const QString& key : draftKeys()) {
        if (key.startsWith(DraftService::kMetaPrefix) && SettingsService::instance().getValue<qint64>(key, 0) == now &&
            !key.endsWith(DraftService::_encode(QStringLiteral("new"))))
            SettingsService::instance().remove(key);
    }
    drafts.setClockForTests({});

    const QList<DraftRecord> records = run(drafts.listDrafts());
    QStringList listed;
    for (const DraftRecord& record : records)
        listed << record.type + u':' + record.id;
    QCOMPARE(listed,
             (QStringList{"forum_create:new", "forum_post:9", "forum_comment:?\?>", "forum_post:a", "forum_post:b"}));
    QCOMPARE(records.at(1).title(), QStringLiteral("T"));
    QCOMPARE(records.at(1).attachments().size(), 1);
    QCOMPARE(records.at(1).attachments().first().fileName, QStringLiteral("a.txt"));
    QCOMPARE(records.at(2).content(), QStringLiteral("c"));
    QCOMPARE(records.at(0).updatedAt, std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(now, Qt::UTC)));

    // A record's type and id remove exactly that draft.
    run(drafts.clearDraft(records.at(2).type, records.at(2).id));
    QCOMPARE(run(drafts.listDrafts()).size(), 4);
}

void TestDraftStore::unreadableDraftIsLeftAlone()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    auto& drafts = DraftService::instance();
    run(drafts.saveDraft(QStringLiteral("forum_post"), QStringLiteral("1"), OvJson{{"title", "t"}}));
    const QString key =
        *run(drafts._scopedKey(QStringLiteral("draft"), QStringLiteral("forum_post"), QStringLiteral("1")));
    SettingsService::instance().setValue(key, QStringLiteral("[not an object"));
    QCOMPARE(run(drafts.loadDraft(QStringLiteral("forum_post"), QStringLiteral("1"))), std::nullopt);
    QVERIFY(run(drafts.listDrafts()).isEmpty());
    QCOMPARE(SettingsService::instance().getValue<QString>(key, {}), QStringLiteral("[not an object"));
}

void TestDraftStore::acknowledgements()
{
    ApiTestEnvironment env;
    QVERIFY(env.start({0, 0, false}));
    env.selectServer(env.httpEntry());
    auto& drafts = DraftService::instance();
    QVERIFY(!run(drafts.isAcknowledged(QStringLiteral("5"), QStringLiteral("Welcome"))));
    run(drafts.acknowledge(QStringLiteral("5"), QStringLiteral("Welcome")));
    QVERIFY(run(drafts.isAcknowledged(QStringLiteral("5"), QStringLiteral("Welcome"))));
    // A changed hint is shown again.
    QVERIFY(!run(drafts.isAcknowledged(QStringLiteral("5"), QStringLiteral("Welcome, read the rules"))));
    signedInUid = 8;
    QVERIFY(!run(drafts.isAcknowledged(QStringLiteral("5"), QStringLiteral("Welcome"))));
    signedInUid.reset();
    QVERIFY(!run(drafts.isAcknowledged(QStringLiteral("5"), QStringLiteral("Welcome"))));
    QVERIFY(draftKeys().isEmpty()); // acknowledgements are not drafts
}

ORVANE_TEST_GUILESS_MAIN(TestDraftStore)
#include "tst_storage_draft_service.moc"
