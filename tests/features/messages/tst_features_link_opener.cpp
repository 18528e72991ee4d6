// The link opener: which links open at once, which are confirmed, which are
// refused, and the trust the dialog's checkbox remembers. A fake system
// launcher records what reached the operating system.
#include "api/domain_trust_service.h"
#include "features/messages/browser_service.h"
#include "features/messages/link_launcher.h"
#include "features/messages/rich_text_host.h"
#include "models/settings_service.h"
#include "support/link_dialogs.h"
#include "support/shell_lock_fixture.h"
#include "support/test_registry.h"
#include "ui/kit_navigation.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_snackbar_service.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QTest>

#include <memory>

using linktest::buttonOf;
using linktest::RecordingLauncher;
using linktest::shownAlert;

// Most tests go through open(), which starts a link, answers the dialog and returns its text, and
// then look at three places: the launcher's two lists, the snackbar and the trust service. Those
// services are singletons, so init() resets them before each test function and each data row, and
// cleanup() undoes the hooks. Tests that need a hidden caller call openUri() directly.
class TestLinkOpener : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ShellPreferences> m_preferences;
    std::unique_ptr<QWidget> m_window;
    // Keeps web links in external and links for other handlers in handed. It is registered by
    // address, so cleanup() clears the registration before this object can go away.
    RecordingLauncher m_launcher;

    // Opens the link; answers a dialog, if one shows, with the given button
    // (an empty answer means no dialog may show). The dialog's text, if any.
    QString open(const QString& link, const QString& answer, bool tickTrust = false)
    {
        // openUri() returns before the work is done; while a dialog is open the task stays
        // pending, so the button must be clicked before the task is awaited.
        auto task = BrowserService::instance().openUri(m_window.get(), QUrl(link));
        OrvaneAlertDialog* dialog = nullptr;
        QString text;
        if (!answer.isEmpty()) {
            // Polls for up to 300 * 10 ms, about three seconds. The single = is meant: it stores
            // the dialog as soon as one is found and ends the loop.
            for (int i = 0; i < 300 && !(dialog = shownAlert()); ++i)
                QTest::qWait(10);
            // QVERIFY cannot be used in a function that returns a value, so failures come back as
            // text that starts with '<'. Callers must check for that, either by startsWith or by
            // comparing the whole text.
            if (!dialog) return QStringLiteral("<no dialog>");
            // The confirmation has a label of its own name; other alerts, such as the one for a
            // link no app took, are read through messageLabel(). The text is taken before the
            // click, while the dialog is certain to exist.
            auto* message = dialog->findChild<QLabel*>(QStringLiteral("link-confirm-message"));
            text = message ? message->text() : dialog->messageLabel()->text();
            if (tickTrust) {
                auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("link-trust-checkbox"));
                if (!box) return QStringLiteral("<no checkbox>");
                box->setChecked(true);
            }
            QAbstractButton* button = buttonOf(dialog, answer);
            if (!button) return QStringLiteral("<no button>");
            button->click();
        }
        for (int i = 0; i < 300 && !task.isReady(); ++i)
            QTest::qWait(10);
        if (!task.isReady()) return QStringLiteral("<not finished>");
        QTest::qWait(20);
        // Reached only when the task has finished; a dialog that still holds the task up has
        // already been reported as not finished.
        if (answer.isEmpty() && shownAlert()) return QStringLiteral("<unexpected dialog>");
        return text;
    }

private Q_SLOTS:
    void init()
    {
        m_preferences = std::make_unique<ShellPreferences>();
        DomainTrustService::instance().resetForTests();
        OrvaneSnackbarService::instance().resetForTests();
        // Replaces the overlay lookup with one that finds none for any widget; cleanup() passes an
        // empty function to remove it again.
        KitNavigation::setRootOverlayLookupForTests([](QWidget*) -> QWidget* { return nullptr; });
        m_launcher.external.clear();
        m_launcher.handed.clear();
        LinkLauncher::setCurrent(&m_launcher);
        m_window = std::make_unique<QWidget>();
        m_window->resize(640, 480);
        m_window->show();
        // The opener treats a hidden caller differently and asks it nothing, so the window must
        // really be on screen before a test starts.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup()
    {
        // The window goes first and the preferences last, the reverse of the order in init(), so
        // the window is destroyed while the launcher and the preferences are still in place.
        m_window.reset();
        LinkLauncher::setCurrent(nullptr);
        KitNavigation::setRootOverlayLookupForTests({});
        OrvaneSnackbarService::instance().resetForTests();
        m_preferences.reset();
    }

    void schemes_data();
    void schemes();
    void trustRememberedByTheCheckbox();
    void alwaysExternalHost();
    void copyLinkAndProtectionOff();
    void linksFromMessagesComeHere();
    void nothingTakesTheLink_data();
    void nothingTakesTheLink();
    void urlHelpers();
};

