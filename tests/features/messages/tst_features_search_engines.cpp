// The browser's search engines: the table, how a query stands in a search or
// suggestion address, and the suggestion replies of every shape (and garbage).
#include "features/messages/search_engines.h"
#include "support/test_registry.h"

#include <QTest>
#include <QUrl>

// The tests work on text alone: they build addresses and parse replies without sending a request.
// The encoding and reply tests are driven by tables, so a new case is one more row in the matching
// data slot.
class TestSearchEngines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fixes the order of the table as well as its content, with bing first and also the default.
    // Reordering the engines breaks this test even if no address changes.
    void engineTable()
    {
        const QList<SearchEngineConfig>& engines = SearchEngineConfig::all();
        QCOMPARE(engines.size(), 3);
        QCOMPARE(engines.at(0).id, QStringLiteral("bing"));
        QCOMPARE(engines.at(1).id, QStringLiteral("duckduckgo"));
        QCOMPARE(engines.at(2).id, QStringLiteral("baidu"));
        QCOMPARE(SearchEngineConfig::defaultEngine().id, QStringLiteral("bing"));
        for (const SearchEngineConfig& engine : engines) {
            QVERIFY(SearchEngineConfig::byId(engine.id).has_value());
            // The encoded query is appended right after the query parameter.
            for (const QString& base : {engine.searchBase, engine.autocompleteBase}) {
                // Ending in an equals sign is what allows a query to be joined on without further
                // separators.
                QVERIFY2(base.startsWith(QStringLiteral("https://")) && base.endsWith(u'='), qPrintable(base));
                QVERIFY(QUrl(base + QStringLiteral("x")).isValid());
            }
            QVERIFY(engine.privacyPolicyUrl.startsWith(QStringLiteral("https://")));
        }
        // Ids match exactly.
        QVERIFY(!SearchEngineConfig::byId(QStringLiteral("Bing")).has_value());
        // Ids are not trimmed, and an empty id finds nothing instead of giving the default engine.
        QVERIFY(!SearchEngineConfig::byId(QStringLiteral(" bing")).has_value());
        QVERIFY(!SearchEngineConfig::byId(QString()).has_value());
    }

    // A space becomes a plus sign, so a real plus has to become %2B or the two could not be told
    // apart. Other characters outside the unreserved set are written as their UTF-8 bytes: é is
    // the two bytes C3 A9.
    void queryEncoding_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("spaces") << "hello big world"
                                << "hello+big+world";
        QTest::newRow("not trimmed") << " a "
                                     << "+a+";
        QTest::newRow("unreserved stay") << "AZaz09-._~"
                                         << "AZaz09-._~";
        QTest::newRow("reserved bytes") << "a&b=c?d/e#f+g%"
                                        << "a%26b%3Dc%3Fd%2Fe%23f%2Bg%25";
        QTest::newRow("non-ASCII letters, upper-case hex")
            << QStringLiteral("café 日本") << "caf%C3%A9+%E6%97%A5%E6%9C%AC";
        // QString holds this character as two surrogate halves. They must be joined before
        // encoding, giving the four bytes of one character and not two separate sequences.
        QTest::newRow("four-byte character") << QStringLiteral("\U0001F600") << "%F0%9F%98%80";
        QTest::newRow("line break and tab") << "a\nb\tc"
                                            << "a%0Ab%09c";
        QTest::newRow("empty") << ""
                               << "";
    }

    void queryEncoding()
    {
        QFETCH(QString, query);
        QFETCH(QString, encoded);
        // Search and suggestion addresses share one encoding, so each row is checked against both
        // bases of each engine.
        for (const SearchEngineConfig& engine : SearchEngineConfig::all()) {
            QCOMPARE(engine.searchUrl(query), engine.searchBase + encoded);
            QCOMPARE(engine.autocompleteUrl(query), engine.autocompleteBase + encoded);
        }
    }

    // Three shapes are understood: a list whose second element is a list, a list of objects with a
    // phrase, and an object with a list under s. Each may be wrapped in a function call. Other
    // text gives an empty list.
    void suggestions_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("expected");
        // Also the result for broken replies, so a caller cannot tell an unreadable reply from one
        // without suggestions.
        const QStringList none;

        // Strings are trimmed, and blank ones, the number and null are dropped. The repeated two
        // stays, as duplicates are not merged.
        QTest::newRow("query and list, trimmed, blanks out")
            << "[\"que\", [\" one \", \"\", \"two\", \"   \", 3, null, \"two\"]]" << QStringList{"one", "two", "two"};
        QTest::newRow("query, list and more") << "[\"q\", [\"a\"], [\"desc\"], {\"x\": 1}]" << QStringList{"a"};
        // Only objects whose phrase is a string count; the number, the object without a phrase and
        // the loose string are passed over.
        QTest::newRow("list of phrase objects")
            << "[{\"phrase\":\" first \"},{\"phrase\":5},{\"other\":\"x\"},\"loose\","
               "{\"phrase\":\"second\"}]"
            << QStringList{"first", "second"};
        // With no list in second place the reply is read as phrase objects instead, and the two
        // strings are skipped.
        QTest::newRow("second element not a list") << "[\"q\", \"s\", {\"phrase\":\"p\"}]" << QStringList{"p"};
        // A list in first place is not taken for the suggestions; it has to stand second.
        QTest::newRow("one element that is a list") << "[[\"a\", \"b\"]]" << none;
        QTest::newRow("empty list") << "[]" << none;
        QTest::newRow("object with s") << "{\"q\":\"x\",\"s\":[\"s1\",\" s2\",\"\"]}" << QStringList{"s1", "s2"};
        QTest::newRow("object, s not a list") << "{\"s\":\"one\"}" << none;
        QTest::newRow("object without s") << "{\"suggestions\":[\"a\"]}" << none;
        // The wrapper name may contain dots, and the object inside is read just as if it stood
        // alone.
        QTest::newRow("wrapped object with s")
            << "window.baidu.sug({\"q\":\"ab\",\"p\":false,\"s\":[\"abc\",\"abd\"]})" << QStringList{"abc", "abd"};
        QTest::newRow("wrapped list, trailing white space") << "cb_1([\"q\",[\"x\"]])  \n\t" << QStringList{"x"};
        QTest::newRow("wrapped over several lines")
            << "jsonp(\n[\"q\",\n  [\"line\",\n \"two\"]]\n)" << QStringList{"line", "two"};
        // White space may follow the closing parenthesis, as in the row with cb_1, but a semicolon
        // makes the reply unreadable.
        QTest::newRow("wrapped, then a semicolon") << "cb({\"s\":[\"x\"]});" << none;
        QTest::newRow("wrapped, content not JSON") << "cb({q:\"a\",s:[\"x\"]})" << none;
        // Underscores and digits are accepted in a wrapper name, while a dash or a non-ASCII
        // letter is not.
        QTest::newRow("wrapper name with a dash") << "my-cb([\"q\",[\"x\"]])" << none;
        QTest::newRow("wrapper name not ASCII") << QStringLiteral("回调([\"q\",[\"x\"]])") << none;
        QTest::newRow("white space around JSON") << "  \n[\"q\",[\"x\"]]\n " << QStringList{"x"};
        QTest::newRow("non-ASCII suggestions") << QString::fromUtf8("[\"b\", [\"北京\", \" 天气 \"]]")
                                               << QStringList{QStringLiteral("北京"), QStringLiteral("天气")};
        QTest::newRow("empty text") << "" << none;
        QTest::newRow("only white space") << " \n " << none;
        QTest::newRow("a string") << "\"text\"" << none;
        QTest::newRow("a number") << "42" << none;
        QTest::newRow("null") << "null" << none;
        QTest::newRow("HTML error page") << "<html><body>503</body></html>" << none;
        // The complete strings before the cut are not rescued; the reply is taken whole or not at
        // all.
        QTest::newRow("cut-off JSON") << "[\"q\", [\"a\", \"b\"" << none;
        QTest::newRow("parentheses only") << "()" << none;
    }

    void suggestions()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, expected);
        // The lists are compared element by element, so order and repeats count as well.
        QCOMPARE(parseSuggestions(reply), expected);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestSearchEngines)
#include "tst_features_search_engines.moc"
