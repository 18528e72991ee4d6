// The sticker wrappers against the local test server: the keys each request
// carries and their order, the result on success, on an error reply and when no
// reply comes, the market's query, encoded path segments, the readers of the
// list replies, and a pack made from upload to lookup.
#include "api/ov_api_client.h"
#include "support/endpoint_round_trip.h"
#include "support/test_registry.h"

#include <QTest>
#include <QUrl>

using endpoint_test::EndpointFixture;
using endpoint_test::outcome;

namespace {

// The seeded market packs, made by the account with the lowest uid (root).
const QString kCats = QStringLiteral("1001");
const QString kBlobs = QStringLiteral("1002");
const QString kLight = QStringLiteral("1003");

// A refusal as the server words it for the sticker endpoints.
const QByteArray kRefusal = R"({"success":false,"error":"STICKER_QUOTA_EXCEEDED","error_message":"quota"})";

// The first bytes of a PNG file, in base64.
const QString kPngBase64 = QStringLiteral("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAA=");

// One row of the round-trip table: what to call, as whom, and the short text expected in three
// situations. Results of different types are turned into text so that one test body can compare
// them all.
struct StickerCall {
    const char* name;
    QString path;
    bool asCreator;   // acts as the seeded packs' creator (root), else as an ordinary user
    // Compared as text after the placeholders are filled in, so the order of the keys counts as
    // well as their values. $hash stands for the seeded sticker's hash and $png for kPngBase64.
    const char* body; // the endpoint's keys as compact JSON
    QString success;
    QString error;
    // Expected when the request arrives but its reply is dropped.
    QString noReply;
    bool errorAsOther; // the error reply is a real refusal of another user, else the staged kRefusal
    // Called three times in a row's test, so it takes the current actor from the fixture at the
    // time of the call and does not store one.
    std::function<QString(EndpointFixture&)> run;
};

using endpoint_test::describeBool;

// Gives the ids in list order, as in "packs:1001,1002". An empty list gives "packs:", which is
// also what a caller sees when getCreatedStickerPacks gets no reply.
QString describePacks(const QList<StickerPack>& packs)
{
    QStringList ids;
    for (const StickerPack& pack : packs)
        ids << pack.id;
    return QStringLiteral("packs:") + ids.join(u',');
}

// Writes id@order in list order without sorting, so "owned:1002@0,1001@1" checks both the sequence
// and the stored order numbers.
QString describeOwned(const QList<OwnedStickerPack>& packs)
{
    QStringList ids;
    for (const OwnedStickerPack& owned : packs)
        ids << QStringLiteral("%1@%2").arg(owned.packId).arg(owned.order);
    return QStringLiteral("owned:") + ids.join(u',');
}

// Separates a refusal that reaches the caller as a map from a missing result. Without a success
// key the default of true applies, so such a map is not called refused and goes on to the shared
// description.
QString describeMap(const std::optional<OvJson>& value)
{
    if (value && value->value("success", true) == false) return QStringLiteral("refused");
    return endpoint_test::describeMap(value);
}

// The hash of the seeded "cats+wave" sticker, as the server stores it.
QString seededHash(EndpointFixture& f)
{
    // A failed call and an unknown code both end as an empty item here, and then as an empty hash,
    // which roundTrip checks before going on.
    const std::optional<StickerItem> item =
        ApiTestEnvironment::wait(OvApiClient::instance().stickers().lookupSticker(QStringLiteral(":cats+wave:")))
            .valueOr(std::nullopt);
    Q_UNUSED(f)
    return item ? item->fileHash : QString();
}

// The list is built on the first call and lives until the program ends, so references to its rows
// stay valid. The expected results assume the state roundTrip sets up: the ordinary user holds
// 1002, then 1001.
const QList<StickerCall>& stickerCalls()
{
    static const QList<StickerCall> calls = {
        {"getCreatedStickerPacks", "/sticker/created", true, "{}", "packs:1001,1002,1003", "packs:", "packs:", true,
         [](EndpointFixture& f) {
             // Root made the three seeded packs. Another user gets an empty list, and so does a
             // caller whose reply is lost.
             return outcome<QList<StickerPack>>(
                 OvApiClient::instance().stickers().getCreatedStickerPacks(f.actor, f.password), describePacks);
         }},
        {"getMyStickerPacks", "/sticker/mine", false, "{}", "owned:1002@0,1001@1", "owned:", "owned:", false,
         [](EndpointFixture& f) {
             // The refusal is an object where a list is expected, and it reads as an empty list,
             // not as a failure.
             return outcome<QList<OwnedStickerPack>>(
                 OvApiClient::instance().stickers().getMyStickerPacks(f.actor, f.password), describeOwned);
         }},
        {"setStickerOwnership add", "/sticker/ownership", false, R"({"pack_id":"1003","owned":true})", "true", "false",
         "false", false,
         [](EndpointFixture& f) {
             // Adds 1003, the one seeded pack the ordinary user does not hold yet.
             return outcome<bool>(
                 OvApiClient::instance().stickers().setStickerOwnership(f.actor, f.password, kLight, true),
                 describeBool);
         }},
        {"setStickerOwnership remove", "/sticker/ownership", false, R"({"pack_id":"1002","owned":false})", "true",
         "false", "false", false,
         [](EndpointFixture& f) {
             // Removes 1002, which the setup has added for this user.
             return outcome<bool>(
                 OvApiClient::instance().stickers().setStickerOwnership(f.actor, f.password, kBlobs, false),
                 describeBool);
         }},
        {"reorderStickerOwnership", "/sticker/ownership/reorder", false, R"({"pack_ids":["1001","1002"]})", "true",
         "false", "false", true,
         [](EndpointFixture& f) {
             // Turns the held order 1002, 1001 around. The other user was given neither pack, so
             // the server refuses the same list from that account.
             return outcome<bool>(OvApiClient::instance().stickers().reorderStickerOwnership(
                                      f.actor, f.password, QStringList{kCats, kBlobs}),
                                  describeBool);
         }},
        {"createStickerPack", "/sticker/pack/create", false,
         R"({"name":"Harbour gulls","prefix":"gulls","description":"Loud and proud"})", "map", "refused", "null", false,
         [](EndpointFixture& f) {
             // The caller gets the refusal as a map and can read the reason from it; null is left
             // for a lost reply.
             return outcome<std::optional<OvJson>>(OvApiClient::instance().stickers().createStickerPack(
                                                       f.actor, f.password, QStringLiteral("Harbour gulls"),
                                                       QStringLiteral("gulls"), QStringLiteral("Loud and proud")),
                                                   describeMap);
         }},
        {"reorderStickerItems", "/sticker/item/reorder", true, R"({"pack_id":"1002","sticker_ids":["5005","5004"]})",
         "true", "false", "false", true,
         [](EndpointFixture& f) {
             // Names both stickers of the pack in the new order. The server refuses a list that
             // leaves one out, as packFromUploadToLookup shows.
             return outcome<bool>(OvApiClient::instance().stickers().reorderStickerItems(f.actor, f.password, kBlobs,
                                                                                         QStringList{"5005", "5004"}),
                                  describeBool);
         }},
        {"deleteStickerItem", "/sticker/item/delete", true, R"({"pack_id":"1001","sticker_id":"5002"})", "true",
         "false", "false", true,
         [](EndpointFixture& f) {
             return outcome<bool>(OvApiClient::instance().stickers().deleteStickerItem(f.actor, f.password, kCats,
                                                                                       QStringLiteral("5002")),
                                  describeBool);
         }},
        {"createStickerItem", "/sticker/item/create", true,
         R"({"pack_id":"1003","slug":"wave","name":null,"file_hash":"$hash","size":0,"mode":0})", "map", "refused",
         "null", true,
         [](EndpointFixture& f) {
             // No name, size or mode is passed, and the request still carries them as null, 0 and
             // 0. The file hash is that of a sticker in another pack, so one stored file can serve
             // several stickers.
             return outcome<std::optional<OvJson>>(
                 OvApiClient::instance().stickers().createStickerItem(
                     f.actor, f.password, kLight, QStringLiteral("wave"), f.known.value(QStringLiteral("hash"))),
                 describeMap);
         }},
        {"uploadSticker", "/sticker/upload", false, R"({"filename":"wave.png","file_b64":"$png"})", "map", "null",
         "null", false,
         [](EndpointFixture& f) {
             // A refused upload becomes null, unlike the two create calls, which hand the refusal
             // on as a map.
             return outcome<std::optional<OvJson>>(OvApiClient::instance().stickers().uploadSticker(
                                                       f.actor, f.password, QStringLiteral("wave.png"), kPngBase64),
                                                   describeMap);
         }},
        {"deleteStickerPack", "/sticker/pack/delete", true, R"({"pack_id":"1002"})", "true", "false", "false", true,
         [](EndpointFixture& f) {
             // Only the creator may delete a pack, so the other user's attempt is a real refusal.
             return outcome<bool>(OvApiClient::instance().stickers().deleteStickerPack(f.actor, f.password, kBlobs),
                                  describeBool);
         }},
    };
    return calls;
}

} // namespace

