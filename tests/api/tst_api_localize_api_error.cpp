/*
 * Checks that localizeApiError turns a server's error code into text of the right language and
 * falls back to the server's own message when it cannot. The table-driven cases go through text(),
 * which puts an element two levels below an object carrying the language property, so the lookup
 * has to climb the parents to find its catalogue. English texts are compared word for word, while
 * the Chinese variants are checked for being present, different and unrepeated. The program-wide
 * catalogue set through AppLocalizations::setCurrent is shared state, so it is cleared before and
 * after each test function.
 */
#include "api/localize_api_error.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"

#include <QObject>
#include <QSet>
#include <QTest>

namespace {

// Stands for the message that comes along with the code. It equals none of the English texts
// below, so a result equal to it shows that no catalogue text was used.
const QString kMessage = QStringLiteral("server said no");

// A screen element inside a localisation scope of the given language.
struct Scoped {
    // The language is written to the scope property, here "en", "zh" or "och". Only the outermost
    // object gets it. middle has none, so a lookup that went no further than the direct parent
    // would find no catalogue.
    explicit Scoped(const char* language)
    {
        scope.setProperty(AppLocalizations::kScopeProperty, QString::fromLatin1(language));
        middle.setParent(&scope);
        element.setParent(&middle);
    }
    // The order of declaration matters. Members are destroyed in reverse, so element goes first,
    // then middle, then scope, and each leaves its parent's child list before that parent dies.
    // Declared the other way round, a QObject parent would be destroyed first and would delete
    // children that were never allocated with new.
    QObject scope;
    QObject middle;
    QObject element;
};

// Gives what localizeApiError returns for an element in a scope of this language, with kMessage as
// the server's message. The three objects are built anew for each call and die at its end, so one
// language cannot carry over into the next call.
QString text(const char* language, const QString& code)
{
    Scoped s(language);
    return localizeApiError(&s.element, ApiError{code, kMessage});
}

} // namespace

class TestLocalizeApiError : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this before each test function and, for the data-driven ones, before each row.
    // With no program-wide catalogue, a text found in a test can only come from its scope or from
    // a catalogue the test sets itself.
    void init() { AppLocalizations::setCurrent(nullptr); }
    // QtTest calls this after a failed check as well, so the catalogue set by
    // programWideCatalogueWhenNoScope() does not stay set when that test leaves early.
    void cleanup() { AppLocalizations::setCurrent(nullptr); }

    void knownCodes_data();
    void knownCodes();
    void chineseTextsAreDistinct();
    void lowerCaseAliasesRepeatTheirTexts_data();
    void lowerCaseAliasesRepeatTheirTexts();
    void unknownCodesGiveTheMessage_data();
    void unknownCodesGiveTheMessage();
    void noCatalogueGivesTheMessage();
    void programWideCatalogueWhenNoScope();
};

