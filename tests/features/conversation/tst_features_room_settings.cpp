// The conversation settings page against the test server: which entries a
// room id gives, the pin, level and alias changes stored on the server and
// read back, a refused change put back with its text, and the export of the
// stored history as CSV with formula-like cells made plain.
#include "support/conversation_test_fixture.h"
#include "support/prepared_file_dialogs.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "features/conversation/chat_room_settings_screen.h"
#include "session/auth_state.h"
#include "storage/file_dialogs.h"
#include "storage/local_message_store.h"
#include "support/ui_probes.h"
#include "ui/kit_switch.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/setting_nav_tile.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// Only a leading capital G makes a group; every other id, "X5" included, becomes a direct room.
// The name is what the page falls back to when no alias is set.
ChatRoom roomWith(const QString& id, const QString& name)
{
    ChatRoom room;
    room.id = id;
    room.name = name;
    room.type = id.startsWith(u'G') ? ChatType::group : ChatType::direct;
    return room;
}

using uiprobe::snackbar;

} // namespace

// The slots share one signed-in fixture and run in declaration order. The tests on bob's room
// build on each other: the first one changes pin, level, alias and description and then undoes
// them, and refusedChangesRollBack expects to roll back to exactly that state, unpinned at level 0
// with no alias.
class TestFeaturesRoomSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void entriesByRoomId_data();
    void entriesByRoomId();
    void levelNames_data();
    void levelNames();
    void changesReachTheServerAndSurviveAReload();
    void refusedChangesRollBack();
    void blankAliasAndDescriptionCountAsNone();
    void groupIntroductionStandsInForAnEmptyDescription();
    void exportWritesPlainCells();

private:
    std::optional<OvChatListItem> serverRow(const QString& roomId);
    std::unique_ptr<ChatRoomSettingsScreen> openScreen(const QString& roomId);

    std::unique_ptr<convtest::Fixture> m_f;
    // Shared with FileDialogs, so a test can set the path the next save dialog answers with and
    // afterwards read which names were suggested.
    std::shared_ptr<PreparedFileDialogs> m_dialogs;
    QTemporaryDir m_dir;
};

void TestFeaturesRoomSettings::initTestCase()
{
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // Begins with an equals sign, which a spreadsheet would take for a formula;
    // exportWritesPlainCells looks for this text in the file.
    m_f->addFromBob(QStringLiteral("=1+1"), now - 60);
    m_f->addFromBob(QStringLiteral("see you"), now - 30);
    QCoro::waitFor(ChatDataService::instance().roomLoader().loadContactsAndRooms());
    m_dialogs = std::make_shared<PreparedFileDialogs>();
    FileDialogs::install(m_dialogs);
}

// Runs before every test and every data row. Faults left over from a refusal test would break the
// next save, and an old snackbar text could satisfy a check meant for a new one.
void TestFeaturesRoomSettings::init()
{
    m_f->server().clearFaults();
    OrvaneSnackbarService::instance().resetForTests();
}

void TestFeaturesRoomSettings::cleanupTestCase()
{
    FileDialogs::install(nullptr);
    m_f.reset();
}

// Asks the server itself, past the page and the local chat list, so a change that was only shown
// on screen is not mistaken for a stored one. A failed request and a room without a row both give
// nullopt, so callers check the result before reading it.
std::optional<OvChatListItem> TestFeaturesRoomSettings::serverRow(const QString& roomId)
{
    const std::optional<QList<OvChatListItem>> rows = QCoro::waitFor(OvApiClient::instance().messages().queryChatList(
        m_f->uid(), AuthState::instance().password().value_or(QString())));
    if (!rows) return std::nullopt;
    for (const OvChatListItem& row : *rows) {
        if (row.roomId == roomId) return row;
    }
    return std::nullopt;
}