// Covers the sticker wrappers in two ways. Tests that let the local server answer from its seeded
// packs check requests and results; tests that stage a reply check how the client reads odd or
// broken bodies. Each test, and each table row, starts its own EndpointFixture, so packs changed
// or deleted in one do not affect the next.
class TestStickerEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void marketQuery_data();
    void marketQuery();
    void marketFailures_data();
    void marketFailures();
    void plainReadsEncodeTheirSegment_data();
    void plainReadsEncodeTheirSegment();
    void plainReadFailures_data();
    void plainReadFailures();
    void createdPacksReader_data();
    void createdPacksReader();
    void myPacksReader_data();
    void myPacksReader();
    void uploadReplies_data();
    void uploadReplies();
    void packFromUploadToLookup();
};

// Passes the position in stickerCalls, as the rows hold functions that a QtTest column could not
// carry without further type registration. A failure still shows the call's name.
void TestStickerEndpoints::roundTrip_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < stickerCalls().size(); ++i)
        QTest::newRow(stickerCalls()[i].name) << i;
}

// Makes the same call three times: accepted, answered with an error, and left without a reply. The
// accepted call runs first because it needs the seeded packs unchanged; deleteStickerPack, for
// one, removes 1002.
void TestStickerEndpoints::roundTrip()
{
    QFETCH(int, index);
    const StickerCall& call = stickerCalls()[index];
    EndpointFixture f;
    QVERIFY(f.start());
    // Fetched before the call under test, since the createStickerItem row needs the hash both as
    // an argument and in its expected body.
    f.known.insert(QStringLiteral("hash"), seededHash(f));
    QVERIFY(!f.known.value(QStringLiteral("hash")).isEmpty());
    auto& client = OvApiClient::instance();
    // The ordinary user holds the blobs, then the cats.
    f.actAs(f.user);
    // The sequence of these two calls fixes the order numbers: blobs get 0 and cats get 1, as the
    // getMyStickerPacks row expects.
    QVERIFY(ApiTestEnvironment::wait(client.stickers().setStickerOwnership(f.user, f.password, kBlobs, true)));
    QVERIFY(ApiTestEnvironment::wait(client.stickers().setStickerOwnership(f.user, f.password, kCats, true)));

    const qint64 actor = call.asCreator ? f.root : f.user;
    f.actAs(actor);
    QCOMPARE(call.run(f), call.success);
    QString body = QString::fromUtf8(call.body);
    body.replace(QStringLiteral("$hash"), f.known.value(QStringLiteral("hash")));
    body.replace(QStringLiteral("$png"), kPngBase64);
    // Comparing the dumped text and not the parsed values is what makes the key order part of the
    // check.
    QCOMPARE(dumpJson(f.lastEndpointBody(call.path)), body);

    // Where the server has a natural reason to treat another user differently, the error comes
    // from its own rules. The remaining calls would succeed for that user too, so their refusal is
    // staged.
    if (call.errorAsOther)
        f.actAs(f.other);
    else
        f.answer(call.path, kRefusal);
    QCOMPARE(call.run(f), call.error);
    // The error reply also has status 200, so the client has to recognise it by the body and not
    // by the status.
    QCOMPARE(f.lastRequest(call.path)->replyStatus, 200);

    // Back to the first account, because the error step may have switched to the other user.
    f.actAs(actor);
    f.dropReplies(call.path);
    QCOMPARE(call.run(f), call.noReply);
    // Status 0 marks a request that was received and never answered. Without this check an early
    // failure in the client would look the same.
    QCOMPARE(f.lastRequest(call.path)->replyStatus, 0);
}

