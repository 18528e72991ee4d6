// The end of the program after an update: a copy of this program accepts the
// update prompt with the real way out. A verified update is started and the
// program ends with status 0; an update whose signature does not check out is
// never started and the program stays up (it ends itself later with another
// status, after it showed the failure).
#include "support/test_main_or_child.h"

#include "features/updates/app_update_flow.h"
#include "features/updates/app_update_service.h"
#include "support/link_dialogs.h"
#include "test_server.h"
#include "update_signing_kit.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Set in the environment of the copy: the update host's address.
constexpr char kChildHostVariable[] = "ORVANE_TEST_UPDATE_CHILD_HOST";
// Holds the path of a PEM file, not the key itself; the copy reads that file before it sets its
// endpoints.
constexpr char kChildKeyVariable[] = "ORVANE_TEST_UPDATE_CHILD_KEY";
// Read by the served shell script, which spells this name out in its own text, so the two must
// stay the same.
constexpr char kMarkerVariable[] = "ORVANE_TEST_UPDATE_MARKER";
// Differs from 0, the status after a started update, and from 2, the status for giving up, so the
// parent can tell the three endings apart.
constexpr int kChildStayedUp = 3;
constexpr int kUpdateChildGaveUp = 2;

const QString kChildRelease = QStringLiteral("/releases/1.4.0/linux-x86_64-setup.run");

// The program's update prompt, answered "Update now"; a failure dialog is
// answered OK, and a program still running half a second later ends itself.
int runUpdateChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("1.3.9"));
    QFile keyFile(qEnvironmentVariable(kChildKeyVariable));
    if (!keyFile.open(QIODevice::ReadOnly)) return kUpdateChildGaveUp;
    UpdateEndpoints endpoints;
    endpoints.updateHost = qEnvironmentVariable(kChildHostVariable);
    // The service must end up asking for kChildRelease: the host plus "/releases" is the base, and
    // the parent serves the file below it.
    endpoints.releaseBase = endpoints.updateHost + QStringLiteral("/releases");
    endpoints.releasePage = endpoints.updateHost + QStringLiteral("/release/");
    endpoints.publicKeyPem = keyFile.readAll();
    AppUpdateService::instance().setEndpoints(endpoints);

    QWidget window;
    window.resize(800, 700);
    window.show();
    // Returns as soon as the flow has to wait; the rest of the prompt runs in the event loop that
    // exec() starts below.
    QCoro::Task<void> prompt = AppUpdateFlow::instance().promptIfNeeded(
        &window, QStringLiteral("- notes"), QStringLiteral("1.3.9"), QStringLiteral("1.4.0"));
    Q_UNUSED(prompt)

    bool accepted = false;
    // Dialogs appear at moments this function can't foresee, so a timer looks for them every 50
    // ms. The lambda may hold accepted by reference because exec() returns before this frame ends.
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [&accepted, poll] {
        OrvaneAlertDialog* dialog = linktest::shownAlert();
        if (!dialog || !dialog->titleLabel()) return;
        if (!accepted && dialog->titleLabel()->text() == u"New version available") {
            if (QAbstractButton* button = linktest::buttonOf(dialog, QStringLiteral("Update now"))) {
                // Set before the click, since click() runs the connected slots before it returns;
                // a later tick that still sees the prompt must not press the button again.
                accepted = true;
                button->click();
            }
            return;
        }
        if (dialog->titleLabel()->text() == u"Download failed") {
            // Stopped first so that the failure is handled once, with one line printed and one
            // exit timer started.
            poll->stop();
            std::fprintf(stderr, "failure dialog shown\n");
            if (QAbstractButton* button = linktest::buttonOf(dialog, QStringLiteral("OK"))) button->click();
            // The half second leaves room for a wrong exit by the flow itself: its status would
            // then reach the parent instead of 3.
            QTimer::singleShot(500, qApp, [] { QCoreApplication::exit(kChildStayedUp); });
        }
    });
    poll->start(50);
    // Ends a stuck copy with 2 after 60 s, well before the parent's limit of 90 s, so the parent
    // gets a status to report.
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(kUpdateChildGaveUp); });
    return QApplication::exec();
}

} // namespace

class TestUpdateExit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("QT_LOGGING_RULES", "TestServer.debug=false"); }

    void programEndsOnlyAfterTheUpdateStarted_data()
    {
        QTest::addColumn<bool>("goodSignature");
        QTest::addColumn<int>("exitCode");

        QTest::newRow("verified update") << true << 0;
        QTest::newRow("signature does not check out") << false << kChildStayedUp;
    }

    // Runs this same executable as a child process, because the real way out would end the test
    // run itself. The parent plays the update host and judges the child by its status, its error
    // output and the marker file.
    void programEndsOnlyAfterTheUpdateStarted()
    {
        QFETCH(bool, goodSignature);
        QFETCH(int, exitCode);

        updatetest::SigningKey key;
        QVERIFY(key.generate());
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString keyPath = home.filePath(QStringLiteral("update-key.pem"));
        QFile keyFile(keyPath);
        QVERIFY(keyFile.open(QIODevice::WriteOnly));
        keyFile.write(key.publicPem);
        // Closed before the child starts, so that the whole key is on disk when the child reads
        // it.
        keyFile.close();

        ovtest::TestServer server;
        QVERIFY(server.start());
        const QByteArray script("#!/bin/sh\necho started > \"$ORVANE_TEST_UPDATE_MARKER\"\n");
        QByteArray signature = key.sign(script);
        QVERIFY(!signature.isEmpty());
        // Flips one bit of the ninth byte and keeps the length, so only the content is wrong: a
        // byte 0x30 would become 0x34.
        if (!goodSignature) signature[8] = char(signature.at(8) ^ 0x04);
        updatetest::serveFile(server, kChildRelease, script, signature);

        const QString marker = home.filePath(QStringLiteral("started"));
        QDir(home.path()).mkpath(QStringLiteral("tmp"));
        QDir(home.path()).mkpath(QStringLiteral("runtime"));
        // Qt expects a runtime directory that only its owner can use, hence mode 0700.
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcess child;
        // Starts from the parent's environment so that search paths still work, then points home,
        // temporary and XDG directories into the scratch folder to keep the user's own files out
        // of the test.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildHostVariable), server.httpBaseUrl());
        environment.insert(QString::fromLatin1(kChildKeyVariable), keyPath);
        environment.insert(QString::fromLatin1(kMarkerVariable), marker);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        child.setProcessEnvironment(environment);
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments(test_registry::childArguments());
        child.start();
        QVERIFY(child.waitForStarted(10000));
        // The update host lives in this process: keep its loop running while the child works.
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 90000);
        const QByteArray output = child.readAllStandardError();
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == exitCode, output.right(4000).constData());
        // One request in both rows: the bad signature is found after a download, and the flow
        // doesn't try again.
        QCOMPARE(server.requestCount(kChildRelease), 1);
        if (goodSignature) {
            // The script is a process of its own and may write the marker after the child has
            // ended, so this waits for it.
            QTRY_VERIFY(QFile::exists(marker));
        } else {
            QVERIFY(output.contains("failure dialog shown"));
            // An absence can't be waited for; the pause gives a wrongly started script time to
            // leave its marker.
            QTest::qWait(200);
            QVERIFY(!QFile::exists(marker));
        }
    }
};

ORVANE_TEST_MAIN_OR_CHILD(QApplication, TestUpdateExit, kChildHostVariable, runUpdateChild)
#include "tst_features_update_exit.moc"