// A row with an empty answer demands that no dialog appears. Web links end in external, other
// accepted schemes in handed, and a refused or cancelled link in neither; only a refusal also
// raises an error.
void TestLinkOpener::schemes_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("answer");   // dialog button pressed; empty: no dialog
    QTest::addColumn<QString>("external"); // link given to the system browser
    QTest::addColumn<QString>("handed");   // link given to the scheme's handler
    QTest::addColumn<bool>("refused");     // an error snackbar names the refusal

    // These must match the button labels exactly, as open() looks the button up by its text.
    const QString openLabel = QStringLiteral("Open Anyway");
    const QString cancel = QStringLiteral("Cancel");
    QTest::newRow("https, untrusted, opened")
        << "https://untrusted.example/a?b=1" << openLabel << "https://untrusted.example/a?b=1"
        << "" << false;
    QTest::newRow("https, untrusted, cancelled") << "https://untrusted.example/" << cancel << ""
                                                 << "" << false;
    QTest::newRow("http, untrusted, opened") << "http://plain.example/x" << openLabel << "http://plain.example/x"
                                             << "" << false;
    QTest::newRow("https, trusted pattern") << "https://trusted.example/page"
                                            << ""
                                            << "https://trusted.example/page"
                                            << "" << false;
    QTest::newRow("https, subdomain of trusted") << "https://a.b.trusted.example/"
                                                 << ""
                                                 << "https://a.b.trusted.example/"
                                                 << "" << false;
    // With no host there is nothing to compare with the trusted patterns, so the link is asked
    // about like an untrusted one.
    QTest::newRow("https without host, confirmed") << "https:///nohost" << openLabel << "https:///nohost"
                                                   << "" << false;
    QTest::newRow("https without host, cancelled") << "https:///nohost" << cancel << ""
                                                   << "" << false;
    QTest::newRow("mailto") << "mailto:someone@example.org"
                            << ""
                            << ""
                            << "mailto:someone@example.org" << false;
    QTest::newRow("orvane") << "orvane://room/42"
                            << ""
                            << ""
                            << "orvane://room/42" << false;
    QTest::newRow("file") << "file:///etc/passwd"
                          << ""
                          << ""
                          << "" << true;
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << ""
                                << ""
                                << "" << true;
    // QUrl turns the scheme into lower case, so capitals must not lead past the refusal.
    QTest::newRow("JavaScript in capitals") << "JavaScript:alert(1)"
                                            << ""
                                            << ""
                                            << "" << true;
    QTest::newRow("data") << "data:text/html,<b>x</b>"
                          << ""
                          << ""
                          << "" << true;
    QTest::newRow("vbscript") << "vbscript:msgbox(1)"
                              << ""
                              << ""
                              << "" << true;
    QTest::newRow("about") << "about:blank"
                           << ""
                           << ""
                           << "" << true;
    QTest::newRow("blob") << "blob:https://example.org/1234"
                          << ""
                          << ""
                          << "" << true;
    // A relative path has an empty scheme and is refused; it is neither completed to a web address
    // nor asked about.
    QTest::newRow("no scheme") << "relative/path"
                               << ""
                               << ""
                               << "" << true;
    // A scheme that is neither known nor refused is asked about, and then goes to its handler, not
    // to the browser.
    QTest::newRow("other scheme, confirmed") << "tel:+123456" << openLabel << ""
                                             << "tel:+123456" << false;
    QTest::newRow("other scheme, cancelled") << "ssh://host.example" << cancel << ""
                                             << "" << false;
}

void TestLinkOpener::schemes()
{
    QFETCH(QString, link);
    QFETCH(QString, answer);
    QFETCH(QString, external);
    QFETCH(QString, handed);
    QFETCH(bool, refused);
    DomainTrustService::instance().setTrustedDomains({QStringLiteral("*.trusted.example/*")});

    const QString text = open(link, answer);
    // The texts of the dialogs do not start with '<', so this catches the failure marks of open()
    // and prints which one it was.
    QVERIFY2(!text.startsWith(u'<'), qPrintable(text));
    // Comparing whole lists also catches a link that was opened twice or sent to the wrong place.
    QCOMPARE(m_launcher.external, external.isEmpty() ? QStringList() : QStringList{external});
    QCOMPARE(m_launcher.handed, handed.isEmpty() ? QStringList() : QStringList{handed});
    const std::optional<QString>& snack = OrvaneSnackbarService::instance().message();
    // Works both ways: a refused link without an error fails, and so does an error for a link that
    // was opened or cancelled.
    QCOMPARE(snack.has_value() && OrvaneSnackbarService::instance().type() == SnackbarType::error, refused);
    // The dereference is valid because the comparison above has already ended the test if a
    // refused row had no message.
    if (refused) QVERIFY2(snack->contains(u"not opened"), qPrintable(*snack));

    // For tel:+123456 the dialog must contain "tel:" with the quotes. Web links are left out,
    // since their dialog shows the whole link instead.
    const QString scheme = QUrl(link).scheme().toLower();
    if (!answer.isEmpty() && scheme != u"http" && scheme != u"https")
        QVERIFY2(text.contains(u'"' + scheme + u":\""), qPrintable(text)); // names the scheme
    // Has no check for an answer because the one http row shows a dialog; a trusted http row would
    // return an empty text and fail here.
    if (scheme == u"http") QVERIFY(text.contains(u"insecure HTTP"));
    if (scheme == u"https" && !answer.isEmpty()) QVERIFY(!text.contains(u"insecure HTTP"));
    if (!answer.isEmpty() && (scheme == u"http" || scheme == u"https")) QVERIFY(text.contains(link));
}

