// The connection entries of the settings screen: the address lines and the
// trusted patterns as text, the status row following its services, and the
// list editors writing through to the real services (temporary settings store,
// signed in against the test server). Bad lines are refused in the dialog with
// the text kept as typed.
#include "support/settings_screen_window.h"
#include "support/test_registry.h"

#include "api/domain_trust_service.h"
#include "api/ip_override_service.h"
#include "api/server_connection_status_service.h"
#include "base/app_localizations.h"
#include "features/settings/address_override_lines.h"
#include "features/settings/connection_list_dialog.h"
#include "features/settings/connection_setting_editors.h"
#include "features/settings/settings_entry_list.h"
#include "features/settings/settings_screen.h"
#include "features/settings/trusted_domain_lines.h"
#include "models/settings_service.h"
#include "support/link_dialogs.h"
#include "support/session_test_fixture.h"
#include "ui/kit_button.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/setting_nav_tile.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Looks through all widgets, not just top-level ones, so the dialog is found whether it is a
// window or a child of one. A dialog that is closed but not yet destroyed is skipped as invisible,
// which lets the tests use a null result as the sign that it has gone.
ConnectionListDialog* shownListDialog()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* dialog = qobject_cast<ConnectionListDialog*>(widget);
        if (dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// Turns entries into the editor's own notation, so lists can be compared as strings and a failure
// prints readable addresses; an IPv6 address comes out in brackets.
QStringList entryTexts(const QList<IpOverrideEntry>& entries)
{
    QStringList texts;
    for (const IpOverrideEntry& entry : entries)
        texts << AddressOverrideLines::entryText(entry);
    return texts;
}

} // namespace

// One signed-in session serves all tests, while settings, locale and window start afresh for each.
// An editor test opens the screen, clicks a row by its object name, types into the dialog and then
// checks both the service and the row's subtitle. As the services are process-wide singletons,
// init() has to undo what the test before has stored.
class TestSettingsConnection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void addressLine_data();
    void addressLine();
    void addressTextKeepsOrderAndReportsRefusedLines();
    void trustedPattern_data();
    void trustedPattern();
    void trustedSummaryCountsTheRest();
    void statusRowFollowsItsServices();
    void addressEditorRefusesBadLinesAndKeepsTheText();
    void domainEditorSplitsAtCommasAndLines();
    void trustedEditorRefusesBroadPatternsAndResets();

private:
    SettingsScreen* openScreen();
    SettingNavTile* tile(const QString& name) const;
    // Clicks the named row and waits for its dialog; returns null if the row is missing or no
    // dialog appears.
    ConnectionListDialog* openDialog(const QString& tileName);

    // Lives from initTestCase() to cleanupTestCase(), longer than every window.
    std::unique_ptr<SessionFixture> m_f;
    std::unique_ptr<QWidget> m_window;
    // Not owned. It is valid from openScreen() until m_window is reset or the screen is opened
    // again.
    SettingsScreen* m_screen = nullptr;
};

void TestSettingsConnection::initTestCase()
{
    SettingsEntryList::setBuildAllForTests(true); // rows are looked up without scrolling to them
    m_f = std::make_unique<SessionFixture>();
    QVERIFY(m_f->start());
    // signIn() must return an empty optional here; a value in it fails the whole run before the
    // first test.
    QVERIFY(!m_f->signIn().has_value());
    // Has to happen before the first screen is opened, as the tests look for the rows these
    // editors build.
    registerConnectionSettingEditors();
}

void TestSettingsConnection::init()
{
    // The expected texts are English, and statusRowFollowsItsServices() leaves the locale on
    // Chinese.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    for (const char* key : {"ipOverrideMode", "ipOverrideEntries", "ipOverrideDomains", "trustedDomains"})
        SettingsService::instance().remove(QString::fromLatin1(key));
    // Runs after the keys are removed, so the service takes up the emptied store and not the
    // entries of the test before.
    IpOverrideService::instance().refreshGlobal();
    // The status row test depends on this reset: it expects "hidden" as its first reading,
    // whatever was reported earlier.
    ServerConnectionStatusService::instance().resetForTests(std::chrono::hours(1));
}

