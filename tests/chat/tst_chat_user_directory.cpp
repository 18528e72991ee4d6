// The profile cache and stand-in profiles (made from a member list): a
// stand-in fills a gap or replaces another stand-in, never a real profile; a
// real profile replaces a stand-in; a removed or evicted entry forgets it was
// a stand-in.
#include "chat/user_directory.h"
#include "support/test_registry.h"

#include <QtTest>

namespace {

UserProfile profile(const QString& name, const QString& email = {})
{
    UserProfile p;
    p.uid = QStringLiteral("U5");
    p.username = name;
    p.email = email;
    p.stat = QStringLiteral("user");
    return p;
}

} // namespace

class TestChatUserDirectory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void standInOverWhatIsCached_data();
    void standInOverWhatIsCached();
    void forgottenEntriesLoseTheMark();
};

void TestChatUserDirectory::standInOverWhatIsCached_data()
{
    QTest::addColumn<QString>("before"); // "", "real" or "stand-in"
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("nameAfter");
    QTest::newRow("nothing cached") << "" << true << "member";
    QTest::newRow("a real profile") << "real" << false << "real";
    QTest::newRow("another stand-in") << "stand-in" << true << "member";
}

void TestChatUserDirectory::standInOverWhatIsCached()
{
    QFETCH(QString, before);
    QFETCH(bool, stored);
    QFETCH(QString, nameAfter);
    UserDirectory directory;
    if (before == u"real") directory.store(QStringLiteral("U5"), profile(QStringLiteral("real"), "r@example.org"));
    if (before == u"stand-in") directory.storeFabricated(QStringLiteral("U5"), profile(QStringLiteral("old")));
    QCOMPARE(directory.storeFabricated(QStringLiteral("U5"), profile(QStringLiteral("member"))), stored);
    QCOMPARE(directory.get(QStringLiteral("U5"))->username, nameAfter);
    QCOMPARE(directory.isFabricated(QStringLiteral("U5")), nameAfter == u"member");
    // A real profile always wins, and is kept from then on.
    directory.store(QStringLiteral("U5"), profile(QStringLiteral("fresh"), "f@example.org"));
    QVERIFY(!directory.isFabricated(QStringLiteral("U5")));
    QVERIFY(!directory.storeFabricated(QStringLiteral("U5"), profile(QStringLiteral("member"))));
    QCOMPARE(directory.get(QStringLiteral("U5"))->email, QStringLiteral("f@example.org"));
    QCOMPARE(directory.profiles().size(), 1);
}

void TestChatUserDirectory::forgottenEntriesLoseTheMark()
{
    UserDirectory directory;
    directory.storeFabricated(QStringLiteral("U5"), profile(QStringLiteral("member")));
    directory.remove(QStringLiteral("U5"));
    QVERIFY(!directory.isFabricated(QStringLiteral("U5")));
    directory.storeFabricated(QStringLiteral("U5"), profile(QStringLiteral("member")));
    directory.clear();
    QVERIFY(!directory.isFabricated(QStringLiteral("U5")));
    // The oldest entry goes first when the cache is full, and its mark with it.
    directory.storeFabricated(QStringLiteral("first"), profile(QStringLiteral("member")));
    for (int i = 0; i < UserDirectory::kMaxCachedUsers; ++i)
        directory.store(QString::number(i), profile(QString::number(i)));
    QVERIFY(!directory.get(QStringLiteral("first")));
    QVERIFY(!directory.isFabricated(QStringLiteral("first")));
}

ORVANE_TEST_GUILESS_MAIN(TestChatUserDirectory)
#include "tst_chat_user_directory.moc"
