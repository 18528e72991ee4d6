// The person views: the online dot follows the presence state of the current
// session by itself and only shows with a uid, a session, the presence switch
// on and the user online; the account name line cuts a long name.
#include "support/signed_in_session.h"
#include "support/test_registry.h"
#include "support/virtual_session_clock.h"

#include "chat/presence_service.h"
#include "chat/session.h"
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
    void dotReadsTheCurrentSession();
    void dotGeometry_data();
    void dotGeometry();
    void roomIdsGiveUids_data();
    void roomIdsGiveUids();
    void accountNameCutsALongName();

private:
    void beginSession();
    PresenceService& presence() { return *m_sessions.presence(); }

    bool m_presenceOn = true;
    VirtualSessionClock m_clock;
    SessionHolder m_sessions;
};

void TestPersonViews::init()
{
    m_presenceOn = true;
    beginSession();
}

void TestPersonViews::cleanup()
{
    m_sessions.end();
    // What the ended session left waiting for the next turn ends there.
    QCoreApplication::processEvents();
}

void TestPersonViews::beginSession()
{
    SessionFoundation foundation = testSessionFoundation(m_clock);
    foundation.presenceEnabled = [this] { return m_presenceOn; };
    m_sessions.begin(foundation);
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
    if (!status.isEmpty()) presence().applyPresenceSnapshot({{7, status}}, QList<qint64>{7});
    auto* avatar = new QWidget;
    avatar->setFixedSize(40, 40);
    OnlineAvatarBadge badge(m_sessions, hasUid ? std::optional<qint64>(7) : std::nullopt, 20, avatar);
    QCOMPARE(badge.dot() != nullptr, dot);
    QCOMPARE(badge.findChild<QWidget*>(QStringLiteral("online-badge-dot")) != nullptr && badge.dot(), dot);
    QCOMPARE(badge.child(), avatar);
}

void TestPersonViews::dotFollowsPresenceWithoutRebuild()
{
    auto* avatar = new QWidget;
    avatar->setFixedSize(36, 36);
    OnlineAvatarBadge badge(m_sessions, 9, 18, avatar);
    badge.show();
    QVERIFY(!badge.dot());
    presence().applyPresenceSnapshot({{9, QStringLiteral("online")}}, QList<qint64>{9});
    QVERIFY(badge.dot());
    QVERIFY(badge.dot()->isVisible());
    presence().applyPresenceSnapshot({{9, QStringLiteral("offline")}}, QList<qint64>{9});
    QVERIFY(!badge.dot());
}

// The dot belongs to the session that saw the user online: it goes when that
// session ends, and the next session shows it only once it learns so itself.
void TestPersonViews::dotReadsTheCurrentSession()
{
    auto* avatar = new QWidget;
    avatar->setFixedSize(36, 36);
    OnlineAvatarBadge badge(m_sessions, 9, 18, avatar);
    presence().applyPresenceSnapshot({{9, QStringLiteral("online")}}, QList<qint64>{9});
    QVERIFY(badge.dot());
    QVERIFY(OnlineAvatarBadge::showsDot(m_sessions.presence(), 9));

    m_sessions.end();
    QVERIFY(!badge.dot());
    QVERIFY(!OnlineAvatarBadge::showsDot(m_sessions.presence(), 9));

    beginSession();
    QVERIFY(!badge.dot());
    presence().applyPresenceSnapshot({{9, QStringLiteral("online")}}, QList<qint64>{9});
    QVERIFY(badge.dot());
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

    presence().applyPresenceSnapshot({{3, QStringLiteral("online")}}, QList<qint64>{3});
    auto* child = new QWidget;
    child->setFixedSize(qRound(2 * size), qRound(2 * size));
    OnlineAvatarBadge badge(m_sessions, 3, size, child);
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