void TestSettingsConnection::cleanup()
{
    // Cleared before the window is destroyed, so tile() returns null from here on instead of
    // searching a deleted screen.
    m_screen = nullptr;
    m_window.reset();
}

void TestSettingsConnection::cleanupTestCase()
{
    // The keys are removed and the service refreshed while the session still exists; the fixture
    // goes last.
    for (const char* key : {"ipOverrideMode", "ipOverrideEntries", "ipOverrideDomains"})
        SettingsService::instance().remove(QString::fromLatin1(key));
    IpOverrideService::instance().refreshGlobal();
    m_f.reset();
}

// May be called twice in a test, for instance to build the rows in another language. Row pointers
// from the earlier screen must then be looked up again with tile().
SettingsScreen* TestSettingsConnection::openScreen()
{
    m_screen = settingstest::openSettingsScreen(m_window, QSize(900, 900), SettingCategory::connection);
    return m_screen;
}

SettingNavTile* TestSettingsConnection::tile(const QString& name) const
{
    // findChild() searches the whole tree below the screen and matches both type and object name,
    // so a renamed row gives null, as does a screen that was never opened.
    return m_screen ? m_screen->findChild<SettingNavTile*>(name) : nullptr;
}

ConnectionListDialog* TestSettingsConnection::openDialog(const QString& tileName)
{
    SettingNavTile* row = tile(tileName);
    if (!row) return nullptr;
    QTest::mouseClick(row, Qt::LeftButton);
    ConnectionListDialog* dialog = nullptr;
    // Polls by hand because the QTRY macros return without a value and so cannot be used in a
    // function that returns a pointer. The limit is 200 × 10 ms, about two seconds. No earlier
    // dialog may still be visible, or it would be taken for the new one; hence the waits for
    // !shownListDialog() after closing.
    for (int i = 0; i < 200 && !(dialog = shownListDialog()); ++i)
        QTest::qWait(10);
    return dialog;
}

// A row expects either the normalised address or an empty string for a refusal. A port is accepted
// from 1 to 65535, and the address must be a literal IPv4 or IPv6 one.
void TestSettingsConnection::addressLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected"); // ip or ip:port as stored; empty: refused

    QTest::newRow("ipv4") << "1.2.3.4"
                          << "1.2.3.4";
    QTest::newRow("ipv4 with port") << "1.2.3.4:443"
                                    << "1.2.3.4:443";
    QTest::newRow("blanks around") << "  10.0.0.1:8080\t"
                                   << "10.0.0.1:8080";
    QTest::newRow("port 1") << "1.2.3.4:1"
                            << "1.2.3.4:1";
    QTest::newRow("port 65535") << "1.2.3.4:65535"
                                << "1.2.3.4:65535";
    QTest::newRow("port 0") << "1.2.3.4:0"
                            << "";
    // The first value past the range; cut down to 16 bits it would turn into 0.
    QTest::newRow("port 65536") << "1.2.3.4:65536"
                                << "";
    // Cut down to 16 bits, 70000 would become 70000 - 65536 = 4464, a valid port nobody typed, so
    // the range must be checked before narrowing.
    QTest::newRow("port 70000") << "1.2.3.4:70000"
                                << "";
    QTest::newRow("port letters") << "1.2.3.4:https"
                                  << "";
    // Number parsers commonly accept a leading plus sign, so a port that merely converts to a
    // number is not enough.
    QTest::newRow("port signed") << "1.2.3.4:+443"
                                 << "";
    QTest::newRow("empty port") << "1.2.3.4:"
                                << "";
    // Blanks are dropped around the line, not within it.
    QTest::newRow("blank inside") << "1.2.3.4: 443"
                                  << "";
    QTest::newRow("short ipv4") << "127.1"
                                << "";
    QTest::newRow("ipv4 out of range") << "1.2.3.256"
                                       << "";
    // Without brackets every colon belongs to the address, so a bare IPv6 address cannot carry a
    // port. It is accepted and written back in brackets.
    QTest::newRow("bare ipv6") << "2001:db8::1"
                               << "[2001:db8::1]";
    QTest::newRow("bracketed ipv6") << "[::1]"
                                    << "[::1]";
    QTest::newRow("bracketed ipv6 with port") << "[2001:db8::1]:8443"
                                              << "[2001:db8::1]:8443";
    QTest::newRow("bracketed ipv6 port 0") << "[2001:db8::1]:0"
                                           << "";
    // After the closing bracket either the line ends or a colon and a port follow.
    QTest::newRow("bracketed ipv6 junk after") << "[2001:db8::1]x"
                                               << "";
    // Brackets are for IPv6 alone, although the address inside would be valid without them.
    QTest::newRow("bracketed ipv4") << "[1.2.3.4]"
                                    << "";
    QTest::newRow("unclosed bracket") << "[2001:db8::1"
                                      << "";
    // Names are not resolved, so a host name is refused with or without a port.
    QTest::newRow("host name") << "example.com"
                               << "";
    QTest::newRow("host name with port") << "example.com:443"
                                         << "";
    QTest::newRow("localhost") << "localhost"
                               << "";
    QTest::newRow("leading colon") << ":443"
                                   << "";
    QTest::newRow("junk") << "hello world"
                          << "";
    QTest::newRow("url") << "https://1.2.3.4/"
                         << "";
    QTest::newRow("blank") << "   "
                           << "";
}

