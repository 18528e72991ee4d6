// The conversation's status lines on their own: the typing line's text for
// one, two and more typers (names from the profile cache, else "User <uid>"),
// the connection strip's text for each socket state and attempt count, and
// the sync band opening and closing.
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "chat/chat_ws_service.h"
#include "features/conversation/chat_detail_banners.h"
#include "features/conversation/sync_indicator.h"
#include "features/conversation/typing_indicator.h"
#include "features/conversation/ws_connection_strip.h"

#include "ui/ov_motion.h"

#include <QLabel>
#include <QtTest>

namespace {

// Gives one status per uid in the order given and keeps repeats, so a table row can list the same
// typer twice. The order matters because the line names typers from the front of the list.
QList<TypingStatus> typers(const QList<qint64>& uids)
{
    QList<TypingStatus> list;
    for (qint64 uid : uids)
        list.append(TypingStatus(uid, QStringLiteral("typing"), QDateTime::currentDateTimeUtc()));
    return list;
}

// Stands in for the profile lookup that lineText takes as a function. Uids 5 and 6 have names; any
// other gets the English placeholder whatever language the row asks for, so the Chinese rows keep
// uid 9 where it is counted but not named.
QString nameOf(qint64 uid)
{
    if (uid == 5) return QStringLiteral("bob");
    if (uid == 6) return QStringLiteral("carol");
    return AppLocalizations::forKind(AppLocalizations::Kind::En).convTypingUnknownUser(QString::number(uid));
}

} // namespace

// The first two tests compare text from static functions and need no widget. The other three put a
// real widget in a shown host window, because visibility, height and the opening animation mean
// something only there.
class TestConversationStatus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typingLine_data();
    void typingLine();
    void connectionStrip_data();
    void connectionStrip();
    void syncBandOpensAndCloses();
    void typingIndicatorHidesWhenEmpty();
    void bannersSlideInAndOut();
};

void TestConversationStatus::typingLine_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QList<qint64>>("uids");
    QTest::addColumn<QString>("text");
    QTest::newRow("nobody") << "en" << QList<qint64>{} << "";
    QTest::newRow("one") << "en" << QList<qint64>{5} << "bob is typing...";
    // Typers are counted by uid: {5, 5} is one person and gets the singular line, not "bob and
    // bob".
    QTest::newRow("one, typing twice") << "en" << QList<qint64>{5, 5} << "bob is typing...";
    QTest::newRow("two") << "en" << QList<qint64>{6, 5} << "carol and bob are typing...";
    // From three typers on, the first is named and the rest are counted: {9, 5, 6} names 9 and
    // leaves 3 - 1 = 2 others.
    QTest::newRow("three, first unknown") << "en" << QList<qint64>{9, 5, 6} << "User 9 and 2 others are typing...";
    QTest::newRow("zh one") << "zh" << QList<qint64>{5} << QString::fromUtf8("bob 正在输入...");
    QTest::newRow("zh two") << "zh" << QList<qint64>{5, 6} << QString::fromUtf8("bob 和 carol 正在输入...");
    QTest::newRow("zh three") << "zh" << QList<qint64>{5, 6, 9} << QString::fromUtf8("bob 和其他 2 人正在输入...");
}

void TestConversationStatus::typingLine()
{
    QFETCH(QString, language);
    QFETCH(QList<qint64>, uids);
    QFETCH(QString, text);
    const AppLocalizations& l10n =
        AppLocalizations::forKind(language == u"zh" ? AppLocalizations::Kind::Zh : AppLocalizations::Kind::En);
    QCOMPARE(TypingIndicator::lineText(l10n, typers(uids), nameOf), text);
}

void TestConversationStatus::connectionStrip_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("text");
    QTest::newRow("lost") << int(ChatWsState::disconnected) << 0 << QString::fromUtf8("Connection lost, reconnecting…");
    QTest::newRow("attempt 3") << int(ChatWsState::connecting) << 3 << QString::fromUtf8("Reconnecting (3/5)…");
    // The number shown stops at the total, so 7 attempts read 5/5. The row also shows that a
    // disconnected socket gives the counted text once attempts is above 0.
    QTest::newRow("attempt 7 shows 5") << int(ChatWsState::disconnected) << 7
                                       << QString::fromUtf8("Reconnecting (5/5)…");
    // A connected socket empties the strip even while the attempt count is still 2; the state
    // decides before the count does.
    QTest::newRow("connected") << int(ChatWsState::connected) << 2 << "";
    QTest::newRow("authenticated") << int(ChatWsState::authenticated) << 0 << "";
}

