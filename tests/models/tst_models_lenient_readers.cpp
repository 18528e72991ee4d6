/*
 * Checks how loosely typed JSON values and texts become numbers, times, sender ids and display
 * text, and which input yields nothing. Most tables hold JSON as text: a test parses it with
 * jsonOf() and passes the reader a pointer through ptr(), which is null for a missing value.
 * Unreadable input gives an empty optional in most readers, while the server time reader falls
 * back to the epoch. The zone set in initTestCase() must be in force before the time tests run,
 * because the expected local times depend on it.
 */
#include "models/lenient_readers.h"
#include "support/record_test_data.h"
#include "support/test_registry.h"

#include <QTest>

#include <ctime>

using namespace LenientReaders;

namespace {

// A JSON value from its text; the empty text stands for "no value".
std::optional<OvJson> jsonOf(const QString& text)
{
    // No JSON value has an empty text, so that cell is free to mean "missing". An empty JSON
    // string is written with its two quotes in the tables.
    if (text.isEmpty()) return std::nullopt;
    return OvJson::parse(text.toStdString());
}

// The pointer leads into the optional and is good only as long as that lives. A temporary passed
// in one call lasts until the end of the full expression, so do not store the result of
// ptr(jsonOf(...)).
const OvJson* ptr(const std::optional<OvJson>& value)
{
    return value ? &*value : nullptr;
}

using recordtest::utc;

} // namespace

