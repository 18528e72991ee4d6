// The about page on its own, over a real preferences file in a temporary
// folder: the levels of the name taps and what the progress panel shows for a
// stored count, taps that count, persist and replace or queue their messages,
// the reset dialog's three answers, a failed package-information load and its
// Retry, and the version shown twice alike.
#include "support/link_dialogs.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/about/about_screen.h"
#include "features/about/about_screen_parts.h"
#include "features/about/easter_egg_levels.h"
#include "features/about/package_info.h"
#include "models/settings_service.h"
#include "platform/app_identity.h"
#include "ui/error_state.h"
#include "ui/floating_snackbar.h"
#include "ui/kit_button.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/ov_motion.h"
#include "ui/setting_nav_tile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Package information as a test scripts it: the first failures fail, then it answers.
class ScriptedPackageSource final : public PackageInfoSource
{
public:
    // The values sit in the order appName, packageName, version, buildNumber. The app name
    // deliberately differs from the title the page shows, so a page that passed it through would
    // fail versionLineAndCardAgree.
    PackageInfo info{QStringLiteral("orvane-client-dev"), QStringLiteral("orvane-client"), QStringLiteral("9.8.7"),
                     QStringLiteral("42")};
    // Loads still to fail. Each failing load takes one off, so 2 means the first two loads fail
    // and the third succeeds.
    int failures = 0;
    // With 0 the coroutine never suspends and the answer is ready when load() returns. A positive
    // value holds the answer back until the event loop has run that long.
    int delayMs = 0;
    // Counted on entry, before the delay and the outcome, so failed loads and loads whose page has
    // gone count too.
    int loads = 0;

    // After the wait the coroutine reads failures and info through this object, so the source must
    // outlive every load still out. The fixture's m_source sees to that when a page is destroyed
    // early.
    QCoro::Task<PackageInfoResult> load() override
    {
        ++loads;
        const int delay = delayMs;
        if (delay > 0) {
            // The timer lives in the coroutine frame and so survives the suspension below.
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(delay);
            co_await timer;
        }
        PackageInfoResult result;
        if (failures > 0) {
            --failures;
            result.error = QStringLiteral("package database unreadable");
            co_return result;
        }
        result.info = info;
        co_return result;
    }
};