void TestLinkOpener::trustRememberedByTheCheckbox()
{
    const QString openLabel = QStringLiteral("Open Anyway");
    // The first two dialogs offer no checkbox; letter case does not split the count.
    QVERIFY(!open(QStringLiteral("https://News.Example/1"), openLabel).startsWith(u'<'));
    QVERIFY(!open(QStringLiteral("https://news.example/2"), openLabel).startsWith(u'<'));
    // News.Example and news.example add up to 2 under the lower-case name, which is what makes the
    // checkbox appear on the next link.
    QCOMPARE(DomainTrustService::instance().confirmCountFor(QStringLiteral("news.example")), 2);
    // The third offers it; ticked and opened, the host becomes trusted.
    QVERIFY(!open(QStringLiteral("https://news.example/3"), openLabel, true).startsWith(u'<'));
    QVERIFY(DomainTrustService::instance().trustedDomains().contains(QStringLiteral("news.example/*")));
    // The fourth opens without a dialog.
    QCOMPARE(open(QStringLiteral("https://news.example/4"), QString()), QString());
    // Three confirmed links and the one that needed no dialog.
    QCOMPARE(m_launcher.external.size(), 4);
}

void TestLinkOpener::alwaysExternalHost()
{
    // The setting holds a JSON list as text. The 5 is not a host name; it must be skipped without
    // making the valid entry beside it useless.
    SettingsService::instance().setValue(QStringLiteral("browserAlwaysExternalDomains"),
                                         QStringLiteral("[\"outside.example\", 5]"));
    // Plain http to an untrusted host would normally bring up a dialog; being on the list is
    // enough to skip it.
    QCOMPARE(open(QStringLiteral("http://outside.example/x"), QString()), QString());
    QCOMPARE(m_launcher.external, QStringList{QStringLiteral("http://outside.example/x")});
    // Opened even after the caller has left the screen.
    m_window->hide();
    // Called directly because the outcome is checked by the launcher's count: 2 after this link,
    // and still 2 after the untrusted one.
    auto task = BrowserService::instance().openUri(m_window.get(), QUrl(QStringLiteral("https://outside.example/y")));
    QTRY_VERIFY(task.isReady());
    QCOMPARE(m_launcher.external.size(), 2);
    // An untrusted link from a hidden caller opens nothing and asks nothing.
    auto hidden = BrowserService::instance().openUri(m_window.get(), QUrl(QStringLiteral("https://other.example/")));
    QTRY_VERIFY(hidden.isReady());
    QCOMPARE(m_launcher.external.size(), 2);
    QVERIFY(!shownAlert());
}

void TestLinkOpener::copyLinkAndProtectionOff()
{
    // The space makes the written link and its QUrl form worth telling apart, so the clipboard is
    // compared with QUrl(link).toString() and not with the literal.
    const QString link = QStringLiteral("https://copy.example/a b");
    QVERIFY(!open(link, QStringLiteral("Copy Link")).startsWith(u'<'));
    QVERIFY(m_launcher.external.isEmpty());
    const std::optional<QString>& snack = OrvaneSnackbarService::instance().message();
    QVERIFY(snack.has_value());
    // Whether the clipboard can be written depends on the platform the test runs on, so both
    // outcomes are accepted, but the message must fit the one that occurred.
    if (*snack == u"Link copied")
        QCOMPARE(QApplication::clipboard()->text(), QUrl(link).toString());
    else
        QCOMPARE(*snack, QStringLiteral("Copy failed. Clipboard needs HTTPS or localhost."));

    // Without the warning an untrusted http link opens at once. Nothing was opened before it, so
    // the list must hold exactly this link.
    SettingsService::instance().setValue(QStringLiteral("domainTrustLinkWarningEnabled"), false);
    QCOMPARE(open(QStringLiteral("http://any.example/"), QString()), QString());
    QCOMPARE(m_launcher.external, QStringList{QStringLiteral("http://any.example/")});
    // Dangerous schemes stay refused with protection off.
    QCOMPARE(open(QStringLiteral("javascript:alert(1)"), QString()), QString());
    QCOMPARE(m_launcher.handed, QStringList());
}