void TestConversationStatus::connectionStrip()
{
    QFETCH(int, state);
    QFETCH(int, attempts);
    QFETCH(QString, text);
    QCOMPARE(WsConnectionStrip::stripText(AppLocalizations::forKind(AppLocalizations::Kind::En),
                                          static_cast<ChatWsState>(state), attempts),
             text);
    // The Chinese text is checked on one row only, since the expected string has the 3 written
    // into it.
    if (attempts == 3) {
        QCOMPARE(WsConnectionStrip::stripText(AppLocalizations::forKind(AppLocalizations::Kind::Zh),
                                              static_cast<ChatWsState>(state), attempts),
                 QString::fromUtf8("正在重连（3/5）…"));
    }
}

void TestConversationStatus::syncBandOpensAndCloses()
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* band = new SyncIndicator(&host);
    layout->addWidget(band);
    layout->addStretch();
    host.resize(400, 200);
    host.show();
    // The band is examined only once the window is really on screen. Before that, isVisible()
    // would be false for any child and the closed check below would prove nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(band->height(), 0);
    QVERIFY(!band->isVisible());

    band->setState(true, QStringLiteral("Syncing chat history..."));
    // The text is there at once, while the height follows with the animation. So the text is
    // compared directly and openness is waited for.
    QCOMPARE(band->shownText(), QStringLiteral("Syncing chat history..."));
    QTRY_COMPARE(band->openness(), 1.0);
    QVERIFY(band->isVisible());
    // The full height is kept so that the second text can be shown to leave it alone. That
    // comparison does not wait, so a restarted opening would show up as a smaller height.
    const int open = band->height();
    QVERIFY(open > 10);
    // A new text with the same state just redraws.
    band->setState(true, QStringLiteral("Syncing history: 100 messages in round 1"));
    QCOMPARE(band->height(), open);

    band->setState(false, QStringLiteral("Sync complete: 100 messages"));
    QCOMPARE(band->shownText(), QString()); // the completion text never shows in the band
    // Closing is animated too: the text is gone in the same call, but the height takes time to
    // reach 0, and the band is hidden by then.
    QTRY_COMPARE(band->height(), 0);
    QVERIFY(!band->isVisible());

    // Started and ended at once: no band is left.
    band->setState(true, QStringLiteral("Syncing chat history..."));
    band->setState(false, QString());
    QTRY_COMPARE(band->openness(), 0.0);
    QCOMPARE(band->height(), 0);
}

void TestConversationStatus::typingIndicatorHidesWhenEmpty()
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* line = new TypingIndicator(&host);
    layout->addWidget(line);
    host.show();
    // The host is shown, yet the empty line stays hidden, so it takes no room in the layout before
    // anyone types.
    QVERIFY(!line->isVisible());
    line->setStatuses(typers({77}));
    QVERIFY(line->isVisible());
    // The expected text is built from the translations of the widget's own context, so the check
    // holds in whichever language is active. Uid 77 has no known name and goes through the
    // placeholder.
    QCOMPARE(line->text(), AppLocalizations::forContext(line).convTypingOne(
                               AppLocalizations::forContext(line).convTypingUnknownUser(QStringLiteral("77"))));
    line->setStatuses({});
    QVERIFY(!line->isVisible());
}

void TestConversationStatus::bannersSlideInAndOut()
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* banners = new ChatDetailBanners(&host);
    layout->addWidget(banners);
    layout->addStretch();
    host.resize(400, 300);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // No part: the stack takes no room.
    QVERIFY(!banners->isVisible());

    auto* line = new QLabel(QStringLiteral("Loading"));
    line->setFixedHeight(20);
    banners->setPart(ChatDetailBanners::loadingBar, line);
    QVERIFY(!banners->isVisible()); // given, not shown
    banners->setPartShown(ChatDetailBanners::loadingBar, true);
    QVERIFY(banners->isVisible());
    // The slot is fetched once and used to the end: it stays the same object while its part is
    // shown and hidden again.
    BannerSlot* slot = banners->slotOf(ChatDetailBanners::loadingBar);
    QTRY_COMPARE(slot->presence(), 1.0);
    // At full presence the slot is as high as the part's fixed 20 pixels; at presence 0 it has no
    // height and is hidden.
    QCOMPARE(slot->height(), 20);
    banners->setPartShown(ChatDetailBanners::loadingBar, false);
    QTRY_COMPARE(slot->presence(), 0.0);
    QCOMPARE(slot->height(), 0);
    QVERIFY(!slot->isVisible());

    // Without animations a part comes and goes at once.
    OVMotion::setAnimationsEnabled(false);
    banners->setPartShown(ChatDetailBanners::loadingBar, true);
    // Compared without waiting, unlike the animated pass above: the height must be final when
    // setPartShown returns.
    QCOMPARE(slot->height(), 20);
    banners->setPartShown(ChatDetailBanners::loadingBar, false);
    QCOMPARE(slot->height(), 0);
    // The switch is static and so shared by the whole process; it is turned on again for whatever
    // runs next.
    OVMotion::setAnimationsEnabled(true);
}

ORVANE_TEST_MAIN(TestConversationStatus)
#include "tst_features_conversation_status.moc"