// The page is a window of its own and belongs to the caller, who closes it by letting the pointer
// go. It is always named "bob", the title the tests expect once the alias is gone.
std::unique_ptr<ChatRoomSettingsScreen> TestFeaturesRoomSettings::openScreen(const QString& roomId)
{
    auto screen = std::make_unique<ChatRoomSettingsScreen>(roomWith(roomId, QStringLiteral("bob")));
    screen->resize(420, 640);
    screen->show();
    return screen;
}

void TestFeaturesRoomSettings::entriesByRoomId_data()
{
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<bool>("profile");
    QTest::addColumn<bool>("group");
    QTest::newRow("direct") << "U42" << true << false;
    QTest::newRow("group") << "G7" << false << true;
    // The helper makes this room a group by its letter, yet the page offers no group entry: a
    // number has to follow the letter.
    QTest::newRow("group letters") << "Gabc" << false << false;
    QTest::newRow("bare letter") << "G" << false << false;
    // A plain integer parse would accept "-3", so the sign has to be refused separately.
    QTest::newRow("signed") << "U-3" << false << false;
    // A full-width seven. Unicode counts it as a digit, but only the ASCII digits make an id.
    QTest::newRow("wide digits") << QStringLiteral("G\uFF17") << false << false;
    QTest::newRow("other") << "X5" << false << false;
}

void TestFeaturesRoomSettings::entriesByRoomId()
{
    QFETCH(QString, roomId);
    QFETCH(bool, profile);
    QFETCH(bool, group);
    ChatRoomSettingsScreen screen(roomWith(roomId, QStringLiteral("Room")));
    // An entry that does not apply is not created at all, so its accessor gives null. The two
    // static parsers below must agree with what the page shows.
    QCOMPARE(screen.profileButton() != nullptr, profile);
    QCOMPARE(screen.groupTile() != nullptr, group);
    QCOMPARE(ChatRoomSettingsScreen::groupIdOf(roomId).has_value(), group);
    QCOMPARE(ChatRoomSettingsScreen::targetUidOf(roomId).has_value(), profile);
    // 7 and 42 belong to the rows "G7" and "U42"; another row with a valid id would need its
    // expected number as a column.
    if (group) QCOMPARE(*ChatRoomSettingsScreen::groupIdOf(roomId), qint64(7));
    if (profile) {
        QCOMPARE(*ChatRoomSettingsScreen::targetUidOf(roomId), qint64(42));
        QCOMPARE(screen.profileButton()->toolTip(), QStringLiteral("Room"));
    }
    QCOMPARE(screen.editButton()->toolTip(), QStringLiteral("Edit Chat"));
}

void TestFeaturesRoomSettings::levelNames_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("name");
    QTest::newRow("all") << 0 << "All Messages";
    QTest::newRow("mentions") << 1 << "Mentions Only";
    QTest::newRow("mute") << 2 << "Mute";
    // Levels outside 0 to 2, above or below, read as the default instead of giving an empty name.
    QTest::newRow("unknown") << 5 << "All Messages";
    QTest::newRow("negative") << -1 << "All Messages";
}

void TestFeaturesRoomSettings::levelNames()
{
    QFETCH(int, level);
    QFETCH(QString, name);
    QCOMPARE(ChatRoomSettingsScreen::levelName(level, AppLocalizations::forKind(AppLocalizations::Kind::En)), name);
}