// One row for each code, named after it so that a failure report says which one it was: 62
// upper-case codes and two lower-case aliases. The English is written out, so a changed wording in
// the catalogue fails here. A new code needs a row here and an entry in chineseTextsAreDistinct().
void TestLocalizeApiError::knownCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("english");
    QTest::newRow("AUTH_TOKEN_EXPIRED") << u"AUTH_TOKEN_EXPIRED"_qs << u"Login session has expired"_qs;
    QTest::newRow("AUTH_FAILED") << u"AUTH_FAILED"_qs << u"Authentication failed"_qs;
    QTest::newRow("AUTH_TOKEN_LIMIT_REACHED")
        << u"AUTH_TOKEN_LIMIT_REACHED"_qs << u"Maximum number of active sessions reached"_qs;
    QTest::newRow("AUTH_NOT_AUTHENTICATED") << u"AUTH_NOT_AUTHENTICATED"_qs << u"Authentication required"_qs;
    QTest::newRow("PERMISSION_DENIED") << u"PERMISSION_DENIED"_qs
                                       << u"You do not have permission to perform this action"_qs;
    QTest::newRow("VALIDATION_INVALID_REQUEST")
        << u"VALIDATION_INVALID_REQUEST"_qs << u"Request parameters are invalid"_qs;
    QTest::newRow("VALIDATION_SEARCH_KEYWORD_TOO_SHORT")
        << u"VALIDATION_SEARCH_KEYWORD_TOO_SHORT"_qs << u"Search keyword is too short"_qs;
    QTest::newRow("RESOURCE_NOT_FOUND") << u"RESOURCE_NOT_FOUND"_qs << u"Requested resource was not found"_qs;
    QTest::newRow("RESOURCE_USER_NOT_FOUND") << u"RESOURCE_USER_NOT_FOUND"_qs << u"User does not exist"_qs;
    QTest::newRow("RESOURCE_UNAVAILABLE") << u"RESOURCE_UNAVAILABLE"_qs << u"Resource is unavailable"_qs;
    QTest::newRow("AUTH_CANNOT_REVOKE_CURRENT")
        << u"AUTH_CANNOT_REVOKE_CURRENT"_qs << u"Cannot revoke the current session token"_qs;
    QTest::newRow("PERMISSION_NOT_FRIENDS") << u"PERMISSION_NOT_FRIENDS"_qs << u"Users are not friends"_qs;
    QTest::newRow("FRIEND_BLOCKED") << u"FRIEND_BLOCKED"_qs
                                    << u"This user has blocked you, so you cannot send a friend request"_qs;
    QTest::newRow("PERMISSION_NOT_GROUP_MEMBER")
        << u"PERMISSION_NOT_GROUP_MEMBER"_qs << u"User is not a member of this group"_qs;
    QTest::newRow("FEATURE_DISABLED_PRIVATE_CHAT")
        << u"FEATURE_DISABLED_PRIVATE_CHAT"_qs << u"Private chat is disabled on this server"_qs;
    QTest::newRow("FEATURE_DISABLED_GROUP_CHAT")
        << u"FEATURE_DISABLED_GROUP_CHAT"_qs << u"Group chat is disabled on this server"_qs;
    QTest::newRow("FEATURE_DISABLED_GROUP_CREATE")
        << u"FEATURE_DISABLED_GROUP_CREATE"_qs << u"Creating groups is disabled on this server"_qs;
    QTest::newRow("FEATURE_DISABLED_FRIEND_REQUEST")
        << u"FEATURE_DISABLED_FRIEND_REQUEST"_qs << u"Friend requests are disabled on this server"_qs;
    QTest::newRow("FEATURE_DISABLED_FORUM")
        << u"FEATURE_DISABLED_FORUM"_qs << u"The forum is disabled on this server"_qs;
    QTest::newRow("FEATURE_DISABLED_STICKER")
        << u"FEATURE_DISABLED_STICKER"_qs << u"Stickers are disabled on this server"_qs;
    QTest::newRow("FEATURE_DISABLED_ANNOUNCEMENT")
        << u"FEATURE_DISABLED_ANNOUNCEMENT"_qs << u"Announcements are disabled on this server"_qs;
    QTest::newRow("RESOURCE_GROUP_NOT_FOUND") << u"RESOURCE_GROUP_NOT_FOUND"_qs << u"Group does not exist"_qs;
    QTest::newRow("RESOURCE_USER_BANNED") << u"RESOURCE_USER_BANNED"_qs << u"User account is banned"_qs;
    QTest::newRow("VALIDATION_INVALID_UID") << u"VALIDATION_INVALID_UID"_qs << u"User ID is invalid"_qs;
    QTest::newRow("VALIDATION_INVALID_FILENAME") << u"VALIDATION_INVALID_FILENAME"_qs << u"Filename is invalid"_qs;
    QTest::newRow("VALIDATION_EXTENSION_NOT_ALLOWED")
        << u"VALIDATION_EXTENSION_NOT_ALLOWED"_qs << u"File extension is not allowed"_qs;
    QTest::newRow("VALIDATION_INVALID_FILE_HASH") << u"VALIDATION_INVALID_FILE_HASH"_qs << u"File hash is invalid"_qs;
    QTest::newRow("VALIDATION_INVALID_CHUNK_PARAMETERS")
        << u"VALIDATION_INVALID_CHUNK_PARAMETERS"_qs << u"Chunk parameters are invalid"_qs;
    QTest::newRow("VALIDATION_INVALID_BASE64") << u"VALIDATION_INVALID_BASE64"_qs << u"Base64 data is invalid"_qs;
    QTest::newRow("VALIDATION_INVALID_TARGET") << u"VALIDATION_INVALID_TARGET"_qs << u"Message target is invalid"_qs;
    QTest::newRow("VALIDATION_INVALID_QUOTE") << u"VALIDATION_INVALID_QUOTE"_qs << u"Quoted message is invalid"_qs;
    QTest::newRow("VALIDATION_INVALID_CALL_ID") << u"VALIDATION_INVALID_CALL_ID"_qs << u"Call ID is invalid"_qs;
    QTest::newRow("VALIDATION_MESSAGE_TOO_LONG") << u"VALIDATION_MESSAGE_TOO_LONG"_qs << u"Message is too long"_qs;
    QTest::newRow("VALIDATION_REQUEST_MESSAGE_TOO_LONG")
        << u"VALIDATION_REQUEST_MESSAGE_TOO_LONG"_qs << u"Request message is too long"_qs;
    QTest::newRow("VALIDATION_MISSING_PARAMETER")
        << u"VALIDATION_MISSING_PARAMETER"_qs << u"A required parameter is missing"_qs;
    QTest::newRow("FILE_NOT_OWNED") << u"FILE_NOT_OWNED"_qs << u"You do not own this file"_qs;
    QTest::newRow("FILE_UNAVAILABLE") << u"FILE_UNAVAILABLE"_qs << u"File is unavailable"_qs;
    QTest::newRow("FILE_TOO_LARGE") << u"FILE_TOO_LARGE"_qs << u"File exceeds the maximum size"_qs;
    QTest::newRow("FILE_CHUNK_TOO_LARGE") << u"FILE_CHUNK_TOO_LARGE"_qs << u"Chunk exceeds the maximum size"_qs;
    QTest::newRow("FILE_STORAGE_QUOTA_EXCEEDED")
        << u"FILE_STORAGE_QUOTA_EXCEEDED"_qs << u"Storage quota has been exceeded"_qs;
    QTest::newRow("FILE_TOO_MANY_UPLOADS") << u"FILE_TOO_MANY_UPLOADS"_qs << u"Too many concurrent uploads"_qs;
    QTest::newRow("FILE_DECODE_FAILED") << u"FILE_DECODE_FAILED"_qs << u"File data could not be decoded"_qs;
    QTest::newRow("FILE_MISSING_FILE_ID") << u"FILE_MISSING_FILE_ID"_qs << u"file_id is required"_qs;
    QTest::newRow("FILE_INVALID_FILE_ID") << u"FILE_INVALID_FILE_ID"_qs << u"File ID is invalid"_qs;
    QTest::newRow("FILE_CHUNK_TOTAL_MISMATCH")
        << u"FILE_CHUNK_TOTAL_MISMATCH"_qs << u"Chunk total does not match the upload"_qs;
    QTest::newRow("FILE_MISSING_CHUNK") << u"FILE_MISSING_CHUNK"_qs << u"One or more file chunks are missing"_qs;
    QTest::newRow("FILE_WRITE_FAILED") << u"FILE_WRITE_FAILED"_qs << u"File could not be written"_qs;
    QTest::newRow("FILE_DIRECTORY_CREATION_FAILED")
        << u"FILE_DIRECTORY_CREATION_FAILED"_qs << u"Upload directory could not be created"_qs;
    QTest::newRow("FILE_CHUNK_INFO_FAILED")
        << u"FILE_CHUNK_INFO_FAILED"_qs << u"Chunk information could not be recorded"_qs;
    QTest::newRow("FILE_CHUNK_READ_FAILED")
        << u"FILE_CHUNK_READ_FAILED"_qs << u"Chunk information could not be read"_qs;
    QTest::newRow("FILE_HASH_VERIFICATION_FAILED")
        << u"FILE_HASH_VERIFICATION_FAILED"_qs << u"File hash verification failed"_qs;
    QTest::newRow("FILE_FINALIZATION_FAILED")
        << u"FILE_FINALIZATION_FAILED"_qs << u"File upload finalization failed"_qs;
    QTest::newRow("FILE_REFERENCE_FAILED") << u"FILE_REFERENCE_FAILED"_qs << u"File reference could not be created"_qs;
    QTest::newRow("FILE_UPLOAD_FAILED") << u"FILE_UPLOAD_FAILED"_qs << u"File upload failed"_qs;
    QTest::newRow("STICKER_UNSUPPORTED_TYPE") << u"STICKER_UNSUPPORTED_TYPE"_qs << u"Sticker type is not supported"_qs;
    QTest::newRow("STICKER_TOO_LARGE") << u"STICKER_TOO_LARGE"_qs << u"Sticker exceeds the maximum size"_qs;
    QTest::newRow("STICKER_QUOTA_EXCEEDED")
        << u"STICKER_QUOTA_EXCEEDED"_qs << u"Sticker storage quota has been exceeded"_qs;
    QTest::newRow("MESSAGE_CLIENT_MID_CONFLICT")
        << u"MESSAGE_CLIENT_MID_CONFLICT"_qs << u"Message client ID conflicts with existing content"_qs;
    QTest::newRow("MESSAGE_ALREADY_RECALLED")
        << u"MESSAGE_ALREADY_RECALLED"_qs << u"Message has already been recalled"_qs;
    QTest::newRow("RATE_LIMITED") << u"RATE_LIMITED"_qs << u"Too many requests"_qs;
    QTest::newRow("CONFLICT") << u"CONFLICT"_qs << u"Resource conflict"_qs;
    QTest::newRow("SERVER_ERROR") << u"SERVER_ERROR"_qs << u"Internal server error"_qs;
    // The aliases repeat the English of RATE_LIMITED and VALIDATION_SEARCH_KEYWORD_TOO_SHORT. The
    // second also lacks the VALIDATION_ prefix, so an alias is not always its code in lower case.
    QTest::newRow("rate_limited") << u"rate_limited"_qs << u"Too many requests"_qs;
    QTest::newRow("search_keyword_too_short") << u"search_keyword_too_short"_qs << u"Search keyword is too short"_qs;
}