void TestSettingsConnection::addressLine()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    const auto entry = AddressOverrideLines::parseEntry(line);
    // A refused line becomes a null QString, which compares equal to the empty string in the
    // table.
    QCOMPARE(entry ? AddressOverrideLines::entryText(*entry) : QString(), expected);
    // Whatever is accepted is an address the override service stores.
    if (entry) QVERIFY(IpOverrideEntry::isValidIp(entry->ip));
}

void TestSettingsConnection::addressTextKeepsOrderAndReportsRefusedLines()
{
    // The text is split at commas as well as line breaks. Pieces that are blank after trimming,
    // such as the empty line, the one holding just blanks and a carriage return, and the rest
    // after the last comma, count neither as entries nor as refused.
    const AddressOverrideLines::Parsed parsed = AddressOverrideLines::parseEntries(
        QStringLiteral("1.1.1.1:53, bad.host\n\n  \r\n[::1]:8443\n1.2.3.4:70000\n2001:db8::1,"));
    QCOMPARE(entryTexts(parsed.entries), (QStringList{"1.1.1.1:53", "[::1]:8443", "[2001:db8::1]"}));
    // Refused pieces are reported trimmed and in the order typed: " bad.host" loses its leading
    // blank. A bad piece does not stop the ones after it from being read.
    QCOMPARE(parsed.rejected, (QStringList{"bad.host", "1.2.3.4:70000"}));
    QVERIFY(!parsed.entries.at(0).port.has_value() || *parsed.entries.at(0).port == 53);
    // The groups of a bare IPv6 address must not be mistaken for a port.
    QVERIFY(!parsed.entries.at(2).port.has_value());

    // Blank text clears the list and refuses nothing.
    const AddressOverrideLines::Parsed blank = AddressOverrideLines::parseEntries(QStringLiteral(" \n , \n"));
    QVERIFY(blank.entries.isEmpty());
    QVERIFY(blank.rejected.isEmpty());
}

// A wildcard needs at least two labels after it: "*.com" covers a whole top-level domain and is
// too broad, "*.example.com" is not. Letter case and a path after the host make no difference.
void TestSettingsConnection::trustedPattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("tooBroad");

    QTest::newRow("everything") << "*" << true;
    QTest::newRow("everything with path") << "*/*" << true;
    QTest::newRow("tld") << "*.com" << true;
    QTest::newRow("tld upper case") << "*.COM" << true;
    // The final dot marks the DNS root and must not count as another label, or "*.com." would slip
    // past the rule for "*.com".
    QTest::newRow("tld trailing dot") << "*.com." << true;
    QTest::newRow("tld with path") << "*.org/*" << true;
    QTest::newRow("wildcard over nothing") << "*." << true;
    QTest::newRow("wildcard over wildcard") << "*.*" << true;
    QTest::newRow("domain") << "example.com" << false;
    QTest::newRow("domain wildcard") << "*.example.com" << false;
    QTest::newRow("domain wildcard with path") << "*.githubusercontent.com/*" << false;
    // A single label without a wildcard names one host, so the two-label rule does not apply.
    QTest::newRow("bare name") << "intranet" << false;
    QTest::newRow("second-level under country") << "*.example.co.uk" << false;
}

