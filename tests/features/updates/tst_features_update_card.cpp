// The update card of the settings against a local update host: the versions
// and the changelog preview after the first check, the latest-version text in
// the three catalogues, one manual check at a time, a card closed during its
// check, a slow first answer that must not replace a later check's, and the
// full changelog with the card's latest-version text as its subtitle.
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/settings/setting_editor_registry.h"
#include "features/settings/settings_screens.h"
#include "features/updates/app_update_flow.h"
#include "features/updates/app_update_service.h"
#include "features/updates/changelog_view.h"
#include "features/updates/update_info_card.h"
#include "support/ui_probes.h"
#include "test_server.h"
#include "ui/kit_button.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_snackbar_service.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

const QString kFeedPath = QStringLiteral("/updates/ovx/latest");

OrvaneAlertDialog* visibleDialog(QWidget* host)
{
    const auto dialogs = host->findChildren<OrvaneAlertDialog*>();
    for (OrvaneAlertDialog* dialog : dialogs)
        if (dialog->isVisible()) return dialog;
    return nullptr;
}

using uiprobe::snackbar;

} // namespace

class TestUpdateCard : public QObject
{
    Q_OBJECT

private:
    ovtest::TestServer server;
    // The feed's answer to each request, in the order the server answers them.
    std::function<ovtest::HttpResponse(int answered)> feed;
    int answered = 0;
    std::unique_ptr<QWidget> window;
    QPointer<UpdateInfoCard> card;

    void serveFeed(const QString& text, int status = 200)
    {
        const QByteArray body = text.toUtf8();
        feed = [body, status](int) { return ovtest::HttpResponse::text(status, body); };
    }

    UpdateInfoCard* showCard()
    {
        window = std::make_unique<QWidget>();
        window->resize(600, 900);
        auto* column = new QVBoxLayout(window.get());
        card = new UpdateInfoCard(window.get());
        column->addWidget(card);
        column->addStretch(1);
        window->show();
        return card;
    }

    bool waitForFirstResult() const
    {
        return QTest::qWaitFor([this] { return card && card->lastResult().has_value(); }, 5000);
    }

    // The running version as the update service reads it.
    static QString current()
    {
        return QCoro::waitFor(AppUpdateService::instance().currentVersion()).value_or(QString());
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
        AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
        QVERIFY(server.start({0, 0, false}));
        server.onPlain("GET", kFeedPath, [this](const ovtest::HttpRequest&) { return feed(++answered); });
        const QString base = server.httpBaseUrl();
        AppUpdateService::instance().setEndpoints(
            {base, base + QStringLiteral("/releases"), base + QStringLiteral("/release/"), QByteArray()});
    }

    void init()
    {
        answered = 0;
        serveFeed(QStringLiteral("v%1\n- Nothing new").arg(current()));
        server.clearFaults();
        server.clearRequests();
        OrvaneSnackbarService::instance().resetForTests();
    }

    void cleanup()
    {
        window.reset();
        QTest::qWait(0);
    }