void TestFeaturesRoomSettings::changesReachTheServerAndSurviveAReload()
{
    const QString room = m_f->bobRoom();
    {
        // The inner scope destroys this page before the server is asked, so the page opened later
        // cannot take anything from it.
        std::unique_ptr<ChatRoomSettingsScreen> screen = openScreen(room);
        QSignalSpy settled(screen.get(), &ChatRoomSettingsScreen::actionSettled);
        QTest::mouseClick(screen->pinSwitch(), Qt::LeftButton);
        // Checked before any waiting: the switch shows the new state at once, and the server's
        // answer follows.
        QVERIFY(screen->pinSwitch()->isChecked());
        // The wait returns on the next signal emitted after it starts, so one spy can serve
        // several actions as long as each is waited for before the next begins.
        QVERIFY(settled.wait(10000));
        QVERIFY(screen->isPinned());
        QCOMPARE(snackbar(), QStringLiteral("Chat pinned"));

        screen->setNotifyLevel(2);
        QVERIFY(settled.wait(10000));
        QCOMPARE(screen->levelTile()->subtitleLabel()->text(), QStringLiteral("Mute"));

        // The spaces around both values are trimmed before they are shown and stored, which the
        // server row confirms further down.
        QVERIFY(QCoro::waitFor(screen->saveChatInfo(QStringLiteral("  Bobby  "), QStringLiteral(" school friend "))));
        QCOMPARE(screen->titleLabel()->text(), QStringLiteral("Bobby"));
        QCOMPARE(screen->descriptionLabel()->text(), QStringLiteral("school friend"));
        QCOMPARE(snackbar(), QStringLiteral("Chat information updated"));
    }
    // Each action sent only its own fields.
    const QList<OvJson> sent = m_f->session.bodiesOf(QStringLiteral("/chat/preferences/update"));
    // The bodies are counted from the end, where the last three are pin, level and chat info in
    // that order. The size is checked first because the index would otherwise be negative.
    QVERIFY(sent.size() >= 3);
    QVERIFY(sent.at(sent.size() - 3).contains("is_pinned") && !sent.at(sent.size() - 3).contains("alias"));
    QVERIFY(sent.at(sent.size() - 2).contains("notify_level") && !sent.at(sent.size() - 2).contains("is_pinned"));
    QVERIFY(sent.last().contains("alias") && sent.last().contains("description"));

    const std::optional<OvChatListItem> row = serverRow(room);
    QVERIFY(row);
    // Compared as optionals, so a field the server left out fails just like a wrong value.
    QCOMPARE(row->isPinned, std::optional<bool>(true));
    QCOMPARE(row->notifyLevel, std::optional<qint64>(2));
    QCOMPARE(row->alias, std::optional<QString>(QStringLiteral("Bobby")));
    QCOMPARE(row->description, std::optional<QString>(QStringLiteral("school friend")));

    // The list's entry follows, and a page opened again reads the stored values.
    QCoro::waitFor(ChatDataService::instance().roomLoader().loadContactsAndRooms());
    std::optional<ChatRoom> listed;
    for (const ChatRoom& candidate : ChatDataService::instance().list().rooms()) {
        if (candidate.id == room) listed = candidate;
    }
    QVERIFY(listed);
    // The list shows the alias in place of the contact's own name.
    QCOMPARE(listed->name, QStringLiteral("Bobby"));
    QVERIFY(listed->isPinned);
    std::unique_ptr<ChatRoomSettingsScreen> again = openScreen(room);
    // Read straight after opening, with no wait, so the page has to start from the values already
    // loaded.
    QVERIFY(again->pinSwitch()->isChecked());
    QCOMPARE(again->notifyLevel(), 2);
    QCOMPARE(again->titleLabel()->text(), QStringLiteral("Bobby"));
    QCOMPARE(again->chatDescription(), QStringLiteral("school friend"));

    // Undo for the tests that follow.
    QSignalSpy settled(again.get(), &ChatRoomSettingsScreen::actionSettled);
    again->setPinned(false);
    QVERIFY(settled.wait(10000));
    QCOMPARE(snackbar(), QStringLiteral("Chat unpinned"));
    again->setNotifyLevel(0);
    QVERIFY(settled.wait(10000));
    // Empty texts remove the alias and the description, and the title returns to the name the page
    // was opened with.
    QVERIFY(QCoro::waitFor(again->saveChatInfo(QString(), QString())));
    QCOMPARE(again->titleLabel()->text(), QStringLiteral("bob"));
}