// Only the English text is fixed in full. For the Chinese variants it is enough that there is a
// text and that it is not the English one, which catches an entry left untranslated.
void TestLocalizeApiError::knownCodes()
{
    QFETCH(QString, code);
    QFETCH(QString, english);
    QCOMPARE(text("en", code), english);

    const QString zh = text("zh", code);
    const QString och = text("och", code);
    QVERIFY(!zh.isEmpty());
    QVERIFY(!och.isEmpty());
    QVERIFY(zh != english);
    QVERIFY(och != english);
    // A code missing from the zh catalogue would give the server's message, which is neither empty
    // nor equal to the English text and would pass the checks above.
    QVERIFY(zh != kMessage);
    // Only "FILE_UNAVAILABLE" has the same text in both Chinese variants.
    if (code == u"FILE_UNAVAILABLE") {
        // Both texts are spelled out, since the comparison in the other branch would fail for this
        // code. If one variant gets a wording of its own, this branch has to change with it.
        QCOMPARE(zh, u"文件不可用"_qs);
        QCOMPARE(och, u"文件不可用"_qs);
    } else {
        // A difference here shows that och has its own entry and is not served from the zh
        // catalogue.
        QVERIFY2(zh != och, qPrintable(code));
    }
}

void TestLocalizeApiError::chineseTextsAreDistinct()
{
    // Every code has a text of its own in each locale (no row copied onto another),
    // apart from the two lower-case aliases.
    const QStringList codes = {"AUTH_TOKEN_EXPIRED",
                               "AUTH_FAILED",
                               "AUTH_TOKEN_LIMIT_REACHED",
                               "AUTH_NOT_AUTHENTICATED",
                               "PERMISSION_DENIED",
                               "VALIDATION_INVALID_REQUEST",
                               "VALIDATION_SEARCH_KEYWORD_TOO_SHORT",
                               "RESOURCE_NOT_FOUND",
                               "RESOURCE_USER_NOT_FOUND",
                               "RESOURCE_UNAVAILABLE",
                               "AUTH_CANNOT_REVOKE_CURRENT",
                               "PERMISSION_NOT_FRIENDS",
                               "FRIEND_BLOCKED",
                               "PERMISSION_NOT_GROUP_MEMBER",
                               "FEATURE_DISABLED_PRIVATE_CHAT",
                               "FEATURE_DISABLED_GROUP_CHAT",
                               "FEATURE_DISABLED_GROUP_CREATE",
                               "FEATURE_DISABLED_FRIEND_REQUEST",
                               "FEATURE_DISABLED_FORUM",
                               "FEATURE_DISABLED_STICKER",
                               "FEATURE_DISABLED_ANNOUNCEMENT",
                               "RESOURCE_GROUP_NOT_FOUND",
                               "RESOURCE_USER_BANNED",
                               "VALIDATION_INVALID_UID",
                               "VALIDATION_INVALID_FILENAME",
                               "VALIDATION_EXTENSION_NOT_ALLOWED",
                               "VALIDATION_INVALID_FILE_HASH",
                               "VALIDATION_INVALID_CHUNK_PARAMETERS",
                               "VALIDATION_INVALID_BASE64",
                               "VALIDATION_INVALID_TARGET",
                               "VALIDATION_INVALID_QUOTE",
                               "VALIDATION_INVALID_CALL_ID",
                               "VALIDATION_MESSAGE_TOO_LONG",
                               "VALIDATION_REQUEST_MESSAGE_TOO_LONG",
                               "VALIDATION_MISSING_PARAMETER",
                               "FILE_NOT_OWNED",
                               "FILE_UNAVAILABLE",
                               "FILE_TOO_LARGE",
                               "FILE_CHUNK_TOO_LARGE",
                               "FILE_STORAGE_QUOTA_EXCEEDED",
                               "FILE_TOO_MANY_UPLOADS",
                               "FILE_DECODE_FAILED",
                               "FILE_MISSING_FILE_ID",
                               "FILE_INVALID_FILE_ID",
                               "FILE_CHUNK_TOTAL_MISMATCH",
                               "FILE_MISSING_CHUNK",
                               "FILE_WRITE_FAILED",
                               "FILE_DIRECTORY_CREATION_FAILED",
                               "FILE_CHUNK_INFO_FAILED",
                               "FILE_CHUNK_READ_FAILED",
                               "FILE_HASH_VERIFICATION_FAILED",
                               "FILE_FINALIZATION_FAILED",
                               "FILE_REFERENCE_FAILED",
                               "FILE_UPLOAD_FAILED",
                               "STICKER_UNSUPPORTED_TYPE",
                               "STICKER_TOO_LARGE",
                               "STICKER_QUOTA_EXCEEDED",
                               "MESSAGE_CLIENT_MID_CONFLICT",
                               "MESSAGE_ALREADY_RECALLED",
                               "RATE_LIMITED",
                               "CONFLICT",
                               "SERVER_ERROR"};
    // The list is kept by hand and not read from knownCodes_data(). The fixed size makes a dropped
    // or added entry fail until the number is changed too. These 62 and the two aliases make up
    // the 64 rows there.
    QCOMPARE(codes.size(), 62);
    for (const char* language : {"en", "zh", "och"}) {
        // Each language starts with an empty set, so a text is compared only with texts of the
        // same language. That is why zh and och may share the text of FILE_UNAVAILABLE without a
        // clash.
        QSet<QString> seen;
        for (const QString& code : codes) {
            const QString t = text(language, code);
            // On a clash the output names the language and the later code of the pair, such as "zh
            // CONFLICT"; the code that gave the text first has to be looked up. Two codes missing
            // from one catalogue clash as well, because both give kMessage.
            QVERIFY2(!seen.contains(t), qPrintable(QString::fromLatin1(language) + u' ' + code));
            seen.insert(t);
        }
    }
}