// The seeded packs come back as 1001, 1002, 1003 by usage and the other way round by date, so the
// ids show that the server applied the requested order.
void TestStickerEndpoints::marketQuery_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("ids");
    // With an empty search the query key is left out altogether, not sent without a value.
    QTest::newRow("by usage, no search") << "usage" << QString() << "offset=0&limit=20&order=usage"
                                         << QStringList{kCats, kBlobs, kLight};
    QTest::newRow("by date") << "date" << QString() << "offset=0&limit=20&order=date"
                             << QStringList{kLight, kBlobs, kCats};
    QTest::newRow("a search after the order") << "usage"
                                              << "blob"
                                              << "offset=0&limit=20&order=usage&query=blob" << QStringList{kBlobs};
    // The ampersand would end the value and a plus could be read as a space, so they go out as %26
    // and %2B, and the space as %20. No seeded pack matches, hence the empty list.
    QTest::newRow("a search text sent unchanged")
        << "usage"
        << "cats & dogs+1"
        << "offset=0&limit=20&order=usage&query=cats%20%26%20dogs%2B1" << QStringList{};
}

// The raw query string is compared, so the order of the parameters and their encoding both count.
// No account is set, as the market is read without one.
void TestStickerEndpoints::marketQuery()
{
    QFETCH(QString, order);
    QFETCH(QString, search);
    QFETCH(QString, query);
    QFETCH(QStringList, ids);
    EndpointFixture f;
    QVERIFY(f.start());
    const OvJson market =
        ApiTestEnvironment::wait(OvApiClient::instance().stickers().getStickerMarket(order, search)).value();
    QCOMPARE(f.lastRequest(QStringLiteral("/sticker/market"))->query, query);
    QStringList got;
    for (const OvJson& item : market.at("items"))
        got << StickerPack::fromMap(item).id;
    QCOMPARE(got, ids);
}