// The slots are defined inside the class, and some share their name with a function under test,
// which matters for the calls below.
class TestLenientReaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot once, before the other tests.
    void initTestCase()
    {
        // A zone away from UTC, so that texts without a zone show they are read as local time.
        qputenv("TZ", "XST-8");
        // In POSIX notation the sign is reversed, so "XST-8" lies eight hours ahead of UTC. The
        // call makes the C library take up the changed variable.
        tzset();
    }

    // Numbers are truncated, text has to be a whole integer in decimal or hex, and whatever does
    // not fit into 64 bits gives nothing.
    void notificationInt_data()
    {
        QTest::addColumn<QString>("value"); // JSON text; empty = missing
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("missing") << "" << std::optional<qint64>();
        QTest::newRow("null") << "null" << std::optional<qint64>();
        QTest::newRow("integer") << "42" << std::optional<qint64>(42);
        QTest::newRow("double") << "42.9" << std::optional<qint64>(42);
        // Truncation goes towards zero: -42.9 becomes -42, where rounding down would give -43.
        QTest::newRow("negative double") << "-42.9" << std::optional<qint64>(-42);
        QTest::newRow("padded text") << R"(" 17 ")" << std::optional<qint64>(17);
        QTest::newRow("signed text") << R"("+5")" << std::optional<qint64>(5);
        // The prefix selects base 16: 1 * 16 + 15 = 31. The next row adds a sign and capital
        // letters.
        QTest::newRow("hex text") << R"("0x1f")" << std::optional<qint64>(31);
        QTest::newRow("upper hex text") << R"("-0X1F")" << std::optional<qint64>(-31);
        QTest::newRow("bare 0x") << R"("0x")" << std::optional<qint64>();
        QTest::newRow("trailing letters") << R"("12abc")" << std::optional<qint64>();
        // The number 42.9 is cut to 42, but text with a fraction is refused.
        QTest::newRow("decimal text") << R"("3.5")" << std::optional<qint64>();
        QTest::newRow("empty text") << R"("")" << std::optional<qint64>();
        QTest::newRow("true") << "true" << std::optional<qint64>();
        QTest::newRow("list") << "[1]" << std::optional<qint64>();
        // Both ends of the range must pass unchanged. One above the maximum, two rows down, gives
        // nothing and does not wrap around.
        QTest::newRow("int64 max text") << R"("9223372036854775807")"
                                        << std::optional<qint64>(std::numeric_limits<qint64>::max());
        QTest::newRow("int64 min text") << R"("-9223372036854775808")"
                                        << std::optional<qint64>(std::numeric_limits<qint64>::min());
        QTest::newRow("beyond int64 text") << R"("9223372036854775808")" << std::optional<qint64>();
        // This is 2^64 - 1, which fits an unsigned 64-bit value only. A plain cast to qint64 would
        // turn it into -1.
        QTest::newRow("beyond int64 number") << "18446744073709551615" << std::optional<qint64>();
        // Converting a double this large to an integer is undefined in C++, so the range has to be
        // checked before the conversion.
        QTest::newRow("huge double") << "1e300" << std::optional<qint64>();
    }

    void notificationInt()
    {
        QFETCH(QString, value);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(_notificationInt(ptr(jsonOf(value))), expected);
    }

    // Accepts numbers and numeric text with spaces around it or an exponent. NaN, a decimal comma
    // and booleans give nothing.
    void notificationDouble_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<std::optional<double>>("expected");
        QTest::newRow("missing") << "" << std::optional<double>();
        QTest::newRow("integer") << "3" << std::optional<double>(3.0);
        QTest::newRow("double") << "-0.25" << std::optional<double>(-0.25);
        QTest::newRow("text") << R"("2.5")" << std::optional<double>(2.5);
        QTest::newRow("padded exponent text") << R"(" 1e3 ")" << std::optional<double>(1000.0);
        QTest::newRow("not a number") << R"("abc")" << std::optional<double>();
        QTest::newRow("NaN text") << R"("NaN")" << std::optional<double>();
        QTest::newRow("comma decimal") << R"("2,5")" << std::optional<double>();
        QTest::newRow("false") << "false" << std::optional<double>();
    }

    void notificationDouble()
    {
        QFETCH(QString, value);
        QFETCH(std::optional<double>, expected);
        QCOMPARE(_notificationDouble(ptr(jsonOf(value))), expected);
    }

    // A number may be seconds or milliseconds, and its size decides: up to and including 1e11 it
    // is seconds, above that milliseconds. Text has to be an ISO time, read as local time when it
    // names no zone.
    void notificationDateTime_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<std::optional<QDateTime>>("expected");
        const auto at = [](qint64 ms) { return std::optional<QDateTime>(utc(ms)); };
        QTest::newRow("missing") << "" << std::optional<QDateTime>();
        QTest::newRow("null") << "null" << std::optional<QDateTime>();
        QTest::newRow("seconds") << "1700000000" << at(1700000000000);
        QTest::newRow("milliseconds") << "1700000000123" << at(1700000000123);
        // The two rows pin the border. 100000000000 is multiplied by 1000, while 100000000001 is
        // kept as it is.
        QTest::newRow("exactly 1e11 is seconds") << "100000000000" << at(100000000000000);
        QTest::newRow("just above 1e11 is ms") << "100000000001" << at(100000000001);
        // Seconds times 1000 give about 1700000000123.9, and the rest is cut, not rounded up to
        // 124.
        QTest::newRow("fractional seconds truncate") << "1700000000.1239" << at(1700000000123);
        QTest::newRow("fractional ms truncate") << "1700000000123.9" << at(1700000000123);
        QTest::newRow("negative seconds") << "-5" << at(-5000);
        QTest::newRow("ISO with Z") << R"("2024-01-02T03:04:05.678Z")" << at(1704164645678);
        // 11:04:05 at +08:00 is 03:04:05 UTC, the second of the row above without its 678 ms.
        QTest::newRow("ISO with offset") << R"("2024-01-02T11:04:05+08:00")" << at(1704164645000);
        // Digits beyond the milliseconds are dropped: .678999 gives 678 and not 679.
        QTest::newRow("ISO microseconds") << R"("2024-01-02T03:04:05.678999+00:00")" << at(1704164645678);
        // Without a zone the text is local, and the zone from initTestCase() makes it the same
        // instant as the +08:00 row.
        QTest::newRow("ISO local (UTC+8)") << R"("2024-01-02 11:04:05")" << at(1704164645000);
        // Midnight at UTC+8 comes eight hours before midnight UTC, hence the subtraction of 8 *
        // 3600000 ms.
        QTest::newRow("ISO date only, local") << R"("2024-01-02")" << at(1704153600000 - 8 * 3600000);
        // Digits in quotes are refused here, while serverDateTime_data() expects the other reader
        // to accept them.
        QTest::newRow("numeric text is not ISO") << R"("1700000000")" << std::optional<QDateTime>();
        QTest::newRow("invalid month") << R"("2024-13-01T00:00:00Z")" << std::optional<QDateTime>();
        QTest::newRow("garbage") << R"("yesterday")" << std::optional<QDateTime>();
        QTest::newRow("boolean") << "true" << std::optional<QDateTime>();
        QTest::newRow("huge number") << "1e300" << std::optional<QDateTime>();
    }

    void notificationDateTime()
    {
        QFETCH(QString, value);
        QFETCH(std::optional<QDateTime>, expected);
        // The namespace has to be spelled out: inside this class the bare name would find the slot
        // and not the reader.
        const std::optional<QDateTime> result = LenientReaders::notificationDateTime(ptr(jsonOf(value)));
        // Presence is compared first, so a missing result fails here and neither optional is read
        // while empty.
        QCOMPARE(result.has_value(), expected.has_value());
        if (result) {
            QCOMPARE(result->toMSecsSinceEpoch(), expected->toMSecsSinceEpoch());
            // The result has to be in UTC even when the text was local or had another offset.
            // Comparing instants alone would not show a difference.
            QCOMPARE(result->timeSpec(), Qt::UTC);
        }
    }

    // One moment written in both units must give equal times. The first value lies below the 1e11
    // border and the second above it.
    void secondsAndMillisecondsAgree()
    {
        const OvJson seconds = 1718000000;
        const OvJson ms = 1718000000000;
        QCOMPARE(*LenientReaders::notificationDateTime(&seconds), *LenientReaders::notificationDateTime(&ms));
    }

    // This reader takes text and treats digits in it as a number, with the same seconds or
    // milliseconds choice. Input it cannot read becomes the epoch.
    void serverDateTime_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("nothing") << std::optional<QString>() << qint64(0);
        QTest::newRow("not a time") << std::optional<QString>(QStringLiteral("soon")) << qint64(0);
        QTest::newRow("empty") << std::optional<QString>(QString()) << qint64(0);
        QTest::newRow("seconds") << std::optional<QString>(QStringLiteral("1700000000")) << qint64(1700000000000);
        QTest::newRow("milliseconds") << std::optional<QString>(QStringLiteral("1700000000123"))
                                      << qint64(1700000000123);
        QTest::newRow("fractional seconds")
            << std::optional<QString>(QStringLiteral("1700000000.5")) << qint64(1700000000500);
        QTest::newRow("ISO") << std::optional<QString>(QStringLiteral("2024-01-02T03:04:05Z")) << qint64(1704164645000);
        // The form is right but February has no 30th, so the date falls back to the epoch and does
        // not roll over into March.
        QTest::newRow("bad date") << std::optional<QString>(QStringLiteral("2024-02-30")) << qint64(0);
    }

    void serverDateTime()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(qint64, ms);
        const QDateTime result = _serverDateTime(value);
        // Validity is checked on its own because 0 is an expected result and must stand for the
        // real epoch, not for an invalid time.
        QVERIFY(result.isValid());
        QCOMPARE(result.toMSecsSinceEpoch(), ms);
    }

    // The uid is the number after the last capital "U", or the whole text if there is none.
    void parseSenderUid_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<std::optional<qint64>>("expected");
        const auto text = [](const char* s) { return std::optional<QString>(QString::fromUtf8(s)); };
        QTest::newRow("nothing") << std::optional<QString>() << std::optional<qint64>();
        QTest::newRow("empty") << text("") << std::optional<qint64>();
        QTest::newRow("U123") << text("U123") << std::optional<qint64>(123);
        QTest::newRow("G5U77") << text("G5U77") << std::optional<qint64>(77);
        // Searching from the front would leave "1U2", which is no number. From the back the rest
        // is "2".
        QTest::newRow("last U wins") << text("xU1U2") << std::optional<qint64>(2);
        QTest::newRow("plain") << text("88") << std::optional<qint64>(88);
        QTest::newRow("U alone") << text("U") << std::optional<qint64>();
        // A small "u" does not split the text, so all of "u12" is tried as a number and fails.
        // "G5" fails in the same way.
        QTest::newRow("lower u is no prefix") << text("u12") << std::optional<qint64>();
        QTest::newRow("group only") << text("G5") << std::optional<qint64>();
    }

    void parseSenderUid()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(_parseSenderUid(value), expected);
    }

    // A JSON text gives its bare content without quotes or escapes; the other kinds give their
    // JSON notation. 12.0 keeps its ".0", and the object keeps "b" before "a", so keys are not
    // sorted.
    void textForm_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << "\"a\\\"b\""
                              << "a\"b";
        QTest::newRow("integer") << "-7"
                                 << "-7";
        QTest::newRow("whole double") << "12.0"
                                      << "12.0";
        QTest::newRow("double") << "0.1"
                                << "0.1";
        QTest::newRow("null") << "null"
                              << "null";
        QTest::newRow("bool") << "false"
                              << "false";
        QTest::newRow("object") << R"({"b":1,"a":2})"
                                << R"({"b":1,"a":2})";
    }

    void textForm()
    {
        QFETCH(QString, value);
        QFETCH(QString, text);
        QCOMPARE(jsonTextForm(OvJson::parse(value.toStdString())), text);
    }

    // The lookup gives a pointer, which keeps a field that is present but null apart from one that
    // is absent. A value that is not an object gives a null pointer too, without throwing.
    void jsonFieldLookup()
    {
        const OvJson object = {{"a", nullptr}, {"b", 1}};
        QVERIFY(jsonField(object, "a"));
        QVERIFY(jsonField(object, "a")->is_null());
        QCOMPARE(dumpJson(*jsonField(object, "b")), dumpJson(OvJson(1)));
        QVERIFY(!jsonField(object, "c"));
        QVERIFY(!jsonField(OvJson::array({1}), "b"));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestLenientReaders)
#include "tst_models_lenient_readers.moc"