void TestLocalizeApiError::lowerCaseAliasesRepeatTheirTexts_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("code");
    QTest::newRow("rate_limited") << u"rate_limited"_qs << u"RATE_LIMITED"_qs;
    QTest::newRow("search_keyword_too_short")
        << u"search_keyword_too_short"_qs << u"VALIDATION_SEARCH_KEYWORD_TOO_SHORT"_qs;
}

void TestLocalizeApiError::lowerCaseAliasesRepeatTheirTexts()
{
    QFETCH(QString, alias);
    QFETCH(QString, code);
    for (const char* language : {"en", "zh", "och"}) {
        QCOMPARE(text(language, alias), text(language, code));
        // Two unknown codes would also compare equal, as both give kMessage. This rules that out,
        // so the alias and its code agree because of a catalogue text.
        QVERIFY(text(language, alias) != kMessage);
    }
}

// Near misses of known codes, and codes without a text. They pin down that a code is matched
// exactly: no case folding ("Rate_Limited", "server_error"), no trimming ("RATE_LIMITED " with its
// blank) and no lower-case alias beyond the two listed above.
void TestLocalizeApiError::unknownCodesGiveTheMessage_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("mixed case") << u"Rate_Limited"_qs;
    QTest::newRow("lower case of an upper-case code") << u"server_error"_qs;
    QTest::newRow("upper case of an alias") << u"SEARCH_KEYWORD_TOO_SHORT"_qs;
    QTest::newRow("expired-token alias") << u"token_expired"_qs;
    QTest::newRow("account_muted") << u"account_muted"_qs;
    QTest::newRow("account_banned") << u"account_banned"_qs;
    QTest::newRow("pending_activation") << u"pending_activation"_qs;
    QTest::newRow("UNKNOWN_ERROR") << u"UNKNOWN_ERROR"_qs;
    QTest::newRow("trailing blank") << u"RATE_LIMITED "_qs;
    QTest::newRow("accessor name") << u"apiErrorRateLimited"_qs;
}