// Status 0 is a marker in this table for a dropped reply, not a status the server sends. The
// expected text is the beginning of the result.
void TestStickerEndpoints::marketFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("status 400") << 400 << QByteArray(R"({"error":"VALIDATION_INVALID_REQUEST"})")
                                << "fails UNKNOWN_ERROR: Failed to load sticker market";
    // A 2xx status is not enough: with no body there is nothing to parse, and the call fails as
    // BAD_REPLY.
    QTest::newRow("status 204, no body") << 204 << QByteArray() << "fails BAD_REPLY";
    // The body is valid JSON of the wrong shape, which is reported differently from a body that
    // cannot be parsed.
    QTest::newRow("a list instead of an object")
        << 200 << QByteArray("[]") << "fails UNKNOWN_ERROR: the reply is not a JSON object";
    QTest::newRow("no reply") << 0 << QByteArray() << "fails NETWORK_ERROR";
}

void TestStickerEndpoints::marketFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    EndpointFixture f;
    QVERIFY(f.start());
    if (status == 0)
        f.dropReplies(QStringLiteral("/sticker/market"));
    else
        f.answerPlain(QStringLiteral("/sticker/market"), status, body);
    // A success would show up as the dumped market, so an unexpected one is readable in the
    // failure message.
    const QString result =
        outcome<OvJson>(OvApiClient::instance().stickers().getStickerMarket(QStringLiteral("usage"), QString()),
                        [](const OvJson& market) { return dumpJson(market); });
    // Cut to the expected length because details may follow the code. "fails NETWORK_ERROR"
    // matches whatever text comes after it.
    QCOMPARE(result.left(expected.size()), expected);
}

