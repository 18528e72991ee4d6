// Which catalogue the screens and the texts outside them use.
#include "shell/locale_choice.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QTest>

// The two choosers differ for a system language without a catalogue. For Japanese the screens use
// English, while the texts outside them use Chinese.
class TestLocaleChoice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void screens_data();
    void screens();
    void outsideScreens_data();
    void outsideScreens();
    void lookup();
    void formatting();
    void qtTranslations();
};

void TestLocaleChoice::screens_data()
{
    QTest::addColumn<QString>("setting"); // "" for "system"
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("expected");

    // An explicit setting wins over the preferred languages of the system.
    QTest::newRow("explicit och") << "och" << QStringList{"en-US"} << "och";
    QTest::newRow("explicit zh") << "zh" << QStringList{"en-US"} << "zh";
    QTest::newRow("english system") << "" << QStringList{"en-GB", "en"} << "en";
    QTest::newRow("japanese system") << "" << QStringList{"ja-JP", "ja"} << "en";
    // Only the language part counts: zh-Hant-TW gets the one Chinese catalogue in spite of its
    // script and region.
    QTest::newRow("traditional chinese") << "" << QStringList{"zh-Hant-TW", "zh-TW"} << "zh";
    // The list is searched beyond its first entry: ja-JP has no catalogue, so zh-CN decides.
    QTest::newRow("second preference matches") << "" << QStringList{"ja-JP", "zh-CN"} << "zh";
    QTest::newRow("no languages") << "" << QStringList{} << "en";
    // An unsupported setting is not treated as "system". If it were, zh-CN would give zh; it gives
    // English instead.
    QTest::newRow("unsupported setting") << "fr" << QStringList{"zh-CN"} << "en";
}

void TestLocaleChoice::screens()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, preferred);
    QFETCH(QString, expected);
    // The table cannot hold an unset value, so empty text stands for it and is turned into nullopt
    // here.
    const std::optional<QString> choice = setting.isEmpty() ? std::nullopt : std::optional<QString>(setting);
    QCOMPARE(LocaleChoice::screenCatalogue(choice, preferred).languageCode(), expected);
}

void TestLocaleChoice::outsideScreens_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("expected");

    QTest::newRow("english system") << ""
                                    << "en_US"
                                    << "en";
    // The fallback outside the screens is Chinese, unlike the one in screens_data().
    QTest::newRow("japanese system") << ""
                                     << "ja_JP"
                                     << "zh";
    QTest::newRow("traditional chinese") << ""
                                         << "zh_TW"
                                         << "zh";
    // The system locale can select the classical variant too, without any setting.
    QTest::newRow("classical system") << ""
                                      << "och"
                                      << "och";
    QTest::newRow("explicit och") << "och"
                                  << "en_US"
                                  << "och";
    QTest::newRow("explicit en") << "en"
                                 << "ja_JP"
                                 << "en";
    // A value the settings page never offers falls back to English instead of failing.
    QTest::newRow("unsupported setting") << "klingon"
                                         << "zh_CN"
                                         << "en";
}

void TestLocaleChoice::outsideScreens()
{
    QFETCH(QString, setting);
    QFETCH(QString, system);
    QFETCH(QString, expected);
    const std::optional<QString> choice = setting.isEmpty() ? std::nullopt : std::optional<QString>(setting);
    // Only this row may warn, and it has to: the test fails if the announced message does not
    // come.
    if (setting == u"klingon") QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unsupported locale"));
    QCOMPARE(LocaleChoice::catalogueOutsideScreens(choice, system).languageCode(), expected);
}

void TestLocaleChoice::lookup()
{
    QCOMPARE(LocaleChoice::lookupAppLocalizations(QStringLiteral("och")).kind(), AppLocalizations::Kind::Och);
    // Compares a real text, which shows that the catalogue behind the code is the Chinese one and
    // not just labelled so.
    QCOMPARE(LocaleChoice::lookupAppLocalizations(QStringLiteral("zh")).routeForwardFailed(),
             QStringLiteral("转发失败"));
    // The direct lookup throws for an unknown code, so the fallbacks tested above belong to the
    // choosers and not to it.
    QVERIFY_THROWS_EXCEPTION(UnsupportedLocaleError, LocaleChoice::lookupAppLocalizations(QStringLiteral("ja")));
    // Deprecated codes are read as their current ones before the check.
    QCOMPARE(LocaleChoice::canonicalLanguageCode(QStringLiteral("iw")), QStringLiteral("he"));
    // iw is read as he, and he has no catalogue either.
    QVERIFY(!LocaleChoice::isSupported(QStringLiteral("iw")));
}

void TestLocaleChoice::formatting()
{
    // The classical variant formats dates and numbers as simplified Chinese; the comparison with
    // Zh below shows that the two locales are equal.
    const QLocale och = LocaleChoice::formattingLocale(AppLocalizations::Kind::Och);
    QCOMPARE(och.language(), QLocale::Chinese);
    QCOMPARE(och.script(), QLocale::SimplifiedHanScript);
    QCOMPARE(och, LocaleChoice::formattingLocale(AppLocalizations::Kind::Zh));
    QCOMPARE(LocaleChoice::formattingLocale(AppLocalizations::Kind::En).language(), QLocale::English);
}

// The toolkit has no texts for the classical variant: it borrows the
// simplified-Chinese ones, which the translations package installs.
void TestLocaleChoice::qtTranslations()
{
    // Qt's own source texts are English, so English needs no translation file and its name is
    // empty.
    QCOMPARE(LocaleChoice::qtTranslationName(AppLocalizations::Kind::En), QString());
    QCOMPARE(LocaleChoice::qtTranslationName(AppLocalizations::Kind::Zh), QStringLiteral("qtbase_zh_CN"));
    QCOMPARE(LocaleChoice::qtTranslationName(AppLocalizations::Kind::Och), QStringLiteral("qtbase_zh_CN"));
    // The order of the three installs matters. Och loads the file, Zh finds the same one in place,
    // and En has to take it out again, which also leaves the process without a translation at the
    // end.
    QVERIFY(LocaleChoice::installQtTranslations(AppLocalizations::Kind::Och));
    // Looks up a text of Qt's own line edit, so the result of the install is checked and not only
    // its return value.
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("\u64A4\u6D88(&U)"));
    QVERIFY(LocaleChoice::installQtTranslations(AppLocalizations::Kind::Zh)); // the same file: kept
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("\u64A4\u6D88(&U)"));
    QVERIFY(LocaleChoice::installQtTranslations(AppLocalizations::Kind::En));
    // Without a translation, translate() returns the source text unchanged.
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Undo"));
}

ORVANE_TEST_GUILESS_MAIN(TestLocaleChoice)
#include "tst_shell_locale.moc"
