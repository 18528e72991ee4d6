// Saved servers: the stored list and its legacy migration, the port and
// address rules of the server forms, the selector's list changes and probe,
// and the server-key manager.
#include "api/ov_crypto.h"
#include "features/login/rsa_key_management_screen.h"
#include "features/login/rsa_pem_field.h"
#include "features/login/saved_server_store.h"
#include "features/login/server_bottom_sheet.h"
#include "features/login/server_edit_dialog.h"
#include "features/login/server_selector.h"
#include "support/login_test_fixture.h"
#include "support/openssl_cli.h"
#include "support/test_registry.h"
#include "ui/kit_button.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

// An entry on a closed local port, so that its probe fails at once.
ServerInfo entryNamed(const QString& name, const QString& address = QStringLiteral("127.0.0.1"))
{
    ServerInfo entry;
    entry.displayName = name;
    entry.address = address;
    entry.apiPort = QStringLiteral("1");
    return entry;
}

// Reads the raw texts behind SavedServerStore's back, so a test can tell what is stored from what
// load() returns. A missing key and an empty list both come back empty; tests that care about the
// difference ask contains() instead.
QStringList storedServers()
{
    return SettingsService::instance().getStringList(QStringLiteral("serversV2")).value_or(QStringList());
}

// Yields -1 when nothing is stored, which no valid selection can equal. The result is a qint64,
// and QCOMPARE wants both sides of one type, hence the qint64 casts at the callers.
qint64 storedIndex()
{
    return SettingsService::instance().getValue<qint64>(QStringLiteral("selectedServerIndex"), -1);
}