// Runs inside a scope of each language, so the message comes back although a catalogue is there.
// noCatalogueGivesTheMessage() covers the other way to the same result.
void TestLocalizeApiError::unknownCodesGiveTheMessage()
{
    QFETCH(QString, code);
    for (const char* language : {"en", "zh", "och"})
        QCOMPARE(text(language, code), kMessage);
}

void TestLocalizeApiError::noCatalogueGivesTheMessage()
{
    // Neither object carries the scope property and init() has cleared the program-wide catalogue,
    // so the climb through the parents ends with nothing found.
    QObject parent;
    QObject element(&parent);
    // The code is a known one and the message differs from its English text by "(server)". Getting
    // the message back therefore shows that no catalogue was used, and not that English stepped in
    // as a default.
    const ApiError error{u"AUTH_TOKEN_EXPIRED"_qs, u"Login session has expired (server)"_qs};
    QCOMPARE(localizeApiError(&element, error), error.message);
    // A null element is a valid argument: there are no parents to climb, so only the program-wide
    // catalogue could help, and here there is none.
    QCOMPARE(localizeApiError(nullptr, error), error.message);
}

void TestLocalizeApiError::programWideCatalogueWhenNoScope()
{
    // Stays set beyond the end of this function, until cleanup() takes it away.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::Och));
    // Has no parent and no scope property, so the text can only come from the program-wide
    // catalogue.
    QObject element;
    QCOMPARE(localizeApiError(&element, ApiError{u"FILE_UNAVAILABLE"_qs, kMessage}), u"文件不可用"_qs);
    // The expected text is read through an och scope, so both ways to the same catalogue have to
    // agree: the program-wide one with a null element, and the scoped one inside text().
    QCOMPARE(localizeApiError(nullptr, ApiError{u"SERVER_ERROR"_qs, kMessage}), text("och", u"SERVER_ERROR"_qs));
    // The nearest scope wins over the program-wide catalogue.
    QCOMPARE(text("en", u"SERVER_ERROR"_qs), u"Internal server error"_qs);
}

ORVANE_TEST_GUILESS_MAIN(TestLocalizeApiError)
#include "tst_api_localize_api_error.moc"