void TestLinkOpener::linksFromMessagesComeHere()
{
    // The default host of rich text (message bubbles, markdown, attachments) uses the opener.
    RichTextHost::current().openLink(m_window.get(), QUrl(QStringLiteral("mailto:a@example.org")));
    QTRY_COMPARE(m_launcher.handed, QStringList{QStringLiteral("mailto:a@example.org")});
}

// The rows take three routes that open without a confirmation: a trusted domain, a host on the
// always-external list and mailto. So the one dialog open() meets is the message that nothing took
// the link.
void TestLinkOpener::nothingTakesTheLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("answer");
    QTest::newRow("trusted web link, copied") << "https://trusted.example/read?x=1"
                                              << "Copy Link";
    QTest::newRow("always-external host, closed") << "https://outside.example/a"
                                                  << "OK";
    QTest::newRow("mail link, copied") << "mailto:someone@example.org"
                                       << "Copy Link";
}

void TestLinkOpener::nothingTakesTheLink()
{
    QFETCH(QString, link);
    QFETCH(QString, answer);
    // Both calls return false, the sign that nothing accepted the link. It takes the place of the
    // recording launcher that init() registered.
    class NoBrowser final : public LinkLauncher
    {
    public:
        bool openExternal(const QUrl&) override { return false; }
        bool openDefault(const QUrl&) override { return false; }
    } noBrowser;
    LinkLauncher::setCurrent(&noBrowser);
    DomainTrustService::instance().setTrustedDomains({QStringLiteral("*.trusted.example/*")});
    SettingsService::instance().setValue(QStringLiteral("browserAlwaysExternalDomains"),
                                         QStringLiteral("[\"outside.example\"]"));

    // The user is told, with the link, and can copy it from the message.
    const QString text = open(link, answer);
    // A confirmation dialog would not contain this sentence, so the check also shows that the
    // right dialog was answered.
    QVERIFY2(text.contains(u"No app found to open this link"), qPrintable(text));
    QVERIFY2(text.contains(QUrl(link).toString()), qPrintable(text));
    QTRY_VERIFY(!shownAlert());
    const std::optional<QString>& snack = OrvaneSnackbarService::instance().message();
    // OK only closes the message, while Copy Link must report its result on the snackbar.
    if (answer == u"OK") {
        QVERIFY(!snack.has_value());
    } else {
        QVERIFY(snack.has_value());
        if (*snack == u"Link copied")
            QCOMPARE(QApplication::clipboard()->text(), QUrl(link).toString());
        else
            QCOMPARE(*snack, QStringLiteral("Copy failed. Clipboard needs HTTPS or localhost."));
    }

    // A caller that has left the screen still learns it, on the snackbar.
    OrvaneSnackbarService::instance().resetForTests();
    // The reset above removed what Copy Link had left, so the snackbar message found below can
    // only come from this call. The host is on the always-external list in each row, so the link
    // is tried even though the window is hidden.
    m_window->hide();
    auto hidden = BrowserService::instance().openUri(m_window.get(), QUrl(QStringLiteral("https://outside.example/b")));
    QTRY_VERIFY(hidden.isReady());
    QVERIFY(!shownAlert());
    QCOMPARE(OrvaneSnackbarService::instance().message(),
             std::optional<QString>(QStringLiteral("No app found to open this link")));
}

void TestLinkOpener::urlHelpers()
{
    QCOMPARE(BrowserService::normalizeUrl(QStringLiteral("  example.org/a b ")),
             QStringLiteral("http://example.org/a b"));
    QCOMPARE(BrowserService::normalizeUrl(QStringLiteral(" https://x.org ")), QStringLiteral("https://x.org"));
    QCOMPARE(BrowserService::normalizeUrl(QStringLiteral("about:blank")), QStringLiteral("about:blank"));
    // A missing fallback and an empty one both give no value, so a caller has a single case to
    // handle. A fallback that is present is returned percent-decoded: %3A%2F%2F becomes :// and
    // %3F and %3D become ? and =.
    QVERIFY(!BrowserService::intentFallbackUrl(QStringLiteral("intent://x#Intent;end")));
    QVERIFY(!BrowserService::intentFallbackUrl(QStringLiteral("intent://x#Intent;S.browser_fallback_url=;end")));
    QCOMPARE(BrowserService::intentFallbackUrl(
                 QStringLiteral("intent://x#Intent;S.browser_fallback_url=https%3A%2F%2Fa.org%2F%3Fq%3D1;end")),
             std::optional<QString>(QStringLiteral("https://a.org/?q=1")));
}

ORVANE_TEST_MAIN(TestLinkOpener)
#include "tst_features_link_opener.moc"