// The expected text is name:sticker count:prefix for a pack and slug:shown name:file type for a
// sticker. An id or code the server does not know gives null, not a failure.
void TestStickerEndpoints::plainReadsEncodeTheirSegment_data()
{
    QTest::addColumn<bool>("lookup");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a pack") << false << kCats << "/sticker/pack/1001"
                            << "Harbour cats:3:cats";
    // An unencoded slash would split the id into two path segments, so it must travel as %2F; the
    // plus becomes %2B.
    QTest::newRow("a pack id with slash and plus") << false << "a/b+c"
                                                   << "/sticker/pack/a%2Fb%2Bc"
                                                   << "null";
    // A code has the form :prefix+slug:, and both the colons and the plus are encoded in the path.
    QTest::newRow("a sticker code") << true << ":cats+wave:"
                                    << "/sticker/lookup/%3Acats%2Bwave%3A"
                                    << "wave:Wave:png";
    QTest::newRow("a sticker without a name shows its slug") << true << ":cats+hungry:"
                                                             << "/sticker/lookup/%3Acats%2Bhungry%3A"
                                                             << "hungry:hungry:tgs";
    QTest::newRow("an unknown code") << true << ":cats+nope:"
                                     << "/sticker/lookup/%3Acats%2Bnope%3A"
                                     << "null";
}

// Chooses the wrapper by the lookup flag and reduces either result to text, so that one comparison
// serves both endpoints.
void TestStickerEndpoints::plainReadsEncodeTheirSegment()
{
    QFETCH(bool, lookup);
    QFETCH(QString, argument);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    EndpointFixture f;
    QVERIFY(f.start());
    auto& client = OvApiClient::instance();
    QString result;
    if (lookup) {
        result = outcome<std::optional<StickerItem>>(client.stickers().lookupSticker(argument), [](const auto& item) {
            return item ? item->slug + u':' + item->displayName() + u':' + item->fileType : QStringLiteral("null");
        });
    } else {
        result = outcome<std::optional<StickerPack>>(client.stickers().getStickerPack(argument), [](const auto& pack) {
            return pack ? QStringLiteral("%1:%2:%3").arg(pack->name).arg(pack->stickers.size()).arg(pack->prefix)
                        : QStringLiteral("null");
        });
    }
    QCOMPARE(result, expected);
    // The request must be on record under the encoded path. The result alone would not show this
    // for the null rows, since a wrongly encoded id could be unknown as well.
    QVERIFY(f.lastRequest(path));
}

// Gives both endpoints the same five replies. A status 500 reads as null here, whereas the market
// call fails on a bad status; a body of the wrong shape fails in both.
void TestStickerEndpoints::plainReadFailures_data()
{
    QTest::addColumn<bool>("lookup");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    for (const bool lookup : {false, true}) {
        const char* what = lookup ? "lookup: " : "pack: ";
        // addRow formats the name, so the "pack: " and "lookup: " rows stay distinct in the
        // output.
        QTest::addRow("%sstatus 500", what) << lookup << 500 << QByteArray("Internal Server Error") << "null";
        QTest::addRow("%sa body that is no object", what)
            << lookup << 200 << QByteArray("[1]") << "fails UNKNOWN_ERROR: the reply is not a JSON object";
        QTest::addRow("%sa body that is no JSON", what) << lookup << 200 << QByteArray("<html>") << "fails BAD_REPLY";
        // One body serves both readers. As a sticker it has a text order at the top level; as a
        // pack it has one inside its stickers list. Neither text is converted to a number.
        QTest::addRow("%sa sticker order in text", what)
            << lookup << 200 << QByteArray(R"({"id":"1","stickers":[{"id":"2","order":"1"}],"order":"1"})")
            << "fails BAD_REPLY";
        QTest::addRow("%sno reply", what) << lookup << 0 << QByteArray() << "fails NETWORK_ERROR";
    }
}