void TestFeaturesRoomSettings::refusedChangesRollBack()
{
    const QString room = m_f->bobRoom();
    std::unique_ptr<ChatRoomSettingsScreen> screen = openScreen(room);
    QSignalSpy settled(screen.get(), &ChatRoomSettingsScreen::actionSettled);
    ovtest::TestServer::Fault refusal;
    // The connection is cut instead of an error being answered. The fault holds for this one path,
    // so the chat list query at the end still gets through.
    refusal.dropConnection = true;
    // More than the three actions below need, so sending a change again would not get past the
    // fault. init() clears what is left.
    refusal.times = 20;
    m_f->server().injectFault(QStringLiteral("/chat/preferences/update"), refusal);

    // The switch flips at once, then back.
    QTest::mouseClick(screen->pinSwitch(), Qt::LeftButton);
    QVERIFY(screen->pinSwitch()->isChecked());
    QVERIFY(settled.wait(10000));
    QVERIFY(!screen->pinSwitch()->isChecked());
    QVERIFY(!screen->isPinned());
    QCOMPARE(snackbar(), QStringLiteral("Operation failed, please retry"));

    // All three actions end in the same text, so the snackbar is emptied in between; otherwise the
    // first message would pass for the later ones.
    OrvaneSnackbarService::instance().resetForTests();
    screen->setNotifyLevel(1);
    QCOMPARE(screen->levelTile()->subtitleLabel()->text(), QStringLiteral("Mentions Only"));
    QVERIFY(settled.wait(10000));
    // Back to 0, the level the previous test left behind, and not simply to some default.
    QCOMPARE(screen->notifyLevel(), 0);
    QCOMPARE(screen->levelTile()->subtitleLabel()->text(), QStringLiteral("All Messages"));
    QCOMPARE(snackbar(), QStringLiteral("Operation failed, please retry"));

    OrvaneSnackbarService::instance().resetForTests();
    QVERIFY(!QCoro::waitFor(screen->saveChatInfo(QStringLiteral("Nope"), QStringLiteral("no"))));
    QCOMPARE(screen->titleLabel()->text(), QStringLiteral("bob"));
    QCOMPARE(snackbar(), QStringLiteral("Operation failed, please retry"));

    const std::optional<OvChatListItem> row = serverRow(room);
    QVERIFY(row);
    // The previous test may have left a stored false or no value, and both count as unpinned. The
    // alias must be absent altogether.
    QVERIFY(!row->isPinned.value_or(false));
    QVERIFY(!row->alias);
}

// A value of spaces only is trimmed to nothing and then treated as unset. Kept as it is, it would
// leave the page with a title that looks empty.
void TestFeaturesRoomSettings::blankAliasAndDescriptionCountAsNone()
{
    const QString room = m_f->bobRoom();
    std::unique_ptr<ChatRoomSettingsScreen> screen = openScreen(room);
    QVERIFY(QCoro::waitFor(screen->saveChatInfo(QStringLiteral("   "), QStringLiteral("   "))));
    QCOMPARE(screen->titleLabel()->text(), QStringLiteral("bob"));
    QCOMPARE(screen->chatDescription(), QString());
    // The label shows a placeholder while chatDescription() stays empty, so the placeholder never
    // passes for a description of the user's own.
    QCOMPARE(screen->descriptionLabel()->text(), QStringLiteral("No description yet"));
    // A page opened again also shows the room's name.
    std::unique_ptr<ChatRoomSettingsScreen> again = openScreen(room);
    QCOMPARE(again->chatName(), QStringLiteral("bob"));
}

