/*
 * Exercises the text catalogue from three sides: the rows themselves, the search for the catalogue
 * that applies to an object, and the choice made from a language setting. The row test runs once
 * per catalogue entry and checks that the stored columns agree with each other and with lookup by
 * key. The object tests read and change one program-wide current catalogue, so it is set back to
 * null around every test function. The setting test passes the system locale in as a value, which
 * makes its result independent of the machine it runs on.
 */
#include "base/app_localizations.h"
#include "support/test_registry.h"

#include <QLocale>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// Column 0 is English, 1 simplified Chinese and 2 classical Chinese. No length is passed, so each
// text must be null-terminated UTF-8, and the index is not checked here.
QString column(const AppLocalizations::CatalogueRow& row, int index)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(row.texts[index]));
}

// A set ignores order and repetition, so a translation may move or repeat a placeholder: "{n} of
// {total}" and "{total}: {n}, {n}" both give {n, total}. A name that starts with a digit, as in
// "{0}", is not matched.
QSet<QString> placeholders(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(R"(\{([A-Za-z_][A-Za-z0-9_]*)\})"));
    QSet<QString> names;
    for (auto it = re.globalMatch(text); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

} // namespace

class TestAppLocalizations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this pair around every test function and every data row, so a catalogue set by
    // one test cannot decide the result of of() in the next.
    void init() { AppLocalizations::setCurrent(nullptr); }
    void cleanup() { AppLocalizations::setCurrent(nullptr); }

    void everyRowIsTranslated_data();
    void everyRowIsTranslated();
    void kindsAndColumns();
    void ofFindsTheNearestScope();
    void ofWithoutScope();
    void forLanguageSetting_data();
    void forLanguageSetting();
};

void TestAppLocalizations::everyRowIsTranslated_data()
{
    QTest::addColumn<int>("row");
    const auto rows = AppLocalizations::catalogue();
    // An empty catalogue has to fail here, because otherwise there would be no row for the test to
    // check.
    QVERIFY(!rows.empty());
    // The key serves as the row's tag, so a failure report names the entry. The test gets just the
    // index and fetches the catalogue again, which relies on the order being the same on both
    // calls.
    for (size_t i = 0; i < rows.size(); ++i)
        QTest::newRow(rows[i].key) << int(i);
}

void TestAppLocalizations::everyRowIsTranslated()
{
    QFETCH(int, row);
    const auto& r = AppLocalizations::catalogue()[static_cast<size_t>(row)];
    const QString en = column(r, 0);
    const QString zh = column(r, 1);
    const QString och = column(r, 2);
    // Trimming first makes a text of nothing but blanks count as missing.
    QVERIFY2(!en.trimmed().isEmpty(), "English text missing");
    QVERIFY2(!zh.trimmed().isEmpty(), "simplified-Chinese text missing");
    QVERIFY2(!och.trimmed().isEmpty(), "classical-Chinese text missing");
    // The accessors take their parameters from the English text: a translation must
    // use exactly the same placeholders, or a value would be lost or left unfilled.
    QCOMPARE(placeholders(zh), placeholders(en));
    QCOMPARE(placeholders(och), placeholders(en));
    // Run-time lookup by key finds the same row in every locale.
    QCOMPARE(AppLocalizations::forKind(AppLocalizations::Kind::En).lookup(QString::fromLatin1(r.key)), en);
    QCOMPARE(AppLocalizations::forKind(AppLocalizations::Kind::Zh).lookup(QString::fromLatin1(r.key)), zh);
    QCOMPARE(AppLocalizations::forKind(AppLocalizations::Kind::Och).lookup(QString::fromLatin1(r.key)), och);
}

