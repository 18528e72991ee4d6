// The forum change bus: versions only grow, every publication is delivered
// (even twice the same post), and a change concerns one post or all of them.
#include "support/test_registry.h"

#include "features/forums/forum_change_bus.h"

#include <QTest>

// Publishes on the shared bus with two listeners connected and compares the log they write
// together, then checks on single changes which posts they affect.
class TestForumChangeBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyPublicationReachesTheListenersInOrder()
    {
        ForumDataBus& bus = ForumDataBus::instance();
        // The bus is one instance for the whole process, so its version need not start at zero;
        // the test counts from here.
        const qint64 start = bus.changes().version;
        QList<QString> seen;
        // Context objects for the two connections. Declared after seen, they are destroyed before
        // it, which disconnects the lambdas before the locals they capture are gone.
        QObject first;
        QObject second;
        QObject::connect(&bus, &ForumDataBus::changed, &first,
                         [&](const ForumPostChange& change) { seen << "first " + change.postId.value_or("*"); });
        QObject::connect(&bus, &ForumDataBus::changed, &second, [&](const ForumPostChange& change) {
            seen << "second v" + QString::number(change.version - start);
        });

        bus.notifyPostsChanged(QStringLiteral("7"));
        bus.notifyPostsChanged(QStringLiteral("7"));
        bus.notifyPostsChanged();

        // Both listeners hear one publication before the next is sent, in the order they
        // connected. The call without a post shows as "*" and still raises the version, to v3.
        QCOMPARE(seen, QList<QString>({"first 7", "second v1", "first 7", "second v2", "first *", "second v3"}));
        QCOMPARE(bus.changes().version, start + 3);
        QVERIFY(!bus.changes().postId);
    }

    void aChangeAffectsItsPostOrAll_data()
    {
        QTest::addColumn<std::optional<QString>>("changed");
        QTest::addColumn<QString>("post");
        QTest::addColumn<bool>("affects");
        QTest::newRow("same post") << std::optional<QString>("12") << "12" << true;
        QTest::newRow("other post") << std::optional<QString>("12") << "13" << false;
        // Read as numbers the two ids would be equal; as text they differ.
        QTest::newRow("text equality, not numeric") << std::optional<QString>("012") << "12" << false;
        QTest::newRow("no post named") << std::optional<QString>() << "12" << true;
    }
    void aChangeAffectsItsPostOrAll()
    {
        QFETCH(std::optional<QString>, changed);
        QFETCH(QString, post);
        QFETCH(bool, affects);
        QCOMPARE(ForumPostChange({1, changed}).affects(post), affects);
    }
};

ORVANE_TEST_MAIN(TestForumChangeBus)
#include "tst_features_forum_change_bus.moc"
