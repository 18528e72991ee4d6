/*
 * Checks the two steps behind sticker suggestions: finding the stickers that match a typed query,
 * and putting a chosen code into the text. Both tests are table-driven, with a _data slot filling
 * the rows that the slot of the same name checks. The match rows run findStickerMatches over
 * hand-built packs and compare the codes in order, so ranking and limits are tested together. The
 * insertion rows expect a new text and cursor, or no result.
 */
#include "features/stickers/sticker_match.h"
#include "support/test_registry.h"

#include <QTest>

namespace {

// One string serves as pack id and prefix, so a test can name a pack by its prefix alone. Sticker
// ids are built from it too: prefix "cat" and slug "wave" give "cat/wave".
OwnedStickerPack ownedPack(const QString& prefix, const QStringList& slugs, qint64 order)
{
    OwnedStickerPack owned;
    owned.packId = prefix;
    owned.order = order;
    owned.pack.id = prefix;
    owned.pack.prefix = prefix;
    for (const QString& slug : slugs) {
        StickerItem item;
        item.id = prefix + u'/' + slug;
        item.slug = slug;
        owned.pack.stickers.append(item);
    }
    return owned;
}

QStringList numbered(const QString& stem, int count)
{
    QStringList slugs;
    for (int i = 1; i <= count; ++i)
        slugs << stem + QString::number(i);
    return slugs;
}

// cat (7 stickers, three of them "wa…"), Car (6), dog (2), catnip (2 "wa…"), in this order.
QList<OwnedStickerPack> collection()
{
    return {ownedPack(QStringLiteral("cat"),
                      {QStringLiteral("wave"), QStringLiteral("sleep"), QStringLiteral("Walk"), QStringLiteral("eat"),
                       QStringLiteral("run"), QStringLiteral("wag"), QStringLiteral("sit")},
                      1),
            ownedPack(QStringLiteral("Car"), numbered(QStringLiteral("c"), 6), 2),
            ownedPack(QStringLiteral("dog"), {QStringLiteral("wave"), QStringLiteral("bark")}, 3),
            ownedPack(QStringLiteral("catnip"), {QStringLiteral("wave"), QStringLiteral("wander")}, 4)};
}

QStringList codes(const QList<StickerMatch>& matches)
{
    QStringList out;
    for (const StickerMatch& match : matches)
        out << match.code();
    return out;
}

} // namespace

class TestStickerSuggestions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void suggestions_data()
    {
        QTest::addColumn<QList<OwnedStickerPack>>("packs");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        const QList<OwnedStickerPack> all = collection();
        // The cat pack has seven stickers, so wag and sit fall to the limit of five per pack. With
        // five more from Car the total of ten is reached, and catnip, which also starts with "ca",
        // adds nothing.
        const QStringList firstFiveCat = {":cat+wave:", ":cat+sleep:", ":cat+Walk:", ":cat+eat:", ":cat+run:"};
        const QStringList firstFiveCar = {":Car+c1:", ":Car+c2:", ":Car+c3:", ":Car+c4:", ":Car+c5:"};
        QTest::newRow("prefix start, case ignored, five per pack, ten at most")
            << all << QStringLiteral("ca") << firstFiveCat + firstFiveCar;
        QTest::newRow("upper-case query") << all << QStringLiteral("CAR") << firstFiveCar;
        // Here "cat" selects cat and catnip, and "wa" is compared without case, so Walk matches
        // and keeps its own spelling in the code.
        QTest::newRow("slug start over every pack with that prefix start")
            << all << QStringLiteral("cat+wa")
            << QStringList{":cat+wave:", ":cat+Walk:", ":cat+wag:", ":catnip+wave:", ":catnip+wander:"};
        // Without slug letters the limit of five per pack applies again: five from cat and both
        // from catnip make seven.
        QTest::newRow("empty slug part is the plain prefix")
            << all << QStringLiteral("cat+") << firstFiveCat + QStringList{":catnip+wave:", ":catnip+wander:"};
        QTest::newRow("nothing matches") << all << QStringLiteral("zebra") << QStringList();
        QTest::newRow("no packs") << QList<OwnedStickerPack>() << QStringLiteral("ca") << QStringList();
        QStringList firstTen;
        for (const QString& slug : numbered(QStringLiteral("wave"), 10))
            firstTen << QStringLiteral(":cat+") + slug + u':';
        // With a slug part the limit of five per pack does not apply, but the total of ten does.
        // The cat pack uses it up, so the match in cats is left out.
        QTest::newRow("twelve slug matches in one pack give its first ten")
            << QList<OwnedStickerPack>{ownedPack(QStringLiteral("cat"), numbered(QStringLiteral("wave"), 12), 1),
                                       ownedPack(QStringLiteral("cats"), {QStringLiteral("wave")}, 2)}
            << QStringLiteral("cat+wa") << firstTen;
    }
    void suggestions()
    {
        QFETCH(QList<OwnedStickerPack>, packs);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QCOMPARE(codes(findStickerMatches(packs, query)), expected);
    }

    void insertion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("expectedText"); // empty: nothing happens
        QTest::addColumn<int>("expectedCursor");
        // The code replaces the text from the colon up to the cursor. The colon is at 6 and
        // ":cat+wave:" has 10 characters, so the cursor ends at 16, just behind the code.
        QTest::newRow("at the end") << QStringLiteral("hello :ca") << 9 << QStringLiteral("hello :cat+wave:") << 16;
        QTest::newRow("in the middle") << QStringLiteral("hello :ca world") << 9
                                       << QStringLiteral("hello :cat+wave: world") << 16;
        QTest::newRow("last colon before the cursor")
            << QStringLiteral("a:b :ca") << 7 << QStringLiteral("a:b :cat+wave:") << 14;
        QTest::newRow("colon after the cursor does not count") << QStringLiteral("hello ca :x") << 8 << QString() << 0;
        QTest::newRow("no colon") << QStringLiteral("hello ca") << 8 << QString() << 0;
        QTest::newRow("no cursor") << QStringLiteral("hello :ca") << -1 << QString() << 0;
    }
    void insertion()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(QString, expectedText);
        QFETCH(int, expectedCursor);
        const std::optional<StickerCodeInsertion> result =
            insertStickerCode(text, cursor, QStringLiteral(":cat+wave:"));
        if (expectedText.isEmpty()) {
            QVERIFY(!result);
            return;
        }
        QVERIFY(result);
        QCOMPARE(result->text, expectedText);
        QCOMPARE(result->cursor, expectedCursor);
    }
};

ORVANE_TEST_MAIN(TestStickerSuggestions)
#include "tst_features_sticker_suggestions.moc"