    void latestVersionText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("hasResult");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("expected");
        const int en = int(AppLocalizations::Kind::En);
        const int zh = int(AppLocalizations::Kind::Zh);
        const int och = int(AppLocalizations::Kind::Och);
        QTest::newRow("no result yet") << en << false << QString() << false << false << QStringLiteral("Checking...");
        QTest::newRow("newer version") << en << true << QStringLiteral("2.0.0") << true << false
                                       << QStringLiteral("2.0.0 · New version available");
        QTest::newRow("same version") << en << true << QStringLiteral("1.0.0") << false << false
                                      << QStringLiteral("1.0.0 · Up to date");
        QTest::newRow("feed not read") << en << true << QString() << false << true << QStringLiteral("Unavailable");
        QTest::newRow("no version, no error")
            << en << true << QString() << false << false << QStringLiteral("Checking...");
        QTest::newRow("zh: full-width parentheses")
            << zh << true << QStringLiteral("2.0.0") << true << false << QStringLiteral("2.0.0（有新版本可用）");
        QTest::newRow("och: full-width parentheses")
            << och << true << QStringLiteral("1.0.0") << false << false << QStringLiteral("1.0.0（已為最新）");
        QTest::newRow("zh: unavailable") << zh << true << QString() << false << true << QStringLiteral("暂时无法获取");
        QTest::newRow("och: checking") << och << false << QString() << false << false << QStringLiteral("察之…");
    }

    void latestVersionText()
    {
        QFETCH(int, kind);
        QFETCH(bool, hasResult);
        QFETCH(QString, latest);
        QFETCH(bool, available);
        QFETCH(bool, failed);
        QFETCH(QString, expected);
        std::optional<VersionCheckResult> result;
        if (hasResult) {
            result = VersionCheckResult{};
            result->updateAvailable = available;
            if (!latest.isEmpty()) result->latestVersion = latest;
            if (failed) result->error = QStringLiteral("Latest version unavailable");
        }
        const auto& l10n = AppLocalizations::forKind(AppLocalizations::Kind(kind));
        QCOMPARE(UpdateInfoCard::latestVersionText(result, l10n), expected);
    }

    void settingsEntryShowsTheCard()
    {
        registerSettingsScreens();
        SettingItem item;
        item.key = QStringLiteral("checkUpdateNow");
        QWidget context;
        std::unique_ptr<QWidget> editor(SettingEditorRegistry::instance().create(item, &context));
        QVERIFY(qobject_cast<UpdateInfoCard*>(editor.get()));
    }

    void firstCheckFillsTheCard_data()
    {
        QTest::addColumn<QString>("feedText");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("whatsNew");
        QTest::newRow("newer version") << QStringLiteral("v99.1.0 - Faster sync\n- Fixed a crash") << 200
                                       << QStringLiteral("99.1.0 · New version available") << true;
        QTest::newRow("running version") << QStringLiteral("v%CURRENT%\n- Notes") << 200
                                         << QStringLiteral("%CURRENT% · Up to date") << true;
        QTest::newRow("development build is not offered") << QStringLiteral("v99.0.0-dev-build\n- Experiments") << 200
                                                          << QStringLiteral("99.0.0-dev-build · Up to date") << true;
        QTest::newRow("feed not readable") << QStringLiteral("oops") << 500 << QStringLiteral("Unavailable") << false;
        QTest::newRow("white-space changelog")
            << QStringLiteral("v99.1.0 \n   \n\t") << 200 << QStringLiteral("99.1.0 · New version available") << false;
    }

    void firstCheckFillsTheCard()
    {
        QFETCH(QString, feedText);
        QFETCH(int, status);
        QFETCH(QString, expected);
        QFETCH(bool, whatsNew);
        serveFeed(QString(feedText).replace(QStringLiteral("%CURRENT%"), current()), status);
        server.injectFault(kFeedPath, {300, 0, false, false, std::nullopt, 1});

        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        card = new UpdateInfoCard(window.get());
        column->addWidget(card);
        // Nothing is read before the card is shown.
        QCOMPARE(card->currentVersionLabel()->text(), QStringLiteral("—"));
        QCOMPARE(card->latestVersionLabel()->text(), QStringLiteral("Checking..."));
        window->show();
        QTRY_COMPARE(card->currentVersionLabel()->text(), current());
        QCOMPARE(card->latestVersionLabel()->text(), QStringLiteral("Checking..."));

        QVERIFY(waitForFirstResult());
        QCOMPARE(card->latestVersionLabel()->text(), QString(expected).replace(QStringLiteral("%CURRENT%"), current()));
        QWidget* section = card->findChild<QWidget*>(QStringLiteral("updateCardWhatsNew"));
        QVERIFY(section);
        QCOMPARE(section->isVisible(), whatsNew);
        if (whatsNew) {
            QCOMPARE(card->changelogPreview()->markdown(), card->lastResult()->changelog.trimmed());
            QVERIFY(!card->changelogPreview()->isScrollable());
            QVERIFY(card->changelogPreview()->height() <= UpdateInfoCard::kPreviewHeight);
        }
        QCOMPARE(server.requestCount(kFeedPath), 1);
    }

    void twoQuickTapsRunOneCheck()
    {
        showCard();
        QVERIFY(waitForFirstResult());
        QCOMPARE(server.requestCount(kFeedPath), 1);
        server.injectFault(kFeedPath, {600, 0, false, false, std::nullopt, 1});

        QWidget* row = card->checkRow();
        QTest::mouseClick(row, Qt::LeftButton);
        QVERIFY(card->isChecking());
        QVERIFY(!row->isEnabled());
        QVERIFY(card->findChild<QWidget*>(QStringLiteral("updateCardCheckSpinner"))->isVisible());
        // The previous values stay until the new answer arrives.
        QCOMPARE(card->latestVersionLabel()->text(), QStringLiteral("%1 · Up to date").arg(current()));
        QTest::mouseClick(row, Qt::LeftButton);

        QTRY_VERIFY(!card->isChecking());
        QVERIFY(row->isEnabled());
        QCOMPARE(server.requestCount(kFeedPath), 2);
        // The answer goes to the update flow, which says that the version is current.
        QTRY_VERIFY(!snackbar().isEmpty() || visibleDialog(window.get()));
    }

    void cardClosedDuringItsCheckShowsNothing()
    {
        showCard();
        QVERIFY(waitForFirstResult());
        server.injectFault(kFeedPath, {500, 0, false, false, std::nullopt, 1});
        QTest::mouseClick(card->checkRow(), Qt::LeftButton);
        QVERIFY(card->isChecking());
        delete card.data();

        QTRY_COMPARE(server.requestCount(kFeedPath), 2);
        QTest::qWait(800);
        QVERIFY(!visibleDialog(window.get()));
        QCOMPARE(snackbar(), QString());
        QVERIFY(!AppUpdateFlow::instance().isPrompting());
    }

    void slowFirstAnswerDoesNotReplaceALaterCheck()
    {
        // The first load's request is held back, so the manual check is answered first.
        feed = [](int answeredAs) {
            const QString text = answeredAs == 1 ? QStringLiteral("v%1\n- Current").arg(current())
                                                 : QStringLiteral("v99.1.0\n- Older answer");
            return ovtest::HttpResponse::text(200, text.toUtf8());
        };
        server.injectFault(kFeedPath, {1200, 0, false, false, std::nullopt, 1});
        showCard();
        QTRY_COMPARE(server.requestCount(kFeedPath), 1);
        QTest::mouseClick(card->checkRow(), Qt::LeftButton);
        QTRY_VERIFY(!card->isChecking());
        const QString manual = QStringLiteral("%1 · Up to date").arg(current());
        QCOMPARE(card->latestVersionLabel()->text(), manual);

        QTRY_COMPARE(answered, 2);
        QTest::qWait(200);
        QCOMPARE(card->latestVersionLabel()->text(), manual);
        QCOMPARE(card->changelogPreview()->markdown(), QStringLiteral("- Current"));
    }

    void fullChangelogShowsTheCardsLatestVersionText()
    {
        serveFeed(QStringLiteral("v99.1.0 - Faster sync\n- Fixed a crash\n\n## Details\nMore words"));
        showCard();
        QVERIFY(waitForFirstResult());
        auto* viewAll = card->findChild<KitButton*>(QStringLiteral("updateCardViewChangelog"));
        QVERIFY(viewAll && viewAll->isVisible());
        viewAll->click();

        OrvaneAlertDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = visibleDialog(window.get())));
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Changelog"));
        auto* subtitle = dialog->findChild<QLabel*>(QStringLiteral("changelogDialogSubtitle"));
        QVERIFY(subtitle);
        QCOMPARE(subtitle->text(), card->latestVersionLabel()->text());
        QCOMPARE(subtitle->text(), QStringLiteral("99.1.0 · New version available"));
        auto* view = dialog->findChild<ChangelogView*>();
        QVERIFY(view && view->isScrollable());
        QCOMPARE(view->markdown(), card->lastResult()->changelog.trimmed());
        dialog->actionButtons().first()->click();
        QTRY_VERIFY(!visibleDialog(window.get()));
    }
};

ORVANE_TEST_MAIN(TestUpdateCard)
#include "tst_features_update_card.moc"
