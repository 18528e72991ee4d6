// The person views: the online dot follows the presence state by itself and
// only shows with a uid, the presence switch on and the user online; the
// account name line cuts a long name.
#include "support/test_registry.h"

#include "chat/presence_service.h"
#include "features/people/account_name_widget.h"
#include "features/people/online_avatar_badge.h"
#include "models/user_profile.h"

#include <QTest>

class TestPersonViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void dotOnlyWhenAllThreeHold_data();
    void dotOnlyWhenAllThreeHold();
    void dotFollowsPresenceWithoutRebuild();
    void dotGeometry_data();
    void dotGeometry();
    void roomIdsGiveUids_data();
    void roomIdsGiveUids();
    void accountNameCutsALongName();

private:
    bool m_presenceOn = true;
};

void TestPersonViews::init()
{
    PresenceService::instance().resetForTests();
    m_presenceOn = true;
    PresenceService::instance().setEnabledSource([this] { return m_presenceOn; });
}

void TestPersonViews::cleanup()
{
    PresenceService::instance().resetForTests();
}

void TestPersonViews::dotOnlyWhenAllThreeHold_data()
{
    QTest::addColumn<bool>("hasUid");
    QTest::addColumn<bool>("presenceOn");
    QTest::addColumn<QString>("status"); // empty: no entry
    QTest::addColumn<bool>("dot");
    QTest::newRow("online") << true << true << "online" << true;
    QTest::newRow("no uid") << false << true << "online" << false;
    QTest::newRow("switch off") << true << false << "online" << false;
    QTest::newRow("offline") << true << true << "offline" << false;
    QTest::newRow("no entry") << true << true << "" << false;
}

void TestPersonViews::dotOnlyWhenAllThreeHold()
{
    QFETCH(bool, hasUid);
    QFETCH(bool, presenceOn);
    QFETCH(QString, status);
    QFETCH(bool, dot);
    m_presenceOn = presenceOn;
    if (!status.isEmpty()) PresenceService::instance().applyPresenceSnapshot({{7, status}}, QList<qint64>{7});
    auto* avatar = new QWidget;
    avatar->setFixedSize(40, 40);
    OnlineAvatarBadge badge(hasUid ? std::optional<qint64>(7) : std::nullopt, 20, avatar);
    QCOMPARE(badge.dot() != nullptr, dot);
    QCOMPARE(badge.findChild<QWidget*>(QStringLiteral("online-badge-dot")) != nullptr && badge.dot(), dot);
    QCOMPARE(badge.child(), avatar);
}

void TestPersonViews::dotFollowsPresenceWithoutRebuild()
{
    auto* avatar = new QWidget;
    avatar->setFixedSize(36, 36);
    OnlineAvatarBadge badge(9, 18, avatar);
    badge.show();
    QVERIFY(!badge.dot());
    PresenceService::instance().applyPresenceSnapshot({{9, QStringLiteral("online")}}, QList<qint64>{9});
    QVERIFY(badge.dot());
    QVERIFY(badge.dot()->isVisible());
    PresenceService::instance().applyPresenceSnapshot({{9, QStringLiteral("offline")}}, QList<qint64>{9});
    QVERIFY(!badge.dot());
}

void TestPersonViews::dotGeometry_data()
{
    QTest::addColumn<qreal>("size");
    QTest::addColumn<qreal>("diameter");
    QTest::newRow("20") << 20.0 << 8.0;
    QTest::newRow("18") << 18.0 << 7.2;
    QTest::newRow("22") << 22.0 << 8.8;
}

void TestPersonViews::dotGeometry()
{
    QFETCH(qreal, size);
    QFETCH(qreal, diameter);
    const QRectF avatar(0, 0, 2 * size, 2 * size);
    const QRectF dot = OnlineAvatarBadge::dotRect(avatar, size);
    QCOMPARE(dot.width(), diameter);
    QCOMPARE(dot.height(), diameter);
    // One pixel past the avatar's right and bottom edges.
    QCOMPARE(dot.right(), avatar.right() + 1);
    QCOMPARE(dot.bottom(), avatar.bottom() + 1);

    PresenceService::instance().applyPresenceSnapshot({{3, QStringLiteral("online")}}, QList<qint64>{3});
    auto* child = new QWidget;
    child->setFixedSize(qRound(2 * size), qRound(2 * size));
    OnlineAvatarBadge badge(3, size, child);
    // The badge does not clip the dot.
    QVERIFY(badge.dot());
    QVERIFY(badge.rect().contains(badge.dot()->geometry()));
    QCOMPARE(badge.size(), child->size() + QSize(1, 1));
}

void TestPersonViews::roomIdsGiveUids_data()
{
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<qint64>("uid"); // -1: none
    QTest::newRow("private") << "U10001" << qint64(10001);
    QTest::newRow("group") << "G2" << qint64(-1);
    QTest::newRow("not a number") << "Ubob" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
}

void TestPersonViews::roomIdsGiveUids()
{
    QFETCH(QString, roomId);
    QFETCH(qint64, uid);
    const std::optional<qint64> parsed = OnlineAvatarBadge::uidOfRoom(roomId);
    QCOMPARE(parsed.value_or(-1), uid);
}

void TestPersonViews::accountNameCutsALongName()
{
    UserProfile profile;
    profile.username = QString(80, QLatin1Char('w'));
    AccountNameWidget name(profile, AccountNameWidget::accountPageStyle(QFont()));
    QCOMPARE(name.font().pixelSize(), 16);
    QVERIFY(name.font().bold());
    name.resize(120, name.sizeHint().height());
    QVERIFY(name.displayedText().endsWith(QChar(0x2026)));
    profile.username = QStringLiteral("alice");
    name.setProfile(profile);
    QCOMPARE(name.text(), QStringLiteral("alice"));
    QCOMPARE(name.displayedText(), QStringLiteral("alice"));

    // At the width it asks for, a short name is whole, whatever the size of
    // its letters (fractional advances once cut the last one).
    for (qreal points : {9.5, 11.3, 12.7, 14.2}) {
        QFont font = AccountNameWidget::accountPageStyle(QFont());
        font.setPointSizeF(points);
        name.setFont(font);
        name.resize(name.sizeHint());
        QCOMPARE(name.displayedText(), QStringLiteral("alice"));
    }
}

ORVANE_TEST_MAIN(TestPersonViews)
#include "tst_features_person_views.moc"