void TestFeaturesRoomSettings::groupIntroductionStandsInForAnEmptyDescription()
{
    ovtest::TestGroup group;
    group.groupname = QStringLiteral("Book Club");
    group.ownerUid = m_f->bob;
    group.members = {m_f->bob, m_f->uid()};
    group.introduction = QStringLiteral("One book a month, talked over on Fridays.");
    // The server hands out the group number, and "G" before it gives a room id that the page can
    // parse back, as with "G7" and 7.
    const QString room = QStringLiteral("G") + QString::number(m_f->server().data().addGroup(group));
    auto screen = std::make_unique<ChatRoomSettingsScreen>(roomWith(room, QStringLiteral("Book Club")));
    screen->resize(420, 640);
    screen->show();
    // The introduction is fetched after the page is shown, hence the retrying compare.
    QTRY_COMPARE(screen->descriptionLabel()->text(), group.introduction);
    // A description of the user's own comes first; emptied, the introduction is back.
    QVERIFY(QCoro::waitFor(screen->saveChatInfo(QString(), QStringLiteral("my reading list"))));
    QCOMPARE(screen->descriptionLabel()->text(), QStringLiteral("my reading list"));
    QVERIFY(QCoro::waitFor(screen->saveChatInfo(QString(), QString())));
    // No retry is needed this time: the introduction is back as soon as the save has finished. The
    // label thus takes the user's description first, then the introduction, and the placeholder
    // when there is neither.
    QCOMPARE(screen->descriptionLabel()->text(), group.introduction);
}

void TestFeaturesRoomSettings::exportWritesPlainCells()
{
    // Nothing stored for the group: no format sheet, just the text.
    std::unique_ptr<ChatRoomSettingsScreen> empty = openScreen(QStringLiteral("G424242"));
    QCoro::waitFor(empty->exportChat());
    QCOMPARE(snackbar(), QStringLiteral("No messages to export"));
    // No save dialog was asked for. The list of names is not emptied anywhere in these tests, so
    // this check has to come before the first export that reaches the dialog.
    QVERIFY(m_dialogs->suggestedNames.isEmpty());

    const QString room = m_f->bobRoom();
    QCoro::waitFor(ChatDataService::instance().history().refreshMessagesForContact(room));
    // The export works on the stored history, so the test polls the local store until the
    // refreshed messages have arrived there.
    QTRY_VERIFY_WITH_TIMEOUT(!QCoro::waitFor(LocalMessageStore::instance().loadAllMessages(room)).isEmpty(), 10000);
    std::unique_ptr<ChatRoomSettingsScreen> screen = openScreen(room);
    m_dialogs->savePath = m_dir.filePath(QStringLiteral("bob.csv"));
    QCoro::waitFor(screen->exportChat(QStringLiteral("csv")));
    QCOMPARE(snackbar(), QStringLiteral("Chat history exported"));
    QCOMPARE(m_dialogs->suggestedNames.last(), QStringLiteral("orvane_chat_") + room + QStringLiteral(".csv"));
    QFile file(*m_dialogs->savePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The cell =1+1 is written as '=1+1 inside its quotes; the apostrophe makes a spreadsheet read
    // it as text.
    QVERIFY2(text.contains(QStringLiteral("\"'=1+1\"")), qPrintable(text));
    // Looks for a quote directly followed by the equals sign, which the form with the apostrophe
    // does not contain.
    QVERIFY(!text.contains(QStringLiteral("\"=1+1\"")));

    // A cancelled dialog says nothing.
    OrvaneSnackbarService::instance().resetForTests();
    // Without a path the prepared dialog acts as if the user had cancelled it.
    m_dialogs->savePath.reset();
    QCoro::waitFor(screen->exportChat(QStringLiteral("json")));
    QCOMPARE(snackbar(), QString());
    // The .json name shows that the dialog was reached, so the missing snackbar comes from the
    // cancel and not from an export that never started.
    QCOMPARE(m_dialogs->suggestedNames.last(), QStringLiteral("orvane_chat_") + room + QStringLiteral(".json"));
}

ORVANE_TEST_MAIN(TestFeaturesRoomSettings)
#include "tst_features_room_settings.moc"