void TestSettingsConnection::trustedPattern()
{
    QFETCH(QString, pattern);
    QFETCH(bool, tooBroad);
    QCOMPARE(TrustedDomainLines::isTooBroad(pattern), tooBroad);
    // A harmless pattern follows on a second line to show that a refusal leaves the rest of the
    // list intact.
    const TrustedDomainLines::Parsed parsed = TrustedDomainLines::parse(pattern + QStringLiteral("\nexample.org"));
    QCOMPARE(parsed.refused, tooBroad ? QStringList{pattern.trimmed()} : QStringList{});
    QCOMPARE(parsed.patterns.last(), u"example.org"_qs);
}

void TestSettingsConnection::trustedSummaryCountsTheRest()
{
    // The first three patterns are written out and the others counted: four give three names and
    // "(+1)", set off by two blanks. Exactly three get no count.
    QCOMPARE(TrustedDomainLines::summary({"a.com", "b.com", "c.com", "d.com"}), u"a.com, b.com, c.com  (+1)"_qs);
    QCOMPARE(TrustedDomainLines::summary({"a.com", "b.com", "c.com"}), u"a.com, b.com, c.com"_qs);
    QCOMPARE(TrustedDomainLines::summary({"a.com"}), u"a.com"_qs);
}

void TestSettingsConnection::statusRowFollowsItsServices()
{
    QVERIFY(openScreen());
    SettingNavTile* status = tile(QStringLiteral("connectionStatusTile"));
    QVERIFY(status);
    // The subtitle joins connection state, override mode and first override address; with no
    // address a text takes its place.
    QCOMPARE(status->subtitleLabel()->text(), u"hidden · off · No override IP configured"_qs);

    // The first entry's address without its port; the mode as the program spells it.
    QVERIFY(IpOverrideService::instance().setEntries({IpOverrideEntry{QStringLiteral("10.0.0.7"), 8443},
                                                      IpOverrideEntry{QStringLiteral("10.0.0.8"), std::nullopt}}));
    IpOverrideService::instance().setMode(IpOverrideMode::mixed);
    // Compared at once and without waiting, so the row has to follow setEntries() and setMode()
    // within the calls themselves.
    QCOMPARE(status->subtitleLabel()->text(), u"hidden · mixed · 10.0.0.7"_qs);

    // The coroutine passed in answers false whenever it is run. The state may reach the row later
    // through the event loop, so this comparison is repeated until it holds or times out.
    ServerConnectionStatusService::instance().reportConnectionLost([]() -> QCoro::Task<bool> { co_return false; });
    QTRY_COMPARE(status->subtitleLabel()->text(), u"disconnected · mixed · 10.0.0.7"_qs);
    ServerConnectionStatusService::instance().reportReachable();
    QTRY_COMPARE(status->subtitleLabel()->text(), u"connected · mixed · 10.0.0.7"_qs);

    // In Chinese the missing address says so; the names stay as they are.
    IpOverrideService::instance().setEntries({});
    // Set before the second openScreen(), so the new rows are built with Chinese texts. The old
    // status pointer belongs to the first screen and is fetched again below.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::Zh));
    QVERIFY(openScreen());
    status = tile(QStringLiteral("connectionStatusTile"));
    QVERIFY(status);
    // Compares just the end of the subtitle, leaving the connection state at its start open.
    QVERIFY(status->subtitleLabel()->text().endsWith(u"mixed · 尚未配置覆盖 IP"_qs));
}

