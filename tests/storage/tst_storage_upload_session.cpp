// The stored form of a resumable upload: exact keys, lenient numbers, strict shape.
#include "storage/upload_session.h"
#include "support/test_registry.h"

#include <QTest>

namespace {

// Passing this fixed instant as the current time to both fromJson and decode keeps the expiry
// checks and the expected timestamps independent of the real clock.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000LL);

// Gives a fresh, acceptable object on each call, so a test can change one key without affecting
// the others. The sizes agree: three chunks of 5242880 make 15728640, and the remaining 100 bytes
// need a fourth.
OvJson validJson()
{
    OvJson json = OvJson::object();
    json["sessionId"] = "f1";
    json["filePath"] = "/home/a/video.mp4";
    json["fileName"] = "video.mp4";
    json["fileSize"] = 15728740;
    json["chunkSize"] = 5242880;
    json["totalChunks"] = 4;
    // Deliberately out of order: the session holds these in an unordered QSet, and the encoding
    // test expects them back as [0,1].
    json["uploadedChunks"] = OvJson::array({1, 0});
    json["expectedHash"] = "ab";
    json["createdAt"] = kNow.toMSecsSinceEpoch() - 1000;
    json["expiresAt"] = kNow.toMSecsSinceEpoch() + 3'599'000;
    return json;
}

} // namespace

class TestUploadSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encodeWritesTheKeysInOrder();
    void decodeRefuses_data();
    void decodeRefuses();
    void decodeIsLenientWithNumbers();
};

void TestUploadSession::encodeWritesTheKeysInOrder()
{
    const auto session = UploadSession::fromJson(validJson(), kNow);
    QVERIFY(session);
    // Comparing the whole text pins key order as well as values. The times come from kNow:
    // 1800000000000 - 1000 gives 1799999999000.
    const QString expected = QStringLiteral(
        "{\"sessionId\":\"f1\",\"filePath\":\"/home/a/video.mp4\",\"fileName\":\"video.mp4\",\"fileSize\":15728740,"
        "\"chunkSize\":5242880,\"totalChunks\":4,\"uploadedChunks\":[0,1],\"expectedHash\":\"ab\","
        "\"createdAt\":1799999999000,\"expiresAt\":1800003599000}");
    QCOMPARE(session->encode(), expected);
    UploadSession noHash = *session;
    // An absent hash must still be written as a null key, because a stored form lacking
    // expectedHash altogether is refused by decode.
    noHash.expectedHash.reset();
    QVERIFY(noHash.encode().contains(QStringLiteral("\"expectedHash\":null")));
}

void TestUploadSession::decodeRefuses_data()
{
    QTest::addColumn<QString>("text");
    // Each row starts from the valid object and drops one key, so a refusal can only come from
    // that key.
    const auto without = [](const char* key) {
        OvJson json = validJson();
        json.erase(key);
        return dumpJson(json);
    };
    const auto with = [](const char* key, OvJson value) {
        OvJson json = validJson();
        json[key] = std::move(value);
        return dumpJson(json);
    };
    QTest::newRow("empty text") << QString();
    QTest::newRow("not JSON") << QStringLiteral("{oops");
    QTest::newRow("a list") << QStringLiteral("[1,2]");
    QTest::newRow("no sessionId") << without("sessionId");
    QTest::newRow("no expectedHash") << without("expectedHash");
    QTest::newRow("no expiresAt") << without("expiresAt");
    QTest::newRow("sessionId a number") << with("sessionId", 7);
    QTest::newRow("fileSize a text") << with("fileSize", "10");
    QTest::newRow("expectedHash a number") << with("expectedHash", 5);
    QTest::newRow("createdAt a text") << with("createdAt", "yesterday");
    // 1e300 is a finite JSON number far beyond qint64, so its range has to be checked before
    // conversion; casting it directly is undefined in C++.
    QTest::newRow("createdAt out of range") << with("createdAt", 1e300);
    QTest::newRow("fileSize out of range") << with("fileSize", -1e300);
    QTest::newRow("uploadedChunks an object") << with("uploadedChunks", OvJson::object());
    // One millisecond before kNow, with everything else valid, so only the expiry check can refuse
    // it.
    QTest::newRow("expired") << with("expiresAt", kNow.toMSecsSinceEpoch() - 1);
}

void TestUploadSession::decodeRefuses()
{
    QFETCH(QString, text);
    QVERIFY(!UploadSession::decode(text, kNow));
}

void TestUploadSession::decodeIsLenientWithNumbers()
{
    OvJson json = validJson();
    json["fileSize"] = 15728740.9;
    json["totalChunks"] = 4.0;
    // Entries that are not numbers are skipped without refusing the session, and 2.7 is cut to 2,
    // leaving {0, 2}.
    json["uploadedChunks"] = OvJson::array({0, "one", 2.7, nullptr});
    json["expectedHash"] = nullptr;
    json["createdAt"] = 1799999999000.75;
    auto session = UploadSession::fromJson(json, kNow);
    QVERIFY(session);
    QCOMPARE(session->fileSize, qint64(15728740));
    QCOMPARE(session->totalChunks, qint64(4));
    QCOMPARE(session->uploadedChunks, (QSet<qint64>{0, 2}));
    QVERIFY(!session->expectedHash);
    QCOMPARE(session->createdAt.toMSecsSinceEpoch(), qint64(1799999999000));

    // A null list counts as no chunks uploaded, unlike an object in the same place, which is
    // refused.
    json["uploadedChunks"] = nullptr;
    session = UploadSession::fromJson(json, kNow);
    QVERIFY(session);
    QVERIFY(session->uploadedChunks.isEmpty());
}

ORVANE_TEST_GUILESS_MAIN(TestUploadSession)
#include "tst_storage_upload_session.moc"