// Searches every widget of the program because the tests hold no pointer to the dialog. Hidden
// ones are skipped, as a closed dialog can still exist for a while. Returns null when none is
// visible, which the reset test also uses to see that the dialog has gone.
OrvaneAlertDialog* shownAlertDialog()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* dialog = qobject_cast<OrvaneAlertDialog*>(widget);
        if (dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// The position is in the widget's own coordinates and the event goes straight to that widget, so a
// name label that is moving in its shake is still hit.
void clickCentre(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace

// Qt Test calls init() and cleanup() around every test function and every data row. The settings,
// the snackbar service, the current language and the installed package source are shared by the
// whole process, so each row has to start from a known state of all four.
class TestAboutScreen : public QObject
{
    Q_OBJECT

private:
    // A new folder for each row, so no stored count leaks from one to the next. It stays through a
    // simulated restart, which needs the same file again.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared with the installed source, so a test can change the script or read the load count at
    // any time.
    std::shared_ptr<ScriptedPackageSource> m_source;
    // Owns the page as its child. Resetting it deletes the page, and pointers from openPage()
    // dangle from then on.
    std::unique_ptr<QWidget> m_window;

    QString preferencesPath() const { return m_dir->filePath(QStringLiteral("preferences.json")); }

    // Stored count, language and package script must be set before this call, because the page
    // takes them up while it opens. A second call replaces the window and so deletes the earlier
    // page. The returned pointer belongs to m_window.
    AboutScreen* openPage()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 1000);
        auto* page = new AboutScreen(m_window.get());
        // The window has no layout, so the page must be given its size by hand.
        page->resize(800, 1000);
        m_window->show();
        // Waits for the end of loading, not for success: the error state ends it too. A timeout
        // only warns, and the caller's own checks then fail.
        if (!QTest::qWaitFor([page] { return page->state() != AboutScreen::State::loading; }, 5000))
            qWarning("AboutScreen is still loading");
        return page;
    }

    // The fallback of -1 tells a missing entry from a stored 0. After a reset the tests expect 0,
    // so the entry must be written, not just removed.
    static qint64 storedCount() { return SettingsService::instance().getValue<qint64>(AboutScreen::kTapCountKey, -1); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // The path has to be set before init(), which reads the preferences from it.
        SettingsService::instance().resetForTests(preferencesPath());
        SettingsService::instance().init();
        // A message left by an earlier test could otherwise satisfy the check in
        // copyableValueIsCopied.
        OrvaneSnackbarService::instance().resetForTests();
        AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
        m_source = std::make_shared<ScriptedPackageSource>();
        PackageInfoSource::install(m_source);
    }

    void cleanup()
    {
        // The page goes first, while the source and language it was built with are still in place.
        m_window.reset();
        // Null brings back the build's own source, which buildSourceReportsTheBuild relies on.
        PackageInfoSource::install(nullptr);
        // Runs after a failed check as well, so a row that stops in Chinese does not change the
        // language of the next test.
        AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    }

    // Progress is the share of the way from the current threshold to the next. Level 1 starts at 1
    // and level 2 at 5, so 4 taps give (4 - 1) / (5 - 1) = 0.75 with 1 to go. Level 4 runs from 30
    // to 60, so 45 taps give 15 / 30 = 0.5 with 15 to go.
    void levelsFollowTheThresholds_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("toGo");
        QTest::addColumn<double>("progress");
        QTest::newRow("none") << 0 << 0 << 1 << 0.0;
        QTest::newRow("first tap") << 1 << 1 << 4 << 0.0;
        QTest::newRow("one short of level 2") << 4 << 1 << 1 << 0.75;
        QTest::newRow("level 2 reached") << 5 << 2 << 10 << 0.0;
        QTest::newRow("halfway through level 4") << 45 << 4 << 15 << 0.5;
        QTest::newRow("level 14") << 1100 << 14 << 350 << 0.0;
        // Level 14 spans 1100 to 1450, which is 350 taps, and 349 of them are done.
        QTest::newRow("one short of the top") << 1449 << 14 << 1 << 349.0 / 350.0;
        // At the top there is no next threshold: nothing is left to go and the bar is full,
        // however far the count runs on.
        QTest::newRow("top") << 1450 << 15 << 0 << 1.0;
        QTest::newRow("past the top") << 100000 << 15 << 0 << 1.0;
        // A negative count stays at level 0 with progress held at 0, while the distance to the
        // first threshold is still exact: 1 - (-3) = 4.
        QTest::newRow("negative") << -3 << 0 << 4 << 0.0;
    }
    void levelsFollowTheThresholds()
    {
        QFETCH(int, count);
        QFETCH(int, level);
        QFETCH(int, toGo);
        QFETCH(double, progress);
        QCOMPARE(EasterEggLevels::levelFor(count), level);
        QCOMPARE(EasterEggLevels::tapsToNext(count), toGo);
        // Doubles are compared with a relative tolerance, which absorbs rounding in 349 / 350 but
        // accepts nothing except zero where a row expects 0.0.
        QCOMPARE(EasterEggLevels::progressFor(count), progress);
    }

    // A missing catalogue row would show an empty level name or message without any error.
    void everyLevelNameAndMessageIsInEveryLanguage()
    {
        for (auto kind : {AppLocalizations::Kind::En, AppLocalizations::Kind::Zh, AppLocalizations::Kind::Och}) {
            const AppLocalizations& l10n = AppLocalizations::forKind(kind);
            // Levels count from 1 up to and including the top, as level 0 has no name to show.
            // Message indexes start at 0 and stop before the count.
            for (int level = 1; level <= EasterEggLevels::kTopLevel; ++level)
                QVERIFY2(!EasterEggLevels::levelName(l10n, level).isEmpty(), qPrintable(QString::number(level)));
            for (int index = 0; index < EasterEggLevels::kMessageCount; ++index)
                QVERIFY2(!EasterEggLevels::tapMessage(l10n, index).isEmpty(), qPrintable(QString::number(index)));
        }
        const AppLocalizations& zh = AppLocalizations::forKind(AppLocalizations::Kind::Zh);
        // Chinese titles put the level name in full-width brackets. Only the text around the name
        // is fixed here.
        QVERIFY(EasterEggLevels::levelTitle(zh, 3).startsWith(QStringLiteral("Orvaner 等级 3 （")));
        QVERIFY(EasterEggLevels::levelTitle(zh, 3).endsWith(QStringLiteral("）")));
    }

    // The type of the stored value picks the case: an invalid variant leaves the entry out, a
    // qint64 is stored as a number and a string as text. Absent, zero and unreadable counts must
    // all look alike, with no panel.
    void storedCountShowsItsLevel_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("panel");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<double>("bar");
        QTest::addColumn<bool>("banner");
        QTest::newRow("absent") << QVariant() << false << 0 << QString() << 0.0 << false;
        QTest::newRow("zero") << QVariant(qint64(0)) << false << 0 << QString() << 0.0 << false;
        QTest::newRow("not a number") << QVariant(QStringLiteral("lots")) << false << 0 << QString() << 0.0 << false;
        QTest::newRow("45") << QVariant(qint64(45)) << true << 4 << QStringLiteral("To Lv.5: 15 taps") << 0.5 << false;
        QTest::newRow("1100") << QVariant(qint64(1100)) << true << 14 << QStringLiteral("To Lv.15: 350 taps") << 0.0
                              << false;
        QTest::newRow("1449") << QVariant(qint64(1449)) << true << 14 << QStringLiteral("To Lv.15: 1 taps")
                              << 349.0 / 350.0 << false;
        // At the top the banner takes the place of the remaining line and the reset button. The
        // test returns before it reads the remaining and bar columns, so their values in this row
        // are not compared.
        QTest::newRow("1450") << QVariant(qint64(1450)) << true << 15 << QString() << 1.0 << true;
    }
    void storedCountShowsItsLevel()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, panel);
        QFETCH(int, level);
        QFETCH(QString, remaining);
        QFETCH(double, bar);
        QFETCH(bool, banner);
        if (stored.typeId() == QMetaType::LongLong)
            SettingsService::instance().setValue(AboutScreen::kTapCountKey, stored.toLongLong());
        else if (stored.isValid())
            SettingsService::instance().setValue(AboutScreen::kTapCountKey, stored.toString());
        // Has to be announced before the page opens, since the warning comes while the count is
        // read. Qt Test also fails the row if the warning never arrives, so this checks the
        // warning as well as silencing it.
        if (stored.typeId() == QMetaType::QString)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("tap count is not an integer")));

        AboutScreen* page = openPage();
        QCOMPARE(page->state(), AboutScreen::State::content);
        QCOMPARE(page->level(), level);
        QCOMPARE(page->progressPanel()->isVisible(), panel);
        // Without a panel the labels inside it carry nothing worth comparing.
        if (!panel) return;
        QCOMPARE(page->highestLevelBanner()->isVisible(), banner);
        // Banner and reset button exclude each other: progress can be reset only below the top
        // level.
        QCOMPARE(page->resetButton()->isVisible(), !banner);
        if (banner) {
            QVERIFY(!page->remainingLabel()->isVisible());
            return;
        }
        QCOMPARE(page->remainingLabel()->text(), remaining);
        QCOMPARE(page->progressValue(), bar);
        QVERIFY(page->levelTitleLabel()->text().startsWith(QStringLiteral("Easter Egg Level %1 （").arg(level)));
        QCOMPARE(page->resetButton()->toolTip(), QStringLiteral("Reset Progress"));
        // The panel keeps to its maximum width although the page is 800 wide.
        QVERIFY(page->progressPanel()->width() <= 300);
    }

    // The first tap shows the panel; every tap is stored at once and survives
    // a new page and a restart of the program (the file read again).
    void nameTapsCountAndPersist()
    {
        AboutScreen* page = openPage();
        QVERIFY(!page->progressPanel()->isVisible());
        clickCentre(page->nameLabel());
        QCOMPARE(page->tapCount(), 1);
        QVERIFY(page->progressPanel()->isVisible());
        QCOMPARE(page->levelTitleLabel()->text(), QStringLiteral("Easter Egg Level 1 （Curious Tapper）"));
        // Level 2 starts at 5 taps, so 4 remain after the first.
        QCOMPARE(page->remainingLabel()->text(), QStringLiteral("To Lv.2: 4 taps"));
        QCOMPARE(page->progressValue(), 0.0);
        // Read straight after the click with no waiting, so the count must reach the settings
        // within the tap itself.
        QCOMPARE(storedCount(), 1);
        // A name tap's message has two lines, the level title and then a tap message. The second
        // is checked only for not being empty, so the test does not depend on which message comes
        // up.
        const QStringList lines = page->snackbar()->currentText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), page->levelTitleLabel()->text());
        QVERIFY(!lines.at(1).isEmpty());
        QCOMPARE(page->snackbar()->currentDurationMs(), 3000);

        // Rapid taps replace the message at once: nothing waits behind it.
        for (int i = 0; i < 4; ++i)
            clickCentre(page->nameLabel());
        // One tap before the loop and four in it make 5, exactly the threshold of level 2.
        QCOMPARE(page->tapCount(), 5);
        QCOMPARE(page->level(), 2);
        QCOMPARE(page->snackbar()->queuedCount(), 0);
        QVERIFY(page->snackbar()->currentText().startsWith(QStringLiteral("Easter Egg Level 2 （")));
        QCOMPARE(storedCount(), 5);

        // Here only the page is new; the settings still hold the count in memory.
        m_window.reset();
        page = openPage();
        QCOMPARE(page->tapCount(), 5);
        m_window.reset();
        // This drops what the settings hold in memory and reads the same file again, so the 5
        // found below can only have come from disk. The window is closed first so that no page is
        // using the settings meanwhile.
        SettingsService::instance().resetForTests(preferencesPath());
        SettingsService::instance().init();
        page = openPage();
        QCOMPARE(page->tapCount(), 5);
        QVERIFY(page->progressPanel()->isVisible());
    }

    void topLevelTapShowsTheBannerAndKeepsCounting()
    {
        // One tap below the top level, so the next click crosses the last threshold.
        SettingsService::instance().setValue(AboutScreen::kTapCountKey, qint64(1449));
        AboutScreen* page = openPage();
        QCOMPARE(page->level(), 14);
        clickCentre(page->nameLabel());
        QCOMPARE(page->level(), 15);
        QVERIFY(page->highestLevelBanner()->isVisible());
        QVERIFY(!page->resetButton()->isVisible());
        clickCentre(page->nameLabel());
        // The level stops at 15 but the count does not: 1449 and two taps are stored as 1451.
        QCOMPARE(page->tapCount(), 1451);
        QCOMPARE(page->level(), 15);
        QCOMPARE(storedCount(), 1451);
    }

    // Logo taps queue their messages behind each other; a name tap removes them all.
    void logoMessagesQueueAndNameTapClearsThem()
    {
        AboutScreen* page = openPage();
        for (int i = 0; i < 3; ++i)
            clickCentre(page->logo());
        QCOMPARE(page->snackbar()->currentText(), QStringLiteral("Congratulations! You found an easter egg!"));
        QCOMPARE(page->snackbar()->currentDurationMs(), 2000);
        // Of three messages one is showing and two wait behind it.
        QCOMPARE(page->snackbar()->queuedCount(), 2);
        // Logo taps never count towards a level.
        QCOMPARE(page->tapCount(), 0);
        clickCentre(page->nameLabel());
        QCOMPARE(page->snackbar()->queuedCount(), 0);
        QVERIFY(page->snackbar()->currentText().startsWith(QStringLiteral("Easter Egg Level 1")));
    }

    // The logo turns once and the name shakes and settles; with animations off neither moves.
    void spinAndShakeFollowTheMotionSetting_data()
    {
        QTest::addColumn<bool>("animations");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void spinAndShakeFollowTheMotionSetting()
    {
        QFETCH(bool, animations);
        AboutScreen* page = openPage();
        // Set on the window, an ancestor of the page, and before the first click, so that both
        // animations start under the chosen setting.
        m_window->setProperty(OVMotion::kScopeProperty, animations);
        auto* logo = qobject_cast<AboutLogo*>(page->logo());
        // The name label sits inside the holder that shakes it, so the holder is reached as its
        // parent.
        auto* shake = qobject_cast<AboutShakeHolder*>(page->nameLabel()->parentWidget());
        QVERIFY(logo && shake);
        clickCentre(logo);
        clickCentre(page->nameLabel());
        if (animations) {
            // Catches the turn while it is under way. Checking only the final 1.0 would also
            // accept a logo that jumped there.
            QTRY_VERIFY(logo->turn() > 0.0 && logo->turn() < 1.0);
            QTRY_VERIFY(shake->offset() != 0.0);
            QTRY_COMPARE(logo->turn(), 1.0);
            // The shake dies away, so coming to rest is checked with a small tolerance and not as
            // an exact zero.
            QTRY_VERIFY(std::abs(shake->offset()) < 0.01);
        } else {
            // Nothing should happen here, so there is no condition to wait for. The pause gives an
            // animation started by mistake time to show itself.
            QTest::qWait(100);
            QCOMPARE(logo->turn(), 0.0);
            QCOMPARE(shake->offset(), 0.0);
        }
        // The messages do not depend on motion.
        QCOMPARE(page->tapCount(), 1);
        QVERIFY(!page->snackbar()->currentText().isEmpty());
    }

    void resetAnswers_data()
    {
        QTest::addColumn<QString>("answer"); // a button's label, or empty to dismiss
        QTest::addColumn<bool>("resets");
        QTest::newRow("cancelled") << QStringLiteral("Cancel") << false;
        QTest::newRow("dismissed") << QString() << false;
        QTest::newRow("confirmed") << QStringLiteral("Confirm Reset") << true;
    }
    void resetAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, resets);
        SettingsService::instance().setValue(AboutScreen::kTapCountKey, qint64(45));
        AboutScreen* page = openPage();
        QVERIFY(page->resetButton()->isVisible());
        QTest::mouseClick(page->resetButton(), Qt::LeftButton);
        OrvaneAlertDialog* dialog = nullptr;
        // The dialog may appear only after the click has returned, so the lookup is repeated until
        // it is visible, and the pointer is kept from the try that succeeds.
        QTRY_VERIFY((dialog = shownAlertDialog()) != nullptr);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Confirm Reset"));
        QCOMPARE(dialog->messageLabel()->text(),
                 QStringLiteral("Are you sure you want to reset all easter egg progress? This will reset your level "
                                "and tap count."));
        QCOMPARE(dialog->actionButtons().size(), 2);
        if (answer.isEmpty()) {
            // Escape, as a tap outside: the dialog goes without an answer.
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            QAbstractButton* button = linktest::buttonOf(dialog, answer);
            QVERIFY(button);
            button->click();
        }
        // From here the dialog pointer must not be used, as a closed dialog may be deleted.
        QTRY_VERIFY(!shownAlertDialog());
        // The page acts on the answer after the dialog closes. Without this pause a wrong reset in
        // the cancelled and dismissed rows could come after the checks and go unnoticed.
        QTest::qWait(50);
        if (!resets) {
            QCOMPARE(page->tapCount(), 45);
            QCOMPARE(storedCount(), 45);
            QVERIFY(page->progressPanel()->isVisible());
            return;
        }
        QTRY_COMPARE(page->tapCount(), 0);
        QCOMPARE(page->level(), 0);
        // A stored 0, not the fallback of -1: the reset writes the new count.
        QCOMPARE(storedCount(), 0);
        QVERIFY(!page->progressPanel()->isVisible());
        QCOMPARE(page->snackbar()->currentText(), QStringLiteral("Progress reset"));
        QCOMPARE(page->snackbar()->currentDurationMs(), 2000);
    }

    void loadFailureThenRetry()
    {
        // The first failure meets the opening load and the second the first Retry; the third load
        // succeeds.
        m_source->failures = 2;
        // Each announcement covers a single message, so it is repeated before the second failure.
        // None precedes the last Retry, which should log no error.
        QTest::ignoreMessage(QtCriticalMsg, "Failed to load package info: package database unreadable");
        AboutScreen* page = openPage();
        QCOMPARE(page->state(), AboutScreen::State::error);
        ErrorState* error = page->errorState();
        QVERIFY(error->isVisible());
        QCOMPARE(error->titleLabel()->text(), QStringLiteral("Failed to load"));
        QCOMPARE(error->messageLabel()->text(), QStringLiteral("Please try again later"));
        QCOMPARE(error->retryButton()->text(), QStringLiteral("Retry"));

        // A retry that fails again keeps the error state.
        QTest::ignoreMessage(QtCriticalMsg, "Failed to load package info: package database unreadable");
        error->retryButton()->click();
        // The count shows that the click really started another load. The state alone could not,
        // because it is error both before and after.
        QTRY_COMPARE(m_source->loads, 2);
        QCOMPARE(page->state(), AboutScreen::State::error);
        QVERIFY(error->isVisible());

        // The same button is used again, so the error view has to survive a failed retry.
        error->retryButton()->click();
        QTRY_COMPARE(page->state(), AboutScreen::State::content);
        QVERIFY(page->nameLabel()->isVisible());
        QCOMPARE(page->infoValue(QStringLiteral("version"))->text(), QStringLiteral("9.8.7"));
    }

    // The platform's own name never shows; version and build agree between the line and the card.
    void versionLineAndCardAgree_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("line");
        QTest::newRow("en") << int(AppLocalizations::Kind::En) << QStringLiteral("Version 9.8.7 (42)");
        QTest::newRow("zh") << int(AppLocalizations::Kind::Zh) << QStringLiteral("版本 9.8.7 (42)");
        // This language puts the build number in full-width brackets, while the row above uses
        // plain ones.
        QTest::newRow("och") << int(AppLocalizations::Kind::Och) << QStringLiteral("版本 9.8.7（42）");
    }
    void versionLineAndCardAgree()
    {
        QFETCH(int, language);
        QFETCH(QString, line);
        // Must come before the page opens, so that its texts are built in this language.
        AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind(language)));
        AboutScreen* page = openPage();
        QCOMPARE(page->nameLabel()->text(), QStringLiteral("Orvane Client"));
        // The source reports orvane-client-dev. The page replaces the name in the information it
        // keeps as well as in the label.
        QCOMPARE(page->packageInfo()->appName, QStringLiteral("Orvane Client"));
        QCOMPARE(page->versionLabel()->text(), line);
        QCOMPARE(page->infoValue(QStringLiteral("version"))->text(), QStringLiteral("9.8.7"));
        QCOMPARE(page->infoValue(QStringLiteral("buildNumber"))->text(), QStringLiteral("42"));
        QCOMPARE(page->infoValue(QStringLiteral("packageName"))->text(), QStringLiteral("orvane-client"));
        // Plain values have no copy button.
        QVERIFY(page->findChildren<QToolButton*>(QStringLiteral("aboutCopy")).isEmpty());
    }

    // The build's own source: what AppIdentity says, under the fixed name.
    void buildSourceReportsTheBuild()
    {
        // Takes out the scripted source that init() installed. The expected values then come from
        // AppIdentity, so the test holds for any version the build carries.
        PackageInfoSource::install(nullptr);
        AboutScreen* page = openPage();
        QCOMPARE(page->state(), AboutScreen::State::content);
        QCOMPARE(page->nameLabel()->text(), QStringLiteral("Orvane Client"));
        QCOMPARE(page->infoValue(QStringLiteral("version"))->text(), AppIdentity::buildVersion());
        QCOMPARE(page->infoValue(QStringLiteral("packageName"))->text(), AppIdentity::packageName());
        QCOMPARE(page->versionLabel()->text(),
                 QStringLiteral("Version %1 (%2)").arg(AppIdentity::buildVersion(), AppIdentity::buildNumber()));
        QVERIFY(static_cast<AboutLogo*>(page->logo())->hasImage());
    }

    // A value that looks like an address or a mail gets a copy button that reports through the program's snackbar.
    void copyableValueIsCopied()
    {
        // The script is changed before the page opens, because the answer is copied from it at
        // load time. Only this value looks like a mail address, hence exactly one copy button
        // below.
        m_source->info.packageName = QStringLiteral("builds@orvane.example");
        AboutScreen* page = openPage();
        const QList<QToolButton*> copies = page->findChildren<QToolButton*>(QStringLiteral("aboutCopy"));
        QCOMPARE(copies.size(), 1);
        QCOMPARE(copies.at(0)->toolTip(), QStringLiteral("Copy to clipboard"));
        copies.at(0)->click();
        // The message may come after the click returns, and until then there may be none, which
        // counts as an empty text.
        QTRY_COMPARE(OrvaneSnackbarService::instance().message().value_or(QString()),
                     QStringLiteral("Copied to clipboard"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("builds@orvane.example"));
    }

    // The page may go while the load is still out: the late answer finds nothing to change.
    void pageClosedDuringLoad()
    {
        m_source->delayMs = 100;
        // openPage() cannot be used here, as it waits until loading is over.
        m_window = std::make_unique<QWidget>();
        // The guarded pointer turns null when the page is deleted, which shows below that closing
        // the window really destroyed it.
        QPointer<AboutScreen> page = new AboutScreen(m_window.get());
        QCOMPARE(page->state(), AboutScreen::State::loading);
        m_window.reset();
        QVERIFY(!page);
        // Twice the load's delay, so the answer arrives within this wait, after the page has gone.
        // A continuation that still touched the page would do so here.
        QTest::qWait(200);
        // The load was started once and ran on without its page; closing did not start another.
        QCOMPARE(m_source->loads, 1);
    }

    // The debug options entry must never crash, whether or not the page opens.
    void debugOptionsEntryIsSafe()
    {
        AboutScreen* page = openPage();
        QCOMPARE(page->debugOptionsEntry()->titleLabel()->text(), QStringLiteral("Debug Options"));
        QCOMPARE(page->licensesEntry()->titleLabel()->text(), QStringLiteral("Open Source Licenses"));
        // Both entries are clicked in turn without looking at what opens. The test asks only that
        // the program survives and the about page stays visible.
        clickCentre(page->debugOptionsEntry());
        clickCentre(page->licensesEntry());
        QVERIFY(page->isVisible());
    }
};

ORVANE_TEST_MAIN(TestAboutScreen)
#include "tst_features_about_screen.moc"