// Writes list and selection straight into the settings, one JSON text per entry, without going
// through a selector. The tests call it before they build their ServerSelector, so that the
// selector starts from this list.
void storeServers(const QList<ServerInfo>& servers, int index)
{
    QStringList texts;
    for (const ServerInfo& entry : servers)
        texts << dumpJson(entry.toJson());
    SettingsService::instance().setStringList(QStringLiteral("serversV2"), texts);
    SettingsService::instance().setValue(QStringLiteral("selectedServerIndex"), index);
    // The settings changed without the transport's knowledge, so the server it may have read
    // earlier has to be dropped before the next request.
    OvApiClient::instance().transport().invalidateCache();
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table first, and its
// namesake then runs once per row, fetching the columns by name with QFETCH. Column names and
// types must therefore agree between the two. Tests of plain ServerInfo rules need no
// surroundings; the others create an ApiTestEnvironment or a LoginFixture as their first local, so
// that it is destroyed last, after the dialogs and screens that use it.
class TestLoginServers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void portRule_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("accepted");
        // A port may be left out: empty and blank texts pass, and it is up to the form to decide
        // what a missing port means.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blank") << "  " << true;
        QTest::newRow("one") << "1" << true;
        QTest::newRow("highest") << "65535" << true;
        // Leading zeros are allowed within limits: "080" passes, while "0000080" in the last row
        // has the same value 80 and is refused. The length of the text counts as well as the
        // number.
        QTest::newRow("leading zero") << "080" << true;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("too high") << "65536" << false;
        QTest::newRow("negative") << "-1" << false;
        // The value 80 would be in range, but a sign is not a digit. A plain conversion to int
        // would let this text through.
        QTest::newRow("signed") << "+80" << false;
        QTest::newRow("letters") << "80a" << false;
        QTest::newRow("long") << "0000080" << false;
    }
    void portRule()
    {
        QFETCH(QString, port);
        QFETCH(bool, accepted);
        QCOMPARE(ServerInfo::validatePort(port), accepted);
    }

    void duplicatePortsCompareTexts()
    {
        // True means that the ports clash. The texts are compared, not the numbers, so "80" and
        // "080" count as different. Two empty ports do not clash either, which lets a form with
        // both left blank be accepted.
        QVERIFY(ServerInfo::checkDuplicatePorts(QStringLiteral("7001"), QStringLiteral("7001")));
        QVERIFY(!ServerInfo::checkDuplicatePorts(QStringLiteral("80"), QStringLiteral("080")));
        QVERIFY(!ServerInfo::checkDuplicatePorts(QString(), QString()));
    }

    void addressRule_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        // An empty address passes this rule. The add form has its own rule that a name or an
        // address must be there, see the "neither" row of addFormNamesAndAddress_data().
        QTest::newRow("empty") << "" << true;
        QTest::newRow("host") << "chat.example.org" << true;
        QTest::newRow("single label") << "localhost" << true;
        QTest::newRow("ipv4") << "192.168.1.20" << true;
        // An IPv6 address needs its brackets, since its own colons could otherwise not be told
        // from the one before a port. The bare "::1" below is refused for that reason.
        QTest::newRow("ipv6") << "[::1]" << true;
        QTest::newRow("ipv6 full") << "[2001:db8::42]" << true;
        // Text in the shape of an IPv4 address is held to the range of its parts: 256 is above
        // 255, and the entry must not slip through as a host name made of four labels.
        QTest::newRow("bad ipv4") << "256.1.1.1" << false;
        QTest::newRow("bare ipv6") << "::1" << false;
        QTest::newRow("bad ipv6") << "[zz::1]" << false;
        QTest::newRow("scheme") << "http://chat.example.org" << false;
        QTest::newRow("path") << "chat.example.org/x" << false;
        // In a URL the part before "@" is user information and the host is what follows, so such a
        // text would show one thing and connect to another.
        QTest::newRow("user") << "evil@chat.example.org" << false;
        QTest::newRow("port") << "chat.example.org:80" << false;
        QTest::newRow("space") << "chat example" << false;
        QTest::newRow("dash edge") << "-chat.example.org" << false;
    }
    void addressRule()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        QCOMPARE(ServerInfo::isValidAddress(address), accepted);
    }

    void legacyMigrationOfOneAddress_data()
    {
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("apiPort");
        QTest::addColumn<bool>("useHttps");
        QTest::newRow("plain host") << "chat.example.org"
                                    << "chat.example.org"
                                    << "chat.example.org"
                                    << "" << false;
        // The scheme turns into the useHttps flag and the trailing slash is dropped, so neither
        // shows up in the name or the address.
        QTest::newRow("https with slash") << "https://chat.example.org/"
                                          << "chat.example.org"
                                          << "chat.example.org"
                                          << "" << true;
        QTest::newRow("http with port and path") << "http://10.0.0.5:8080/api/"
                                                 << "10.0.0.5:8080/api"
                                                 << "10.0.0.5"
                                                 << "8080" << false;
        QTest::newRow("host and port") << "chat.example.org:9000"
                                       << "chat.example.org:9000"
                                       << "chat.example.org"
                                       << "9000" << false;
        // The port follows the closing bracket, not the first colon: "[::1]:7001" splits into
        // "[::1]" and "7001", and the address keeps its brackets as isValidAddress() demands.
        QTest::newRow("ipv6") << "http://[::1]:7001"
                              << "[::1]:7001"
                              << "[::1]"
                              << "7001" << false;
    }
    void legacyMigrationOfOneAddress()
    {
        QFETCH(QString, legacy);
        QFETCH(QString, displayName);
        QFETCH(QString, address);
        QFETCH(QString, apiPort);
        QFETCH(bool, useHttps);
        const ServerInfo entry = ServerInfo::fromLegacyAddress(legacy);
        QCOMPARE(entry.displayName, displayName);
        QCOMPARE(entry.address, address);
        QCOMPARE(entry.apiPort, apiPort);
        // A legacy text carries no TCP port, so the field stays empty and auto-detection is
        // switched on to make up for it. These values hold for every row and therefore have no
        // column.
        QCOMPARE(entry.tcpPort, QString());
        QCOMPARE(entry.useHttps, useHttps);
        QVERIFY(!entry.tryWss);
        QVERIFY(entry.autoDetectTcpPort);
    }

    void storeLoad_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<qint64>("index");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("selected");
        // The good entries are made by the same toJson() that storeServers() uses, so that only
        // the texts written out by hand in a row are malformed.
        const auto text = [](const QString& name) { return dumpJson(entryNamed(name).toJson()); };
        // An index beyond the list falls back to the last entry: 7 with three entries gives 2. A
        // negative one, in the next row, gives 0.
        QTest::newRow("index past the end")
            << QStringList{text("A"), text("B"), text("C")} << qint64(7) << QStringList{"A", "B", "C"} << 2;
        QTest::newRow("negative index") << QStringList{text("A"), text("B")} << qint64(-1) << QStringList{"A", "B"}
                                        << 0;
        // The stored index counts the raw list, broken entries included. Dropping the second entry
        // moves C from 2 to 1, and the selection must move with it. The entry is malformed because
        // its port is a number instead of a text.
        QTest::newRow("malformed before the selection")
            << QStringList{text("A"), "{\"apiPort\":7001}", text("C")} << qint64(2) << QStringList{"A", "C"} << 1;
        // When the selected entry itself is dropped, the one that followed takes its place: index
        // 1 stays 1 and now means C.
        QTest::newRow("selected entry malformed")
            << QStringList{text("A"), "{\"tryWss\":1}", text("C")} << qint64(1) << QStringList{"A", "C"} << 1;
        QTest::newRow("not json") << QStringList{"nonsense", text("B")} << qint64(1) << QStringList{"B"} << 0;
        // If no entry can be read, the list is not left empty; the built-in server stands in, so
        // selectedIndex 0 is valid even then.
        QTest::newRow("every entry malformed") << QStringList{"[1]", "{\"useHttps\":\"yes\"}"} << qint64(0)
                                               << QStringList{OvApiTransport::kOfficialHost} << 0;
    }
    void storeLoad()
    {
        QFETCH(QStringList, stored);
        QFETCH(qint64, index);
        QFETCH(QStringList, names);
        QFETCH(int, selected);
        ApiTestEnvironment env;
        SettingsService::instance().setStringList(QStringLiteral("serversV2"), stored);
        SettingsService::instance().setValue(QStringLiteral("selectedServerIndex"), index);
        const SavedServerStore::Loaded loaded = SavedServerStore::load();
        QStringList shown;
        for (const ServerInfo& entry : loaded.servers)
            shown << entry.displayName;
        QCOMPARE(shown, names);
        QCOMPARE(loaded.selectedIndex, selected);
        // The API client talks to the server the selector shows.
        const std::optional<ServerInfo> used = OvApiClient::instance().transport().loadSelectedServer();
        // loadSelectedServer() may come back without a server, as it can when no stored entry is
        // usable. The first default entry is then the one to compare with, matching the fallback
        // of load().
        QCOMPARE(used.value_or(SavedServerStore::defaultServers().first()), loaded.servers.at(loaded.selectedIndex));
        // Loading never rewrites the stored list.
        QCOMPARE(storedServers(), stored);
        // The corrected index is not written back either: with 7 stored, load() reports 2 and the
        // settings still say 7.
        QCOMPARE(storedIndex(), index);
    }

    void emptyProfileShowsBuiltInServerAndStoresNothing()
    {
        ApiTestEnvironment env;
        const SavedServerStore::Loaded loaded = SavedServerStore::load();
        QCOMPARE(loaded.servers, SavedServerStore::defaultServers());
        QCOMPARE(loaded.servers.first().apiPort, QStringLiteral("7001"));
        QCOMPARE(loaded.servers.first().tcpPort, QStringLiteral("21474"));
        // contains() is needed here because storedServers() would return an empty list for a
        // missing key and for a stored empty one alike.
        QVERIFY(!SettingsService::instance().contains(QStringLiteral("serversV2")));
    }

    void legacyListIsMigratedAndWrittenOnce()
    {
        ApiTestEnvironment env;
        const QStringList legacy{QStringLiteral("https://a.example.org/"), QStringLiteral("b.example.org")};
        SettingsService::instance().setStringList(QStringLiteral("servers"), legacy);
        // This index belongs to the legacy list and is not carried over. Migration selects entry 0
        // and stores that, as the two checks of the index below show.
        SettingsService::instance().setValue(QStringLiteral("selectedServerIndex"), 1);
        const SavedServerStore::Loaded loaded = SavedServerStore::load();
        // The flag tells a caller that this load() converted the old list; the new one is already
        // in the settings by the time load() returns.
        QVERIFY(loaded.migrated);
        QCOMPARE(loaded.selectedIndex, 0);
        QCOMPARE(loaded.servers.size(), 2);
        QCOMPARE(loaded.servers.at(0).displayName, QStringLiteral("a.example.org"));
        QCOMPARE(loaded.servers.at(0).address, QStringLiteral("a.example.org"));
        QCOMPARE(storedServers().size(), 2);
        QCOMPARE(storedIndex(), qint64(0));
        // The legacy list stays as it was.
        QCOMPARE(SettingsService::instance().getStringList(QStringLiteral("servers")).value(), legacy);
        // The API client reads the migrated entry.
        QCOMPARE(OvApiClient::instance().transport().loadSelectedServer()->address, QStringLiteral("a.example.org"));
    }

    // Add form: a = API port, t = TCP port typed, auto = auto-detect switch.
    void addFormPortRules_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("tcp");
        QTest::addColumn<bool>("autoDetect");
        QTest::addColumn<QString>("apiError");
        QTest::addColumn<QString>("tcpError");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("storedTcp");
        const QString same = QStringLiteral("Ports cannot be the same");
        const QString range = QStringLiteral("Port must be an integer between 1 and 65535");
        // A clash concerns both ports, so both fields show the same message. An empty error column
        // means that the field shows none.
        QTest::newRow("same ports, manual") << "7001"
                                            << "7001" << false << same << same << false << "";
        // With auto-detection on, the typed TCP port is out of the game: it cannot clash, and it
        // is stored as an empty text instead of "7001".
        QTest::newRow("same ports, auto") << "7001"
                                          << "7001" << true << ""
                                          << "" << true << "";
        QTest::newRow("api too high") << "65536"
                                      << "" << true << range << "" << false << "";
        QTest::newRow("api zero") << "0"
                                  << "" << true << range << "" << false << "";
        QTest::newRow("api highest") << "65535"
                                     << "" << true << ""
                                     << "" << true << "";
        QTest::newRow("tcp too high, manual") << "7001"
                                              << "70000" << false << "" << range << false << "";
        QTest::newRow("tcp kept, manual") << "7001"
                                          << "9090" << false << ""
                                          << "" << true << "9090";
        // Empty ports pass even in manual mode, since neither the range rule nor the duplicate
        // rule objects to them.
        QTest::newRow("empty ports") << ""
                                     << "" << false << ""
                                     << "" << true << "";
    }
    void addFormPortRules()
    {
        QFETCH(QString, api);
        QFETCH(QString, tcp);
        QFETCH(bool, autoDetect);
        QFETCH(QString, apiError);
        QFETCH(QString, tcpError);
        QFETCH(bool, accepted);
        QFETCH(QString, storedTcp);
        ApiTestEnvironment env;
        ServerEditDialog dialog(ServerEditDialog::Mode::add);
        dialog.addressField()->setText(QStringLiteral("chat.example.org"));
        // The switch comes before the ports, so that each row types its ports under the mode it is
        // about. The TCP field is disabled while auto-detection is on, but setText() still fills
        // it, because disabling only stops the user's input.
        dialog.autoDetectSwitch()->setChecked(autoDetect);
        dialog.apiPortField()->setText(api);
        dialog.tcpPortField()->setText(tcp);
        // The errors follow the typing.
        QCOMPARE(dialog.apiPortError(), apiError);
        // Both errors are read before tryConfirm(), so they can only come from the edits and not
        // from the confirmation.
        QCOMPARE(dialog.tcpPortError(), tcpError);
        // An empty result means that the form refused and the dialog stays; otherwise it holds the
        // entry to store. The values are checked only in the second case, as there is nothing to
        // look at in the first.
        const std::optional<ServerEditDialog::Result> result = dialog.tryConfirm();
        QCOMPARE(result.has_value(), accepted);
        if (result) {
            QCOMPARE(result->entry.apiPort, api);
            QCOMPARE(result->entry.tcpPort, storedTcp);
            QCOMPARE(result->entry.autoDetectTcpPort, autoDetect);
        }
    }

    void addFormTurningAutoDetectOnClearsTcpErrors()
    {
        ApiTestEnvironment env;
        ServerEditDialog dialog(ServerEditDialog::Mode::add);
        dialog.autoDetectSwitch()->setChecked(false);
        dialog.apiPortField()->setText(QStringLiteral("7001"));
        dialog.tcpPortField()->setText(QStringLiteral("7001"));
        QCOMPARE(dialog.tcpPortError(), QStringLiteral("Ports cannot be the same"));
        // No text changes here, so the switch itself has to run the port rules again. The clash
        // also has to leave the API field, whose text was involved in it.
        dialog.autoDetectSwitch()->setChecked(true);
        QCOMPARE(dialog.tcpPortError(), QString());
        QCOMPARE(dialog.apiPortError(), QString());
        QVERIFY(!dialog.tcpPortField()->isEnabled());
    }

    void addFormNamesAndAddress_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("storedName");
        // Without a name the address becomes the display name, so that the list never gets a
        // nameless line from this form.
        QTest::newRow("only address") << ""
                                      << "chat.example.org" << true << "chat.example.org";
        // The reverse is allowed too: a name is enough and the address may stay empty.
        QTest::newRow("only name") << "Home"
                                   << "" << true << "Home";
        // Single spaces in both fields count as nothing entered, so the texts are trimmed before
        // the form decides.
        QTest::newRow("neither") << " "
                                 << " " << false << "";
        // The name is filled in on purpose. The refusal can then only come from the address, not
        // from the "neither" rule.
        QTest::newRow("address with scheme") << "X"
                                             << "https://chat.example.org" << false << "";
        QTest::newRow("address with path") << "X"
                                           << "chat.example.org/evil" << false << "";
    }
    void addFormNamesAndAddress()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        QFETCH(QString, storedName);
        ApiTestEnvironment env;
        ServerEditDialog dialog(ServerEditDialog::Mode::add);
        dialog.nameField()->setText(name);
        dialog.addressField()->setText(address);
        const std::optional<ServerEditDialog::Result> result = dialog.tryConfirm();
        QCOMPARE(result.has_value(), accepted);
        if (result) QCOMPARE(result->entry.displayName, storedName);
    }

    void invalidKeyBlocksAddUntilCleared()
    {
        ApiTestEnvironment env;
        ServerEditDialog dialog(ServerEditDialog::Mode::add);
        dialog.addressField()->setText(QStringLiteral("chat.example.org"));
        // The marker lines are right and only the body is rubbish, so looking for the markers
        // alone would accept it. The field has to try the key itself.
        dialog.keyField()->setText(QStringLiteral("-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----"));
        // isHidden() is used because the dialog is never shown. isVisible() is false for every
        // child of a hidden window and would tell nothing about the label.
        QVERIFY(!dialog.keyField()->errorLabel()->isHidden());
        QVERIFY(!dialog.tryConfirm());
        dialog.keyField()->setText(QString());
        QVERIFY(dialog.keyField()->errorLabel()->isHidden());
        // An empty key field is no error, as pinning a key while adding a server is optional.
        QVERIFY(dialog.tryConfirm());
    }

    void editKeepsAddressAndPortsAndPrefillsPinnedKey()
    {
        LoginFixture f;
        QVERIFY(f.start());
        const QString pem = f.server().publicKeyPem();
        ServerInfo entry = f.env.httpEntry();
        // The pin has to exist before the sheet opens its edit dialog below, and it must be filed
        // under serverAuthority(), the name by which it is looked up again.
        QCoro::waitFor(RsaKeyTrustService::instance().saveKey(pem, entry.serverAuthority()));
        ServerEditDialog dialog(ServerEditDialog::Mode::edit, entry);
        QVERIFY(!dialog.addressField()->isEnabled());
        QVERIFY(!dialog.apiPortField()->isEnabled());
        // setText() gets past the disabled state, so this proves that the result takes its address
        // from the entry being edited and not from the field.
        dialog.addressField()->setText(QStringLiteral("elsewhere.example.org"));
        dialog.nameField()->setText(QString());
        dialog.httpsSwitch()->setChecked(true);
        const auto result = dialog.tryConfirm();
        QVERIFY(result);
        QCOMPARE(result->entry.address, entry.address);
        QCOMPARE(result->entry.apiPort, entry.apiPort);
        // The name was emptied above, and editing falls back to the address just as adding does.
        QCOMPARE(result->entry.displayName, entry.address);
        QVERIFY(result->entry.useHttps);

        // The dialog as shown fills in the pinned key, normalised, with its fingerprint.
        ServerBottomSheet sheet({entry}, 0, {});
        sheet.show();
        // The task is kept instead of awaited at once: it ends only when the dialog is answered,
        // and that happens further down in this same function.
        QCoro::Task<void> editing = sheet.showEditDialog(0);
        ServerEditDialog* shown = nullptr;
        // The one on screen, not the unshown dialog above.
        const auto onScreen = [&shown] {
            for (ServerEditDialog* candidate : findEverywhere<ServerEditDialog>()) {
                if (candidate->isVisible()) shown = candidate;
            }
            return shown != nullptr;
        };
        TRY_VERIFY_IN_ORDER(onScreen());
        QCOMPARE(shown->keyField()->text(), OvCrypto::normalizePem(pem));
        QCOMPARE(shown->keyField()->shownFingerprint(), OvCrypto::rsaPublicKeyFingerprint(pem));
        // Clearing the field and saving removes the pin.
        shown->keyField()->setText(QString());
        // The click lets the suspended task go on. Waiting for it afterwards makes sure that the
        // removal of the pin is complete before the service is asked.
        shown->confirmButton()->click();
        QCoro::waitFor(std::move(editing));
        QVERIFY(!RsaKeyTrustService::instance().savedKeyFor(entry.serverAuthority()));
    }

    void addWithKeyPinsItUnderTheEntryAuthority()
    {
        LoginFixture f;
        QVERIFY(f.start());
        const QString pem = f.server().publicKeyPem();
        QList<ServerInfo> added;
        ServerBottomSheet::Handlers handlers;
        // The handler is a coroutine that records what the sheet passes on. It holds a reference
        // to the list, so the list is declared before the handlers and the sheet and outlives
        // both.
        handlers.onAdd = [&added](ServerInfo entry) -> QCoro::Task<void> {
            added << entry;
            co_return;
        };
        ServerBottomSheet sheet({entryNamed("A")}, 0, handlers);
        ServerInfo entry = entryNamed(QStringLiteral("Local"), QStringLiteral("LocalHost"));
        entry.apiPort = QStringLiteral("80");
        QCoro::waitFor(sheet.applyAdd(entry, pem));
        QCOMPARE(added.size(), 1);
        // The sheet had one entry at index 0; the added one lands at 1 and is selected right away.
        QCOMPARE(sheet.selectedIndex(), 1);
        // Pinned under the authority the client later derives from the base address.
        QVERIFY(RsaKeyTrustService::instance().savedKeyFor(
            RsaKeyTrustService::authorityOfBaseUrl(QStringLiteral("http://localhost:80"))));
        // Without an address a pasted key has nowhere to go.
        QCoro::waitFor(sheet.applyAdd(entryNamed(QStringLiteral("Nameless"), QString()), pem));
        QCOMPARE(RsaKeyTrustService::instance().savedKeys().size(), 1);
    }

    void sheetDeleteKeepsTheSelection_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("expected");
        // C is selected at 2. Removing A shifts it to 1, and the selection follows the entry, not
        // the number.
        QTest::newRow("before the selection") << 2 << 0 << 1;
        // Nothing follows the removed entry, so the selection steps back to the new last one, B at
        // index 1.
        QTest::newRow("the selected last") << 2 << 2 << 1;
        // Index 0 stays, but it now means B, the entry that moved up.
        QTest::newRow("the selected first") << 0 << 0 << 0;
        QTest::newRow("after the selection") << 0 << 1 << 0;
    }
    void sheetDeleteKeepsTheSelection()
    {
        QFETCH(int, selected);
        QFETCH(int, removed);
        QFETCH(int, expected);
        LoginFixture f;
        QVERIFY(f.start(false));
        const QList<ServerInfo> three{entryNamed("A"), entryNamed("B"), entryNamed("C")};
        storeServers(three, selected);
        int changes = 0;
        ServerSelector selector(holderWithoutSession(), [&changes] { ++changes; });
        // Sheet and selector each keep an index of their own, so the same rule is checked on both.
        // The sheet gets no handlers here and changes only its own list.
        ServerBottomSheet sheet(three, selected, {});
        sheet.deleteAt(removed);
        QCOMPARE(sheet.selectedIndex(), expected);
        QCoro::waitFor(selector.deleteServer(removed));
        QCOMPARE(selector.selectedIndex(), expected);
        QCOMPARE(storedIndex(), qint64(expected));
        QCOMPARE(storedServers().size(), 2);
        // The screen is told once per deletion, in all four rows, including those where the
        // selected entry stays the same.
        QCOMPARE(changes, 1);
    }

    void lastServerCannotBeDeleted()
    {
        LoginFixture f;
        QVERIFY(f.start(false));
        ServerSelector selector(holderWithoutSession(), [] {});
        // The empty profile shows just the built-in server. Deleting it has to do nothing at all,
        // and the missing key below proves that not even an unchanged list was written.
        QCoro::waitFor(selector.deleteServer(0));
        QCOMPARE(selector.servers().size(), 1);
        QVERIFY(!SettingsService::instance().contains(QStringLiteral("serversV2")));
        ServerBottomSheet sheet(selector.servers(), 0, {});
        // The sheet offers no delete button for a single entry. The refusal in deleteServer()
        // still matters for callers that do not come through the sheet.
        QVERIFY(sheet.findChildren<QWidget*>(QStringLiteral("deleteServer")).isEmpty());
    }

    void editOfAnotherEntryDoesNotSwitch()
    {
        LoginFixture f;
        QVERIFY(f.start(false));
        storeServers({f.env.httpEntry(), entryNamed("B")}, 0);
        // signIn() returns a value only if something went wrong. The session is needed to show
        // below which action ends it.
        QVERIFY(!f.signIn().has_value());
        int changes = 0;
        ServerSelector selector(holderWithoutSession(), [&changes] { ++changes; });
        // Entry 1 is not the selected one, so its edit is stored without calling the change
        // callback and without ending the session.
        QCoro::waitFor(selector.editServer(1, entryNamed("B renamed")));
        QCOMPARE(changes, 0);
        QVERIFY(AuthState::instance().isSignedIn());
        QCOMPARE(ServerInfo::fromJson(*parseJson(storedServers().at(1))).displayName, QStringLiteral("B renamed"));
        // Selecting, even the same server again, signs out first and tells the screen.
        QCoro::waitFor(selector.selectServer(0));
        QCOMPARE(changes, 1);
        QVERIFY(!AuthState::instance().isSignedIn());
    }

    void probeShowsReachability()
    {
        LoginFixture f;
        QVERIFY(f.start());
        ServerSelector selector(holderWithoutSession(), [] {});
        // Nothing has asked for a probe yet: building the selector starts one for the selected
        // server.
        TRY_COMPARE_IN_ORDER(selector.probeStatus(), ServerSelector::ProbeStatus::connected);
        ServerInfo closed = f.env.httpEntry();
        closed.apiPort = QStringLiteral("1");
        // Adding also selects, so the probe now goes to the closed port. From here on entry 0 is
        // reachable and entry 1 is not.
        QCoro::waitFor(selector.addServer(closed));
        TRY_COMPARE_IN_ORDER(selector.probeStatus(), ServerSelector::ProbeStatus::failed);
        // Two quick switches: only the newest probe sets the status.
        QCoro::Task<void> first = selector.selectServer(0);
        QCoro::Task<void> second = selector.selectServer(1);
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        TRY_COMPARE_IN_ORDER(selector.probeStatus(), ServerSelector::ProbeStatus::failed);
        // The comparison above is content with the first match. The extra wait gives an outdated
        // answer time to arrive and spoil the status before it is checked again.
        QTest::qWait(200);
        QCOMPARE(selector.probeStatus(), ServerSelector::ProbeStatus::failed);
    }

    // --- the key manager ------------------------------------------------------------------

    void fingerprintMatchesOpenssl()
    {
        LoginFixture f;
        QVERIFY(f.start());
        // A PEM with CRLF line ends and odd wrapping normalises to the standard form first.
        const QString normalised = OvCrypto::normalizePem(f.server().publicKeyPem());
        QString messy = normalised;
        messy.replace(u'\n', QStringLiteral("\r\n"));
        // The expected fingerprint comes from the openssl and sha256sum programs, not from
        // OvCrypto, so an error there cannot hide on both sides. Both programs have to be
        // installed.
        QProcess sha;
        sha.start(QStringLiteral("sha256sum"));
        QVERIFY(sha.waitForStarted());
        const OpensslResult parsed =
            openssl({QStringLiteral("pkey"), QStringLiteral("-pubin"), QStringLiteral("-pubout")}, messy.toUtf8());
        QVERIFY(parsed.ok);
        sha.write(parsed.out);
        // sha256sum prints nothing until its input ends, so without closing the channel the next
        // wait would run into its timeout.
        sha.closeWriteChannel();
        QVERIFY(sha.waitForFinished());
        // The output is the hash, spaces and a dash for standard input; the part before the first
        // space is the hash.
        const QString expected = QString::fromLatin1(sha.readAllStandardOutput()).section(u' ', 0, 0);
        QCOMPARE(OvCrypto::rsaPublicKeyFingerprint(messy), expected);
        QCOMPARE(OvCrypto::normalizePem(messy).toUtf8(), parsed.out);
    }

    void keyManagerListsKeysSortedAndSavesTheCurrentKey()
    {
        LoginFixture f;
        QVERIFY(f.start());
        const QString other = opensslRsaPublicKeyPem();
        QVERIFY(!other.isEmpty());
        RsaKeyManagementScreen screen;
        screen.show();
        TRY_VERIFY_IN_ORDER(!screen.isLoading());
        QCOMPARE(screen.currentAuthority().value_or(QString()), f.authority());
        QVERIFY(screen.findChild<QLabel*>(QStringLiteral("noSavedKeys")));
        QVERIFY(screen.currentSavedFingerprint().isEmpty());

        // Saved in reverse order, so that the sorted list below cannot be mistaken for the order
        // of saving. The screen is already loaded and has to notice the new pins by itself.
        QCoro::waitFor(RsaKeyTrustService::instance().saveKey(other, QStringLiteral("zeta.example.org:7001")));
        QCoro::waitFor(RsaKeyTrustService::instance().saveKey(other, QStringLiteral("alpha.example.org:7001")));
        TRY_COMPARE_IN_ORDER(screen.listedAuthorities(), QStringList({QStringLiteral("alpha.example.org:7001"),
                                                                      QStringLiteral("zeta.example.org:7001")}));

        // Nothing pinned for the current server: saved without a question.
        QCoro::waitFor(screen.saveCurrentKey());
        const QString liveFingerprint = OvCrypto::rsaPublicKeyFingerprint(f.server().publicKeyPem());
        QCOMPARE(*OrvaneSnackbarService::instance().message(),
                 QStringLiteral("Current server key saved. SHA: ") + liveFingerprint);
        TRY_COMPARE_IN_ORDER(screen.currentSavedFingerprint(), liveFingerprint);
    }

    void savingOverADifferentPinNeedsConfirmation_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("cancel") << "Cancel" << false;
        // The answer is the caption of the button, by which alertButton() finds it in the dialog.
        QTest::newRow("replace") << "Replace with New Key" << true;
    }
    void savingOverADifferentPinNeedsConfirmation()
    {
        QFETCH(QString, answer);
        QFETCH(bool, replaced);
        LoginFixture f;
        QVERIFY(f.start());
        const QString other = opensslRsaPublicKeyPem();
        // A different key is pinned under the authority of the running server. That conflict is
        // what makes saveCurrentKey() ask.
        QCoro::waitFor(RsaKeyTrustService::instance().saveKey(other, f.authority()));
        RsaKeyManagementScreen screen;
        screen.show();
        TRY_VERIFY_IN_ORDER(!screen.isLoading());
        QCoro::Task<void> saving = screen.saveCurrentKey();
        OrvaneAlertDialog* dialog = nullptr;
        // The dialog appears some time after the task has started, so the search is repeated as
        // part of the condition and the pointer is set by the round that succeeds.
        TRY_VERIFY_IN_ORDER((dialog = findAlert(QStringLiteral("Replace the saved key?"))) != nullptr);
        QVERIFY(alertButton(dialog, answer));
        alertButton(dialog, answer)->click();
        QCoro::waitFor(std::move(saving));
        const QString pinned = RsaKeyTrustService::instance().savedKeyFor(f.authority()).value_or(QString());
        // Fingerprints are compared rather than PEM texts, so a pin stored in normalised form
        // still equals the key as the server gave it.
        QCOMPARE(OvCrypto::rsaPublicKeyFingerprint(pinned),
                 OvCrypto::rsaPublicKeyFingerprint(replaced ? f.server().publicKeyPem() : other));
    }

    void deleteNeedsConfirmation_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("cancel") << "Cancel" << false;
        QTest::newRow("delete") << "Delete Key" << true;
    }
    void deleteNeedsConfirmation()
    {
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        LoginFixture f;
        QVERIFY(f.start());
        QCoro::waitFor(RsaKeyTrustService::instance().saveKey(f.server().publicKeyPem(), f.authority()));
        RsaKeyManagementScreen screen;
        screen.show();
        // Waiting for the fingerprint, and not just for the end of loading, makes sure that the
        // pin is on the screen before it is deleted.
        TRY_VERIFY_IN_ORDER(!screen.currentSavedFingerprint().isEmpty());
        QCoro::Task<void> deleting = screen.deleteKey(f.authority());
        OrvaneAlertDialog* dialog = nullptr;
        TRY_VERIFY_IN_ORDER((dialog = findAlert(QStringLiteral("Delete Key"))) != nullptr);
        QCOMPARE(dialog->messageLabel()->text(), QStringLiteral("Delete the saved RSA key for server ") +
                                                     f.authority() +
                                                     QStringLiteral("? The key will no longer be verified after "
                                                                    "deletion."));
        alertButton(dialog, answer)->click();
        QCoro::waitFor(std::move(deleting));
        QCOMPARE(RsaKeyTrustService::instance().savedKeyFor(f.authority()).has_value(), !deleted);
        // The screen has to follow the service: after Delete the fingerprint goes away, after
        // Cancel it stays.
        TRY_COMPARE_IN_ORDER(screen.currentSavedFingerprint().isEmpty(), deleted);
    }

    void liveKeyUnreachableShowsTheFetchFailure()
    {
        LoginFixture f;
        QVERIFY(f.start());
        RsaKeyManagementScreen screen;
        TRY_VERIFY_IN_ORDER(!screen.isLoading());
        // The fault is set after loading has finished, so it meets the request that
        // saveCurrentKey() makes.
        f.server().injectFault(QStringLiteral("/get_rsa_pub"), {0, 500});
        QCoro::waitFor(screen.saveCurrentKey());
        QCOMPARE(*OrvaneSnackbarService::instance().message(),
                 QStringLiteral("Failed to fetch the server RSA key. Check your network connection."));
        QVERIFY(RsaKeyTrustService::instance().savedKeys().isEmpty());
        // The button has to be usable again after a failure, or the user could not try once more
        // without leaving the page.
        QVERIFY(screen.saveCurrentButton()->isEnabled());
    }
};

// The class with Q_OBJECT lives in a .cpp file, so the moc output has to be included after it;
// without that the program does not link.
ORVANE_TEST_MAIN(TestLoginServers)
#include "tst_features_login_servers.moc"