// Asks for "x" on either endpoint. The staged answers do not depend on that id, so the outcome
// comes from the reply alone.
void TestStickerEndpoints::plainReadFailures()
{
    QFETCH(bool, lookup);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    EndpointFixture f;
    QVERIFY(f.start());
    const QString prefix = lookup ? QStringLiteral("/sticker/lookup/") : QStringLiteral("/sticker/pack/");
    // Dropping names the full path of the one request made below, while the staged answer is
    // registered for the path prefix.
    if (status == 0)
        f.dropReplies(prefix + QStringLiteral("x"));
    else
        f.answerPlain(prefix, status, body, true);
    auto& client = OvApiClient::instance();
    QString result;
    if (lookup) {
        result = outcome<std::optional<StickerItem>>(
            client.stickers().lookupSticker(QStringLiteral("x")),
            [](const auto& item) { return item ? QStringLiteral("item") : QStringLiteral("null"); });
    } else {
        result = outcome<std::optional<StickerPack>>(
            client.stickers().getStickerPack(QStringLiteral("x")),
            [](const auto& pack) { return pack ? QStringLiteral("pack") : QStringLiteral("null"); });
    }
    QCOMPARE(result.left(expected.size()), expected);
}

// A missing or null items key, or a list in place of the object, gives an empty result. A present
// value of another type fails, so broken data is not mistaken for having no packs.
void TestStickerEndpoints::createdPacksReader_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");
    // The numeric id 7 reads as the text "7" and the bare 5 is dropped. The 2 inside the second
    // pack's stickers is dropped as well, without losing that pack.
    QTest::newRow("objects kept, other elements skipped")
        << QByteArray(R"({"items":[{"id":7},5,{"id":"8","stickers":[{"id":1},2]}]})") << "packs:7,8";
    QTest::newRow("no items") << QByteArray("{}") << "packs:";
    QTest::newRow("null items") << QByteArray(R"({"items":null})") << "packs:";
    QTest::newRow("a list reply") << QByteArray("[]") << "packs:";
    QTest::newRow("items not a list") << QByteArray(R"({"items":{}})")
                                      << "fails UNKNOWN_ERROR: \"items\" is not a list";
    // One pack that cannot be read fails the whole list; it is not skipped as a non-object would
    // be.
    QTest::newRow("a pack with stickers not a list")
        << QByteArray(R"({"items":[{"id":7,"stickers":3}]})") << "fails BAD_REPLY";
    // JSON spells it false, so the capital letter makes this unparseable. The upload call takes
    // the same body as a refusal instead.
    QTest::newRow("a bare False") << QByteArray("False") << "fails BAD_REPLY";
}

// The account and the request are ordinary; the staged reply replaces the server's own, so this
// tests the reader and not the seeded data.
void TestStickerEndpoints::createdPacksReader()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);
    EndpointFixture f;
    QVERIFY(f.start());
    f.actAs(f.user);
    f.answer(QStringLiteral("/sticker/created"), reply);
    const QString result = outcome<QList<StickerPack>>(
        OvApiClient::instance().stickers().getCreatedStickerPacks(f.user, f.password), describePacks);
    QCOMPARE(result.left(expected.size()), expected);
}