void TestAppLocalizations::kindsAndColumns()
{
    const auto& en = AppLocalizations::forKind(AppLocalizations::Kind::En);
    const auto& zh = AppLocalizations::forKind(AppLocalizations::Kind::Zh);
    const auto& och = AppLocalizations::forKind(AppLocalizations::Kind::Och);
    // forKind() returns a reference to the base class. Casting the address instead of the
    // reference gives null on a wrong type, which fails the check where a reference cast would
    // throw.
    QVERIFY(dynamic_cast<const AppLocalizationsEn*>(&en));
    QVERIFY(dynamic_cast<const AppLocalizationsZh*>(&zh));
    QVERIFY(dynamic_cast<const AppLocalizationsOch*>(&och));
    QCOMPARE(en.languageCode(), u"en");
    QCOMPARE(zh.languageCode(), u"zh");
    QCOMPARE(och.languageCode(), u"och");
    QCOMPARE(en.appTitle(), u"Orvane Client");
    QCOMPARE(zh.appTitle(), u"Orvane 客户端"_qs);
    QCOMPARE(och.appTitle(), u"Orvane 客端"_qs);
    // An unknown key yields an empty text, not the key itself.
    QVERIFY(en.lookup(u"noSuchKey").isEmpty());
}

void TestAppLocalizations::ofFindsTheNearestScope()
{
    // The parent is declared before its children. Locals are destroyed in reverse order, so each
    // child detaches itself first; the other way round, the parent's destructor would delete
    // objects that live on the stack.
    QObject outer;
    outer.setProperty(AppLocalizations::kScopeProperty, u"zh"_qs);
    QObject middle(&outer);
    QObject element(&middle);
    // Neither element nor middle has the property yet, so the search has to climb two parents to
    // reach "zh". The next check shows that it starts at the object itself.
    QCOMPARE(AppLocalizations::of(&element), &AppLocalizations::forKind(AppLocalizations::Kind::Zh));
    QCOMPARE(AppLocalizations::of(&outer), &AppLocalizations::forKind(AppLocalizations::Kind::Zh));

    // The chain now holds "och" on middle and "zh" on outer, and the nearer one wins for element.
    middle.setProperty(AppLocalizations::kScopeProperty, u"och"_qs);
    QCOMPARE(AppLocalizations::of(&element), &AppLocalizations::forKind(AppLocalizations::Kind::Och));

    // A scope beats the program-wide catalogue.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    QCOMPARE(AppLocalizations::of(&element), &AppLocalizations::forKind(AppLocalizations::Kind::Och));
}

void TestAppLocalizations::ofWithoutScope()
{
    QObject parent;
    QObject element(&parent);
    // With no scope on the chain and no current catalogue the result is null, so null is a normal
    // answer that callers must expect.
    QCOMPARE(AppLocalizations::of(&element), nullptr);
    QCOMPARE(AppLocalizations::of(nullptr), nullptr);

    const auto* och = &AppLocalizations::forKind(AppLocalizations::Kind::Och);
    AppLocalizations::setCurrent(och);
    QCOMPARE(AppLocalizations::current(), och);
    // Once a current catalogue is set it serves as the fallback, for an object without a scope and
    // for a null object alike.
    QCOMPARE(AppLocalizations::of(&element), och);
    QCOMPARE(AppLocalizations::of(nullptr), och);
}

void TestAppLocalizations::forLanguageSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("expected");
    // In the rows with an explicit language the system locale points to a different result, so
    // they pass only if the setting takes precedence.
    QTest::newRow("zh") << "zh"
                        << "en_US"
                        << "zh";
    QTest::newRow("en") << "en"
                        << "zh_CN"
                        << "en";
    QTest::newRow("och") << "och"
                         << "en_US"
                         << "och";
    QTest::newRow("system, English") << "system"
                                     << "en_GB"
                                     << "en";
    QTest::newRow("system, simplified Chinese") << "system"
                                                << "zh_CN"
                                                << "zh";
    QTest::newRow("system, traditional Chinese") << "system"
                                                 << "zh_TW"
                                                 << "zh";
    // Under "system", English locales give "en", while Japanese and the C locale, which are
    // neither English nor Chinese, end up with "zh".
    QTest::newRow("system, Japanese") << "system"
                                      << "ja_JP"
                                      << "zh";
    QTest::newRow("system, C") << "system"
                               << "C"
                               << "zh";
}

void TestAppLocalizations::forLanguageSetting()
{
    QFETCH(QString, setting);
    QFETCH(QString, system);
    QFETCH(QString, expected);
    QCOMPARE(AppLocalizations::forLanguageSetting(setting, QLocale(system)).languageCode(), expected);
}

ORVANE_TEST_GUILESS_MAIN(TestAppLocalizations)
#include "tst_base_app_localizations.moc"
