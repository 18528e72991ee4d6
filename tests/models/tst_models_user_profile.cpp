/*
 * Checks how a user profile is read from the server's JSON, written back, turned into role answers
 * and given an avatar address, and how error replies become ApiError values. The two readers treat
 * bad input in opposite ways: the profile reader throws UserProfileTypeError, while the error
 * reader falls back to a general code and message. The avatar address and its version are handed
 * in by the caller and do not come from the JSON. Role answers are worked out from the raw stat
 * text, which the profile keeps as sent.
 */
#include "models/api_error.h"
#include "models/user_profile.h"
#include "support/test_registry.h"

#include <QTest>

class TestUserProfile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAFullServerObject()
    {
        // The unknown key "extra" must be ignored, whatever its type.
        const OvJson json = OvJson::parse(R"({
            "uid": 7, "username": "alice", "email": "a@example.com", "stat": " Admin ",
            "create_time": 1700000000, "personal_sign": "hi", "introduction": "about me",
            "public_email": false, "show_read_status": false, "show_online_status": true,
            "extra": [1]
        })");
        const UserProfile p =
            UserProfile::fromServerJson(json, QStringLiteral("http://h:7001/avatar/get_avatar/user/7"), 3);
        QCOMPARE(p.uid, QStringLiteral("7"));
        QCOMPARE(p.username, QStringLiteral("alice"));
        QCOMPARE(p.email, QStringLiteral("a@example.com"));
        // The stat keeps its spaces and capitals. Cleaning it up is left to normalizedStat(),
        // which roles() tests.
        QCOMPARE(p.stat, QStringLiteral(" Admin "));
        // The time arrives as a number but is kept as text.
        QCOMPARE(p.createTime, QStringLiteral("1700000000"));
        QCOMPARE(p.personalSign, std::optional<QString>(QStringLiteral("hi")));
        QCOMPARE(p.introduction, std::optional<QString>(QStringLiteral("about me")));
        QVERIFY(!p.publicEmail);
        QVERIFY(!p.showReadStatus);
        QVERIFY(p.showOnlineStatus);
        // avatar() joins the stored address and the version as "?v=3"; the avatarUrl field itself
        // stays without it.
        QCOMPARE(p.avatar(), std::optional<QString>(QStringLiteral("http://h:7001/avatar/get_avatar/user/7?v=3")));
        QCOMPARE(p.avatarVersion, 3);
    }

    void missingOptionalValuesFallBack()
    {
        const OvJson json = {{"username", "bob"}, {"stat", "user"}, {"email", nullptr}};
        const UserProfile p = UserProfile::fromServerJson(json, std::nullopt);
        // A missing uid or create_time becomes the text "null", the same as a JSON null, and not
        // an empty string. Code that looks for a missing id must compare with that word.
        QCOMPARE(p.uid, QStringLiteral("null"));
        QCOMPARE(p.createTime, QStringLiteral("null"));
        // A null email reads as an empty text, although a number there throws.
        QCOMPARE(p.email, QString());
        QVERIFY(!p.personalSign);
        QVERIFY(!p.introduction);
        // The three visibility flags are true unless the server says otherwise.
        QVERIFY(p.publicEmail);
        QVERIFY(p.showReadStatus);
        QVERIFY(p.showOnlineStatus);
        QVERIFY(!p.avatarUrl);
        QCOMPARE(p.avatarVersion, 0);
        // Without an address there is no avatar, whatever the version is.
        QVERIFY(!p.avatar());
    }

    void textFormOfIdAndTime_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << "12"
                                 << "12";
        QTest::newRow("negative") << "-3"
                                  << "-3";
        // A text is taken without its quotes, and the leading zeros stay.
        QTest::newRow("text") << R"("0012")"
                              << "0012";
        // A whole double keeps its ".0", so 12 and 12.0 give different texts for the same number.
        QTest::newRow("whole double") << "12.0"
                                      << "12.0";
        QTest::newRow("double") << "1700000000.5"
                                << "1700000000.5";
        QTest::newRow("null") << "null"
                              << "null";
        QTest::newRow("boolean") << "true"
                                 << "true";
    }

    void textFormOfIdAndTime()
    {
        QFETCH(QString, value);
        QFETCH(QString, text);
        OvJson json = {{"username", "u"}, {"stat", "user"}};
        // The row's text is parsed as JSON, so the reader sees a real integer, double, null or
        // boolean. The same value goes into both fields because both follow the same rule.
        json["uid"] = OvJson::parse(value.toStdString());
        json["create_time"] = OvJson::parse(value.toStdString());
        const UserProfile p = UserProfile::fromServerJson(json, std::nullopt);
        QCOMPARE(p.uid, text);
        QCOMPARE(p.createTime, text);
    }

    void unreadableObjects_data()
    {
        QTest::addColumn<QString>("json");
        // username and stat are the two required keys. Rows that test another key supply both, so
        // that only the key under test can fail.
        QTest::newRow("no username") << R"({"stat":"user"})";
        QTest::newRow("null username") << R"({"username":null,"stat":"user"})";
        QTest::newRow("numeric username") << R"({"username":5,"stat":"user"})";
        QTest::newRow("no stat") << R"({"username":"u"})";
        QTest::newRow("stat a list") << R"({"username":"u","stat":["admin"]})";
        QTest::newRow("email a number") << R"({"username":"u","stat":"user","email":1})";
        QTest::newRow("personal_sign a number") << R"({"username":"u","stat":"user","personal_sign":1})";
        QTest::newRow("introduction an object") << R"({"username":"u","stat":"user","introduction":{}})";
        QTest::newRow("public_email as text") << R"({"username":"u","stat":"user","public_email":"true"})";
        // The flags must be JSON booleans; 1 is not taken as true.
        QTest::newRow("show_read_status as 1") << R"({"username":"u","stat":"user","show_read_status":1})";
        QTest::newRow("show_online_status as text") << R"({"username":"u","stat":"user","show_online_status":"no"})";
        QTest::newRow("not an object") << R"(["u"])";
    }

    void unreadableObjects()
    {
        QFETCH(QString, json);
        const OvJson value = OvJson::parse(json.toStdString());
        // The first check pins the exact error type, and the second pins its base class.
        QVERIFY_THROWS_EXCEPTION(UserProfileTypeError, UserProfile::fromServerJson(value, std::nullopt));
        // The callers catch the standard type.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, UserProfile::fromServerJson(value, std::nullopt));
    }

    void toJsonKeyOrder()
    {
        // The keys are given in another order than the expected output, so the order must come
        // from toJson().
        UserProfile p = UserProfile::fromServerJson(
            OvJson{{"stat", "root"}, {"username", "r"}, {"uid", 1}, {"create_time", 5}}, std::nullopt, 9);
        // An unset sign, introduction and avatar are left out, while an empty email is still
        // written. The uid goes out as the text "1" although it came in as a number.
        const char* minimal = R"({"uid":"1","username":"r","email":"","stat":"root","create_time":"5",)"
                              R"("public_email":true,"show_read_status":true,"show_online_status":true})";
        // Comparing the dumped text, not the objects, makes the key order part of the check.
        QCOMPARE(dumpJson(p.toJson()), QString::fromUtf8(minimal));

        p.personalSign = QStringLiteral("s");
        p.introduction = QStringLiteral("i");
        p.avatarUrl = QStringLiteral("http://h/a?x=1");
        // The optional keys have fixed places: sign and introduction before the flags, the avatar
        // last.
        const char* full = R"({"uid":"1","username":"r","email":"","stat":"root","create_time":"5",)"
                           R"("personal_sign":"s","introduction":"i","public_email":true,)"
                           R"("show_read_status":true,"show_online_status":true,"avatar":"http://h/a?x=1"})";
        QCOMPARE(dumpJson(p.toJson()), QString::fromUtf8(full));
        // The version goes only into the avatar getter, even after an existing query.
        QCOMPARE(*p.avatar(), QStringLiteral("http://h/a?x=1?v=9"));
    }

    void roles_data()
    {
        QTest::addColumn<QString>("stat");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("root");
        QTest::newRow("user") << "user"
                              << "user" << false << false;
        // The stat is trimmed and put in lower case before it is compared.
        QTest::newRow("padded admin") << " Admin "
                                      << "admin" << true << false;
        // The trimming covers a tab as well. Root also has admin access, but an admin is not root.
        QTest::newRow("root upper") << "ROOT\t"
                                    << "root" << true << true;
        // An unknown word is kept as it is and gives no rights.
        QTest::newRow("banned") << "banned"
                                << "banned" << false << false;
        // An empty or blank stat counts as a plain user.
        QTest::newRow("empty") << ""
                               << "user" << false << false;
        QTest::newRow("blank") << "   "
                               << "user" << false << false;
        // The whole word must match; beginning with "admin" is not enough.
        QTest::newRow("administrator") << "administrator"
                                       << "administrator" << false << false;
    }

    void roles()
    {
        QFETCH(QString, stat);
        QFETCH(QString, normalized);
        QFETCH(bool, admin);
        QFETCH(bool, root);
        UserProfile p;
        // Only the stat is set, after construction, so the answers must be worked out when asked
        // for and cannot depend on the JSON reader.
        p.stat = stat;
        QCOMPARE(p.normalizedStat(), normalized);
        QCOMPARE(p.hasAdminAccess(), admin);
        QCOMPARE(p.isRoot(), root);
    }

    void demoProfile()
    {
        const UserProfile p = UserProfileDemoData::getDemoProfile();
        QCOMPARE(p.uid, QStringLiteral("1"));
        QCOMPARE(p.stat, QStringLiteral("admin"));
        QVERIFY(p.hasAdminAccess());
        QVERIFY(!p.username.isEmpty());
    }

    void apiErrorFromResponse_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing") << "{}"
                                 << "UNKNOWN_ERROR"
                                 << "Unknown error";
        // Nulls are treated like missing keys.
        QTest::newRow("nulls") << R"({"error":null,"error_message":null})"
                               << "UNKNOWN_ERROR"
                               << "Unknown error";
        QTest::newRow("code and message")
            << R"({"error":"AUTH_FAILED","error_message":"Wrong password","error_detail":"x"})"
            << "AUTH_FAILED"
            << "Wrong password";
        // Without a message the code is used as the message too.
        QTest::newRow("code only") << R"({"error":"RATE_LIMITED"})"
                                   << "RATE_LIMITED"
                                   << "RATE_LIMITED";
        // A code that is no text is turned into its JSON text form, so 404 becomes "404".
        QTest::newRow("numeric code") << R"({"error":404})"
                                      << "404"
                                      << "404";
        // The empty code is replaced by UNKNOWN_ERROR, but the message still takes the code as it
        // was sent, so it stays empty.
        QTest::newRow("empty code, no message") << R"({"error":""})"
                                                << "UNKNOWN_ERROR"
                                                << "";
        QTest::newRow("empty message falls back to code") << R"({"error":"X","error_message":""})"
                                                          << "X"
                                                          << "X";
        QTest::newRow("message without code") << R"({"error_message":"boom"})"
                                              << "UNKNOWN_ERROR"
                                              << "boom";
        QTest::newRow("boolean code") << R"({"error":true})"
                                      << "true"
                                      << "true";
        // A reply that is no object gives the general error and does not throw.
        QTest::newRow("not an object") << R"("oops")"
                                       << "UNKNOWN_ERROR"
                                       << "Unknown error";
    }

    void apiErrorFromResponse()
    {
        QFETCH(QString, reply);
        QFETCH(QString, error);
        QFETCH(QString, message);
        const ApiError e = ApiError::fromResponse(OvJson::parse(reply.toStdString()));
        QCOMPARE(e.error, error);
        QCOMPARE(e.message, message);
    }

    void tokenExpiry_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("expired");
        // Exactly two spellings count as expired, and the comparison is case sensitive:
        // token_expired matches and TOKEN_EXPIRED does not.
        QTest::newRow("upper") << "AUTH_TOKEN_EXPIRED" << true;
        QTest::newRow("lower") << "token_expired" << true;
        QTest::newRow("other case") << "TOKEN_EXPIRED" << false;
        QTest::newRow("mixed case") << "auth_token_expired" << false;
        QTest::newRow("other") << "AUTH_FAILED" << false;
    }

    void tokenExpiry()
    {
        QFETCH(QString, code);
        QFETCH(bool, expired);
        // The code goes through fromResponse(), so this also shows that the reader leaves its case
        // alone.
        QCOMPARE(ApiError::fromResponse(OvJson{{"error", toStd(code)}}).isTokenExpired(), expired);
    }

    void textForms()
    {
        const ApiError e = ApiError::fromResponse(OvJson{{"error", "AUTH_FAILED"}, {"error_message", "Bad login"}});
        QCOMPARE(e.toString(), QStringLiteral("AUTH_FAILED: Bad login"));
        const ApiErrorException ex(e);
        QCOMPARE(ex.toString(), QStringLiteral("ApiErrorException(AUTH_FAILED: Bad login)"));
        // what() carries the same text as toString(), in UTF-8, so a handler that knows only the
        // standard exception type still gets the code and the message.
        QCOMPARE(QString::fromUtf8(ex.what()), ex.toString());
        QCOMPARE(ex.error().error, QStringLiteral("AUTH_FAILED"));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestUserProfile)
#include "tst_models_user_profile.moc"