// This reply is a list at the top level, the reverse of the created packs: here an object reads as
// empty.
void TestStickerEndpoints::myPacksReader_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");
    // The entry with order 1 stays ahead of the one with order 0, so the client does not sort. The
    // second entry has no order and gets 0, and its numeric id becomes text.
    QTest::newRow("server order kept, non-objects skipped")
        << QByteArray(R"([{"pack_id":"9","order":1,"pack":{"id":"9"}},3,{"pack_id":2,"pack":{"id":2}}])")
        << "owned:9@1,2@0";
    QTest::newRow("an object reply") << QByteArray(R"({"items":[]})") << "owned:";
    // The nested pack is required, unlike the order, which has a default when absent.
    QTest::newRow("an entry without its pack") << QByteArray(R"([{"pack_id":"9"}])") << "fails BAD_REPLY";
    QTest::newRow("an order in text") << QByteArray(R"([{"pack_id":"9","order":"1","pack":{}}])") << "fails BAD_REPLY";
    QTest::newRow("not JSON") << QByteArray("oops") << "fails BAD_REPLY";
}

void TestStickerEndpoints::myPacksReader()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);
    EndpointFixture f;
    QVERIFY(f.start());
    f.actAs(f.user);
    f.answer(QStringLiteral("/sticker/mine"), reply);
    const QString result = outcome<QList<OwnedStickerPack>>(
        OvApiClient::instance().stickers().getMyStickerPacks(f.user, f.password), describeOwned);
    QCOMPARE(result.left(expected.size()), expected);
}

// Only a success that is exactly the boolean false turns an object reply into null. A missing key
// or the number 0 still counts as uploaded, so the check must not become a general test for falsy
// values.
void TestStickerEndpoints::uploadReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no success key still succeeds") << QByteArray(R"({"hash":"abc"})") << "map";
    QTest::newRow("success true") << QByteArray(R"({"success":true,"hash":"abc"})") << "map";
    QTest::newRow("success false") << QByteArray(R"({"success":false,"error":"STICKER_TOO_LARGE"})") << "null";
    QTest::newRow("a success that is no boolean") << QByteArray(R"({"success":0,"hash":"abc"})") << "map";
    // Not JSON, yet read as a refusal and not as a failed call.
    QTest::newRow("a bare False") << QByteArray("False") << "null";
}

void TestStickerEndpoints::uploadReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);
    EndpointFixture f;
    QVERIFY(f.start());
    f.actAs(f.user);
    f.answer(QStringLiteral("/sticker/upload"), reply);
    const QString result = outcome<std::optional<OvJson>>(
        OvApiClient::instance().stickers().uploadSticker(f.user, f.password, QStringLiteral("a.png"), kPngBase64),
        endpoint_test::describeMap);
    QCOMPARE(result, expected);
}