void TestSettingsConnection::addressEditorRefusesBadLinesAndKeepsTheText()
{
    QVERIFY(openScreen());
    SettingNavTile* row = tile(QStringLiteral("connectionListTile_ipOverrideEntries"));
    QVERIFY(row);
    QCOMPARE(row->subtitleLabel()->text(), u"One IP or IP:port per line"_qs); // empty: the description

    ConnectionListDialog* dialog = openDialog(QStringLiteral("connectionListTile_ipOverrideEntries"));
    QVERIFY(dialog);
    QCOMPARE(dialog->textEdit()->placeholderText(), u"1.2.3.4:443"_qs);
    QVERIFY(dialog->textEdit()->toPlainText().isEmpty());
    // Two good lines mixed with two bad ones, a host name and port 0, to show that one bad line
    // holds back the whole text.
    const QString typed = QStringLiteral("1.2.3.4:443\nexample.com\n2001:db8::1\n5.6.7.8:0");
    dialog->textEdit()->setPlainText(typed);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    // Refused: the dialog stays with the text as typed and names the bad lines; nothing is stored.
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->problemLabel()->isVisible());
    // The bad lines are named in the order typed and joined with a comma and a blank.
    QVERIFY(dialog->problemLabel()->text().contains(u"example.com, 5.6.7.8:0"_qs));
    QCOMPARE(dialog->textEdit()->toPlainText(), typed);
    QVERIFY(IpOverrideService::instance().entries().isEmpty());
    QVERIFY(!SettingsService::instance().contains(QStringLiteral("ipOverrideEntries")));

    // Typed into the same dialog, which stayed open after the refusal.
    dialog->textEdit()->setPlainText(QStringLiteral("1.2.3.4:443\n2001:db8::1\n[::1]:8443"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(!shownListDialog());
    // Stored once the dialog's answer has come back (after its fade-out).
    QTRY_COMPARE(entryTexts(IpOverrideService::instance().entries()),
                 (QStringList{"1.2.3.4:443", "[2001:db8::1]", "[::1]:8443"}));
    // The row created before the dialog shows the stored form, so the bare IPv6 address now has
    // its brackets.
    QCOMPARE(row->subtitleLabel()->text(), u"1.2.3.4:443, [2001:db8::1], [::1]:8443"_qs);

    // Reopened: prefilled one per line; Cancel changes nothing.
    dialog = openDialog(QStringLiteral("connectionListTile_ipOverrideEntries"));
    QVERIFY(dialog);
    QCOMPARE(dialog->textEdit()->toPlainText(), u"1.2.3.4:443\n[2001:db8::1]\n[::1]:8443"_qs);
    // Emptied before Cancel, so the three entries found afterwards prove that the edited text was
    // thrown away.
    dialog->textEdit()->setPlainText(QString());
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY(!shownListDialog());
    QCOMPARE(IpOverrideService::instance().entries().size(), 3);

    // An empty field clears the list.
    dialog = openDialog(QStringLiteral("connectionListTile_ipOverrideEntries"));
    QVERIFY(dialog);
    // Lines holding nothing but blanks count as empty. Confirming them removes all entries, and
    // the row falls back to its description.
    dialog->textEdit()->setPlainText(QStringLiteral("\n  \n"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(!shownListDialog());
    QTRY_VERIFY(IpOverrideService::instance().entries().isEmpty());
    QCOMPARE(row->subtitleLabel()->text(), u"One IP or IP:port per line"_qs);
}

void TestSettingsConnection::domainEditorSplitsAtCommasAndLines()
{
    QVERIFY(openScreen());
    ConnectionListDialog* dialog = openDialog(QStringLiteral("connectionListTile_ipOverrideDomains"));
    QVERIFY(dialog);
    QCOMPARE(dialog->textEdit()->placeholderText(), u"One domain per line"_qs);
    // Mixes a comma, an empty line and blanks at both ends; exactly three trimmed domains must
    // come out, in the order typed.
    dialog->textEdit()->setPlainText(QStringLiteral(" chat.example.com, api.example.com\n\nmedia.example.com "));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(!shownListDialog());
    QTRY_COMPARE(IpOverrideService::instance().domains(),
                 (QStringList{"chat.example.com", "api.example.com", "media.example.com"}));
    QCOMPARE(tile(QStringLiteral("connectionListTile_ipOverrideDomains"))->subtitleLabel()->text(),
             u"chat.example.com, api.example.com, media.example.com"_qs);
}

void TestSettingsConnection::trustedEditorRefusesBroadPatternsAndResets()
{
    DomainTrustService& trust = DomainTrustService::instance();
    QVERIFY(openScreen());
    SettingNavTile* row = tile(QStringLiteral("connectionListTile_trustedDomains"));
    QVERIFY(row);
    // The expected summary is computed from the built-in list, so a change to that list needs no
    // change here. It is read from the tooltip and not from the label's text.
    QCOMPARE(row->subtitleLabel()->toolTip(), TrustedDomainLines::summary(DomainTrustService::builtInPatterns()));

    // Prefilled with the built-in list; a pattern over a whole top-level domain is refused.
    ConnectionListDialog* dialog = openDialog(QStringLiteral("connectionListTile_trustedDomains"));
    QVERIFY(dialog);
    QCOMPARE(dialog->textEdit()->toPlainText(), DomainTrustService::builtInPatterns().join(u'\n'));
    QVERIFY(dialog->resetButton());
    // One good pattern ahead of two broad ones: the list must stay at the built-in patterns, so
    // docs.example.com is not saved alone.
    dialog->textEdit()->setPlainText(QStringLiteral("docs.example.com\n*.com, *"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->problemLabel()->text().contains(u"*.com, *"_qs));
    QCOMPARE(dialog->textEdit()->toPlainText(), u"docs.example.com\n*.com, *"_qs);
    QCOMPARE(trust.trustedDomains(), DomainTrustService::builtInPatterns());

    dialog->textEdit()->setPlainText(QStringLiteral("docs.example.com, *.example.org\na.net\nb.net"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(!shownListDialog());
    QTRY_COMPARE(trust.trustedDomains(), (QStringList{"docs.example.com", "*.example.org", "a.net", "b.net"}));
    // Four patterns are stored, so the summary names three and counts one.
    QCOMPARE(row->subtitleLabel()->toolTip(), u"docs.example.com, *.example.org, a.net  (+1)"_qs);

    // Reset asks first; Cancel there keeps the list.
    dialog = openDialog(QStringLiteral("connectionListTile_trustedDomains"));
    QVERIFY(dialog);
    QTest::mouseClick(dialog->resetButton(), Qt::LeftButton);
    OrvaneAlertDialog* ask = nullptr;
    // The assignment is part of the polled expression: the macro evaluates it again on each try,
    // and ask ends up holding the alert that was found.
    QTRY_VERIFY((ask = linktest::shownAlert()) != nullptr);
    QCOMPARE(ask->titleLabel()->text(), u"Reset to Default"_qs);
    QAbstractButton* keep = linktest::buttonOf(ask, QStringLiteral("Cancel"));
    QVERIFY(keep);
    QTest::mouseClick(keep, Qt::LeftButton);
    QTRY_VERIFY(!linktest::shownAlert());
    // Still the four patterns saved above, so pressing the reset button changes nothing until the
    // question is answered.
    QCOMPARE(trust.trustedDomains().size(), 4);

    dialog = openDialog(QStringLiteral("connectionListTile_trustedDomains"));
    QVERIFY(dialog);
    QTest::mouseClick(dialog->resetButton(), Qt::LeftButton);
    QTRY_VERIFY((ask = linktest::shownAlert()) != nullptr);
    QAbstractButton* reset = linktest::buttonOf(ask, QStringLiteral("Reset to Default"));
    QVERIFY(reset);
    QTest::mouseClick(reset, Qt::LeftButton);
    QTRY_COMPARE(trust.trustedDomains(), DomainTrustService::builtInPatterns());
    // Resetting removes the stored key instead of saving a copy of the built-in patterns under it.
    QVERIFY(!SettingsService::instance().contains(QStringLiteral("trustedDomains")));

    // Confirming an empty field brings the built-in list back too, and the next opening shows it.
    trust.setTrustedDomains({QStringLiteral("one.example.com")});
    dialog = openDialog(QStringLiteral("connectionListTile_trustedDomains"));
    QVERIFY(dialog);
    // For this list an empty text means the built-in patterns, unlike the address list, where it
    // leaves no entries.
    dialog->textEdit()->clear();
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(!shownListDialog());
    QTRY_COMPARE(trust.trustedDomains(), DomainTrustService::builtInPatterns());
    dialog = openDialog(QStringLiteral("connectionListTile_trustedDomains"));
    QVERIFY(dialog);
    QCOMPARE(dialog->textEdit()->toPlainText(), DomainTrustService::builtInPatterns().join(u'\n'));
    // Closes the dialog before cleanup() destroys the window it was opened from.
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY(!shownListDialog());
}

ORVANE_TEST_MAIN(TestSettingsConnection)
#include "tst_features_settings_connection.moc"