// Follows one pack through the server's own answers: create it, upload and add two stickers, look
// one up, reorder, delete a sticker, then delete the pack. Later steps use the ids and hashes
// returned by earlier ones, so the sequence cannot be rearranged.
void TestStickerEndpoints::packFromUploadToLookup()
{
    EndpointFixture f;
    QVERIFY(f.start());
    f.actAs(f.user);
    auto& client = OvApiClient::instance();

    const auto created = ApiTestEnvironment::wait(client.stickers().createStickerPack(
        f.user, f.password, QStringLiteral("Harbour gulls"), QStringLiteral("gulls"), QStringLiteral("Loud")));
    // The default of false means the success key has to be there and be true.
    QVERIFY(created && created->value("success", false));
    const QString packId = *jsonString(*created, "pack_id");
    // The same prefix again is refused.
    const auto again = ApiTestEnvironment::wait(client.stickers().createStickerPack(
        f.user, f.password, QStringLiteral("Other gulls"), QStringLiteral("gulls"), QString()));
    // Here the default is true, so only an explicit false passes. The name differs from the first
    // pack's, which leaves the prefix as the reason for the refusal.
    QVERIFY(again && again->value("success", true) == false);

    // Filled in creation order, squawk then dive, so first() and last() name them below.
    QStringList stickerIds;
    for (const QString& slug : {QStringLiteral("squawk"), QStringLiteral("dive")}) {
        const auto uploaded = ApiTestEnvironment::wait(
            client.stickers().uploadSticker(f.user, f.password, slug + QStringLiteral(".png"), kPngBase64));
        QVERIFY(uploaded);
        // The upload stores a file and returns its hash; createStickerItem then ties that hash to
        // a slug in the pack. The upload alone adds nothing to the pack.
        const QString hash = *jsonString(*uploaded, "hash");
        const auto item =
            ApiTestEnvironment::wait(client.stickers().createStickerItem(f.user, f.password, packId, slug, hash));
        QVERIFY(item && item->value("success", false));
        stickerIds << *jsonString(item->at("sticker"), "id");
    }
    // Not an image: refused by the server, null for the caller.
    QVERIFY(!ApiTestEnvironment::wait(
        client.stickers().uploadSticker(f.user, f.password, QStringLiteral("a.txt"), QStringLiteral("aGVsbG8="))));

    // Two layers are unwrapped: value() takes the result of the call, and the optional inside it
    // tells whether the pack exists.
    auto pack = ApiTestEnvironment::wait(client.stickers().getStickerPack(packId)).value();
    QVERIFY(pack);
    QCOMPARE(pack->stickers.size(), 2);
    QCOMPARE(pack->stickers.first().slug, QStringLiteral("squawk"));
    QCOMPARE(pack->stickers.first().fileType, QStringLiteral("png"));
    // No icon was set in this test; the pack's icon is the file of its first sticker.
    QCOMPARE(pack->iconHash, std::optional<QString>(pack->stickers.first().fileHash));

    const auto item = ApiTestEnvironment::wait(
                          client.stickers().lookupSticker(stickerCode(QStringLiteral("gulls"), QStringLiteral("dive"))))
                          .value();
    QVERIFY(item);
    // The code for dive has to lead to the second sticker, so finding the pack by its prefix is
    // not enough.
    QCOMPARE(item->id, stickerIds.last());

    // Swaps the two stickers. The pack is read again below to see that the server kept the new
    // order.
    QVERIFY(ApiTestEnvironment::wait(
        client.stickers().reorderStickerItems(f.user, f.password, packId, {stickerIds.last(), stickerIds.first()})));
    QCOMPARE(ApiTestEnvironment::wait(client.stickers().getStickerPack(packId)).value()->stickers.first().slug,
             QStringLiteral("dive"));
    // A reorder that leaves a sticker out is refused.
    QVERIFY(!ApiTestEnvironment::wait(
        client.stickers().reorderStickerItems(f.user, f.password, packId, {stickerIds.first()})));

    // The creator holds the new pack; others add it from the market.
    QCOMPARE(outcome<QList<OwnedStickerPack>>(client.stickers().getMyStickerPacks(f.user, f.password), describeOwned),
             QStringLiteral("owned:") + packId + QStringLiteral("@0"));
    QCOMPARE(outcome<QList<StickerPack>>(client.stickers().getCreatedStickerPacks(f.user, f.password), describePacks),
             QStringLiteral("packs:") + packId);

    QVERIFY(
        ApiTestEnvironment::wait(client.stickers().deleteStickerItem(f.user, f.password, packId, stickerIds.last())));
    // Repeating the same deletion is refused, as the sticker is already gone.
    QVERIFY(
        !ApiTestEnvironment::wait(client.stickers().deleteStickerItem(f.user, f.password, packId, stickerIds.last())));
    QVERIFY(ApiTestEnvironment::wait(client.stickers().deleteStickerPack(f.user, f.password, packId)));
    // The call itself succeeds and the optional is empty: a deleted pack is a normal null answer,
    // not an error.
    QVERIFY(!ApiTestEnvironment::wait(client.stickers().getStickerPack(packId)).value());
    // Deleting the pack also took it out of its creator's own list, without a separate ownership
    // call.
    QCOMPARE(outcome<QList<OwnedStickerPack>>(client.stickers().getMyStickerPacks(f.user, f.password), describeOwned),
             QStringLiteral("owned:"));
}

ORVANE_TEST_GUILESS_MAIN(TestStickerEndpoints)
#include "tst_api_sticker_endpoints.moc"
