// The update service against a local update host: the feed's format, version
// order, the check's answer for every combination that matters, the changelog,
// the download targets, and the signed download (a file only counts when its
// detached signature checks out against the pinned key).
#include "support/test_registry.h"

#include "features/updates/app_update_service.h"
#include "test_server.h"
#include "update_signing_kit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

namespace {

using ovtest::TestServer;

// The feed path is shared on purpose: the tests serve it on the local host and then look for the
// same path in the recorded requests.
const QString kFeed = QStringLiteral("/updates/ovx/latest");
const QString kLog = QStringLiteral("/updates/ovx/log");
// Stands for an empty optional in the data tables, whose columns hold plain QString. It must
// differ from any text a test expects, or a real value would pass as absent.
const QString kAbsent = QStringLiteral("<absent>");

std::optional<QString> optionalOf(const QString& text)
{
    return text == kAbsent ? std::nullopt : std::optional<QString>(text);
}

QString textOf(const std::optional<QString>& value)
{
    return value.value_or(kAbsent);
}

// Drops the ReadUser, WriteUser and ExeUser flags, which Qt reports for the current user beside
// the owner's. Group and other bits stay in, so a file that others can read still fails the
// comparison with the three owner flags.
QFileDevice::Permissions ownerOnly(QFileDevice::Permissions permissions)
{
    return permissions & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

} // namespace

// The service is a singleton, so whatever a test sets on it stays until something puts it back.
// init() points it at a new server before each test and each data row, and cleanupTestCase()
// restores the endpoints found at the start.
class TestUpdateService : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestServer> server;
    updatetest::SigningKey key;
    UpdateEndpoints savedEndpoints;

    AppUpdateService& service() { return AppUpdateService::instance(); }
    void useVersion(const std::optional<QString>& version)
    {
        // The reader holds its own copy of version, because the service calls it later, after this
        // function has returned.
        service().setVersionReaderForTests([version] { return version; });
    }

    // An address on this machine where nothing listens (a port the test server held and let go).
    QString unreachableHost()
    {
        // The address is found once and kept for later rows. The temporary server is destroyed at
        // the end of this block, which frees its port; if it could not start, the text stays empty
        // and the next call tries again.
        if (m_unreachable.isEmpty()) {
            TestServer gone;
            if (gone.start()) m_unreachable = gone.httpBaseUrl();
        }
        return m_unreachable;
    }
    void useUnreachableHost()
    {
        // Changes a copy and replaces only the update host, so the pinned key and the release
        // addresses from init() stay in force.
        UpdateEndpoints endpoints = service().endpoints();
        endpoints.updateHost = unreachableHost();
        service().setEndpoints(endpoints);
    }
    QString m_unreachable;

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("QT_LOGGING_RULES", "TestServer.debug=false");
        // One key pair serves the whole class, since making it runs the openssl tool twice. Its
        // public half is what init() pins.
        QVERIFY(key.generate());
        // Must be read here: the first init() replaces the endpoints, and later the original ones
        // could no longer be found.
        savedEndpoints = service().endpoints();
    }

    void init()
    {
        // A new server starts with no recorded requests and no routes, which the exact request
        // counts below depend on.
        server = std::make_unique<TestServer>();
        QVERIFY(server->start());
        // Comes after start(), because the endpoints are built from the server's base URL, port
        // included.
        service().setEndpoints(updatetest::localEndpoints(*server, key.publicPem));
        // The default running version; a test that needs another calls useVersion() again before
        // it asks the service.
        useVersion(QStringLiteral("1.3.9"));
    }

    void cleanup()
    {
        // From here the endpoints name a server that is gone. The next init() replaces them, or
        // cleanupTestCase() after the last test.
        server.reset();
        service().setVersionReaderForTests({});
    }

    void cleanupTestCase() { service().setEndpoints(savedEndpoints); }

    // ---------------------------------------------------------------- the feed's format

    void parseFeed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("version"); // kAbsent: not a feed
        QTest::addColumn<QString>("changelog");

        // Traced: the leading v goes, 1.4.0 is the version, the run " - " is removed, and the rest
        // is the changelog. The dash of "- item" stays because it belongs to a later line.
        QTest::newRow("dash after the version is dropped")
            << QStringLiteral("v1.4.0 - Fixed sync\n- item") << QStringLiteral("1.4.0")
            << QStringLiteral("Fixed sync\n- item");
        // With nothing after the version on its line, the empty line is dropped but the item keeps
        // its dash: removing separators must not reach past the line end.
        QTest::newRow("empty line before the items")
            << QStringLiteral("1.4.0\n\n- item") << QStringLiteral("1.4.0") << QStringLiteral("- item");
        // The mark before the v does not hide the version, CR LF becomes LF, and the line end
        // after the last item is trimmed.
        QTest::newRow("byte-order mark and CR LF") << QStringLiteral("\uFEFFv1.4.0 - Fixed sync\r\n- item\r\n")
                                                   << QStringLiteral("1.4.0") << QStringLiteral("Fixed sync\n- item");
        QTest::newRow("lone CR ends a line")
            << QStringLiteral("1.4.0\r- item") << QStringLiteral("1.4.0") << QStringLiteral("- item");
        QTest::newRow("text before the version")
            << QStringLiteral("Release 2.0.1") << QStringLiteral("2.0.1") << QString();
        QTest::newRow("capital V") << QStringLiteral("V2.0.1") << QStringLiteral("2.0.1") << QString();
        // The version stops after 1.2.3.4. The left-over ".5" is not lost but becomes the
        // changelog, as a dot is not one of the separators.
        QTest::newRow("at most four numbers")
            << QStringLiteral("1.2.3.4.5") << QStringLiteral("1.2.3.4") << QStringLiteral(".5");
        // The suffix "-rc.1" belongs to the version although it starts with a dash, a character
        // that also separates. What tells them apart here is that no space comes before it.
        QTest::newRow("pre-release suffix") << QStringLiteral("2.0.0-rc.1: first candidate")
                                            << QStringLiteral("2.0.0-rc.1") << QStringLiteral("first candidate");
        // A dash, a full-width colon and a bar standing together count as one run, along with the
        // spaces around them.
        QTest::newRow("run of mixed separators")
            << QStringLiteral("3.1 —：| notes\nmore") << QStringLiteral("3.1") << QStringLiteral("notes\nmore");
        // The space after the dash ends the run, so the colon that follows is kept as text.
        QTest::newRow("only one run is removed")
            << QStringLiteral("3.1 - : notes") << QStringLiteral("3.1") << QStringLiteral(": notes");
        // The page contains 1.2.3, which would read as a version, so markup has to be recognised
        // first, even behind leading spaces.
        QTest::newRow("html page") << QStringLiteral("  <html><body>1.2.3</body></html>") << kAbsent << QString();
        QTest::newRow("no digits") << QStringLiteral("no version here") << kAbsent << QString();
        // A byte-order mark between spaces and line ends counts as blank too.
        QTest::newRow("blank") << QStringLiteral(" \r\n\uFEFF ") << kAbsent << QString();
    }

    void parseFeed()
    {
        QFETCH(QString, text);
        QFETCH(QString, version);
        QFETCH(QString, changelog);
        const std::optional<LatestReleaseFeed> feed = AppUpdateService::parseLatestFeed(text);
        // An empty result is turned into kAbsent so that one comparison covers both outcomes. The
        // changelog column means nothing in those rows and is skipped.
        QCOMPARE(feed ? feed->version : kAbsent, version);
        if (feed) QCOMPARE(feed->changelog, changelog);
    }

    // ---------------------------------------------------------------- version order

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");

        // As text "1.10.0" would sort below "1.9.9"; compared as numbers, 10 is above 9 in the
        // second part.
        QTest::newRow("numbers, not text") << QStringLiteral("1.10.0") << QStringLiteral("1.9.9") << 1;
        QTest::newRow("missing part is 0") << QStringLiteral("1.2") << QStringLiteral("1.2.0") << 0;
        QTest::newRow("build metadata ignored") << QStringLiteral("1.2.3+7") << QStringLiteral("1.2.3+9") << 0;
        QTest::newRow("older") << QStringLiteral("0.9") << QStringLiteral("1.0") << -1;
        // The x counts as 0, so this compares 1.0.5 with itself; the 5 after it still takes part.
        QTest::newRow("non-number part is 0") << QStringLiteral("1.x.5") << QStringLiteral("1.0.5") << 0;
        QTest::newRow("spaces around") << QStringLiteral(" 2.0 ") << QStringLiteral("2.0.0") << 0;
        // The numbers decide first: 3 is above 2, and the suffix matters only when all numbers are
        // equal.
        QTest::newRow("pre-release above the previous release")
            << QStringLiteral("1.2.3-beta") << QStringLiteral("1.2.2") << 1;
        QTest::newRow("pre-release below its release") << QStringLiteral("1.2.3-beta") << QStringLiteral("1.2.3") << -1;
        QTest::newRow("release above its pre-release") << QStringLiteral("1.2.3") << QStringLiteral("1.2.3-rc.1") << 1;
        // Numeric parts of a suffix compare as numbers, so 2 is below 10, where text order would
        // put "10" first.
        QTest::newRow("numbered candidates") << QStringLiteral("1.2.3-rc.2") << QStringLiteral("1.2.3-rc.10") << -1;
        QTest::newRow("alpha before beta") << QStringLiteral("1.2.3-alpha") << QStringLiteral("1.2.3-beta") << -1;
        // One suffix is the beginning of the other, and the one with a part more wins.
        QTest::newRow("longer pre-release ranks higher")
            << QStringLiteral("1.2.3-rc") << QStringLiteral("1.2.3-rc.1") << -1;
        // Only what follows the plus sign is ignored; rc.1 still has to match on both sides.
        QTest::newRow("same pre-release, other build")
            << QStringLiteral("1.2.3-rc.1+5") << QStringLiteral("1.2.3-rc.1") << 0;
    }

    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        // The leading :: is needed: inside this class the plain name means the test slot, which
        // takes no arguments.
        const int forward = ::compareVersions(a, b);
        const int backward = ::compareVersions(b, a);
        // Reduces the result to -1, 0 or 1, so the function may return any positive or negative
        // number.
        QCOMPARE((forward > 0) - (forward < 0), sign);
        // Swapping the arguments must flip the sign. This catches a rule that was applied to one
        // side only, for instance to a suffix on the left.
        QCOMPARE((backward > 0) - (backward < 0), -sign);
    }

    // ---------------------------------------------------------------- the check

    void checkForUpdate_data()
    {
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("feedStatus"); // 0: nothing listens at the update host
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("changelog");

        const QString newer = QStringLiteral("v1.4.0 - Fixed sync\n- item");
        const QString notes = QStringLiteral("Fixed sync\n- item");
        const QString running = QStringLiteral("1.3.9");
        const QString latest = QStringLiteral("1.4.0");
        QTest::newRow("newer release") << false << 200 << newer << running << true << latest << false << notes;
        QTest::newRow("same version") << false << 200 << running << running << false << running << false << QString();
        // Forcing offers the running version again, although it is not newer.
        QTest::newRow("same version forced")
            << true << 200 << running << running << true << running << false << QString();
        // An older release is not offered, yet its number is still reported and this is no error.
        QTest::newRow("older feed") << false << 200 << QStringLiteral("1.0") << running << false
                                    << QStringLiteral("1.0") << false << QString();
        // Together with the next row this shows that suffixes follow the version order: 1.4.0-beta
        // is above 1.3.9, while 1.3.9-rc.1 is below it.
        QTest::newRow("pre-release of a newer release") << false << 200 << QStringLiteral("1.4.0-beta") << running
                                                        << true << QStringLiteral("1.4.0-beta") << false << QString();
        QTest::newRow("pre-release of the running release")
            << false << 200 << QStringLiteral("1.3.9-rc.1") << running << false << QStringLiteral("1.3.9-rc.1") << false
            << QString();
        // By its numbers 2.0.0 would be newer than 1.3.9, so it is the suffix that holds it back.
        // This row has it in capitals and the next in small letters, as case must not matter.
        QTest::newRow("development build") << false << 200 << QStringLiteral("2.0.0-DEV-BUILD") << running << false
                                           << QStringLiteral("2.0.0-DEV-BUILD") << false << QString();
        QTest::newRow("development build forced") << true << 200 << QStringLiteral("2.0.0-dev-build") << running << true
                                                  << QStringLiteral("2.0.0-dev-build") << false << QString();
        // With no running version there is nothing to compare, so nothing is offered, but the
        // latest version and its notes are filled in and no error is set.
        QTest::newRow("running version unknown")
            << false << 200 << newer << kAbsent << false << latest << false << notes;
        QTest::newRow("running version unknown forced")
            << true << 200 << newer << kAbsent << true << latest << false << notes;
        QTest::newRow("feed missing") << false << 404 << QString() << running << false << kAbsent << true << QString();
        // A forced check offers an update even without a feed. The latest version then falls back
        // to the running one, 1.3.9, and the error is set all the same, so callers must not take
        // an error to mean that nothing is available.
        QTest::newRow("feed missing forced")
            << true << 404 << QString() << running << true << running << true << QString();
        // The fallback has nothing to use here, so the latest version stays empty while the update
        // is still offered.
        QTest::newRow("feed missing forced, version unknown")
            << true << 404 << QString() << kAbsent << true << kAbsent << true << QString();
        // The status is 200 and the page holds 1.9, which is above 1.3.9: only the refusal of
        // markup prevents a false offer.
        QTest::newRow("feed is a web page") << false << 200 << QStringLiteral("<!doctype html><p>1.9</p>") << running
                                            << false << kAbsent << true << QString();
        // The body is a valid feed for a newer release, so this row fails if the status is not
        // looked at.
        QTest::newRow("server error") << false << 503 << newer << running << false << kAbsent << true << QString();
        // The feed is given but cannot be reached; the test registers it on its own server and
        // points the service elsewhere.
        QTest::newRow("host unreachable") << false << 0 << newer << running << false << kAbsent << true << QString();
    }

    void checkForUpdate()
    {
        QFETCH(bool, force);
        QFETCH(int, feedStatus);
        QFETCH(QString, feed);
        QFETCH(QString, current);
        QFETCH(bool, available);
        QFETCH(QString, latest);
        QFETCH(bool, error);
        QFETCH(QString, changelog);

        // The version and the host have to be in place before the check starts, since the service
        // is asked just once.
        useVersion(optionalOf(current));
        updatetest::serveText(*server, kFeed, feedStatus, feed.toUtf8());
        if (feedStatus == 0) useUnreachableHost();
        const VersionCheckResult result = QCoro::waitFor(service().checkForUpdate(force));
        QCOMPARE(result.updateAvailable, available);
        QCOMPARE(textOf(result.latestVersion), latest);
        QCOMPARE(textOf(result.currentVersion), current);
        // The error is compared in full, because it is a fixed text and does not change with the
        // cause: 404, 503, a web page and a dead host all give the same one.
        QCOMPARE(result.error,
                 error ? std::optional<QString>(QStringLiteral("Latest version unavailable")) : std::nullopt);
        QCOMPARE(result.changelog, changelog);

        // One feed request, never served from a cache on the way.
        QList<TestServer::RecordedRequest> feedRequests;
        // Other paths are left out, so the count below speaks of the feed alone.
        for (const TestServer::RecordedRequest& request : server->requests()) {
            if (request.path == kFeed) feedRequests.append(request);
        }
        // Exactly one request also for 404 and 503, so a failed read is not tried again. For
        // status 0 the running server must have seen none.
        QCOMPARE(feedRequests.size(), feedStatus == 0 ? 0 : 1);
        // Without a request there are no headers to look at, and first() may not be called on an
        // empty list.
        if (feedRequests.isEmpty()) return;
        QCOMPARE(feedRequests.first().headers.value("cache-control"), QByteArray("no-cache"));
        QCOMPARE(feedRequests.first().headers.value("pragma"), QByteArray("no-cache"));
    }

    void checkWithoutUpdateHostReadsNoFeed()
    {
        // An empty host means that there is no update service, which is a different case from a
        // host that does not answer.
        UpdateEndpoints none = service().endpoints();
        none.updateHost.clear();
        service().setEndpoints(none);
        const VersionCheckResult result = QCoro::waitFor(service().checkForUpdate(false));
        QVERIFY(!result.updateAvailable);
        QCOMPARE(result.error, std::optional<QString>(QStringLiteral("Latest version unavailable")));
        QCOMPARE(QCoro::waitFor(service().fetchChangelog()), std::nullopt);
        // The test server is up the whole time and this counts every path, so neither the check
        // nor the changelog may fall back to it.
        QCOMPARE(server->requests().size(), 0);
    }

    void unreadableRunningVersionIsAbsent()
    {
        // The return type is spelt out because a lambda that only throws would otherwise return
        // void. The exception has to end inside the service and come out as an empty version.
        service().setVersionReaderForTests(
            []() -> std::optional<QString> { throw std::runtime_error("no package information"); });
        QCOMPARE(QCoro::waitFor(service().currentVersion()), std::nullopt);
    }

    // ---------------------------------------------------------------- the full changelog

    void fetchChangelog_data()
    {
        QTest::addColumn<int>("status"); // 0: nothing listens at the update host
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");

        // The bytes c3 a9 are the UTF-8 form of é, so decoding them as Latin-1 would give two
        // characters and fail.
        QTest::newRow("served") << 200 << QByteArray("## 1.4.0\n- caf\xc3\xa9") << QStringLiteral("## 1.4.0\n- café");
        // The literal is split because a hex escape takes every hex digit that follows, and b is
        // one. The byte ff cannot occur in UTF-8; it becomes one U+FFFD and its neighbours
        // survive.
        QTest::newRow("malformed UTF-8 replaced") << 200
                                                  << QByteArray("a\xff"
                                                                "b")
                                                  << QStringLiteral("a\uFFFDb");
        // The error page's text must not be shown as a changelog.
        QTest::newRow("missing") << 404 << QByteArray("nope") << kAbsent;
        QTest::newRow("host unreachable") << 0 << QByteArray("x") << kAbsent;
    }

    void fetchChangelog()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        updatetest::serveText(*server, kLog, status, body);
        if (status == 0) useUnreachableHost();
        // An empty result is compared as kAbsent, so a failed read cannot be mistaken for an empty
        // changelog.
        QCOMPARE(textOf(QCoro::waitFor(service().fetchChangelog())), expected);
    }

    // ---------------------------------------------------------------- download targets

    void resolveTargets()
    {
        // The two addresses differ in form: the base has no slash at its end and the page has one.
        // In both results exactly one slash must stand before the version.
        UpdateEndpoints endpoints = service().endpoints();
        endpoints.releaseBase = QStringLiteral("https://downloads.example/orvane");
        endpoints.releasePage = QStringLiteral("https://example.org/releases/tag/");
        service().setEndpoints(endpoints);

        // Naming the host makes the Windows answer testable on any platform.
        const UpdateTarget windows = service().resolveUpdateTargetFor(QStringLiteral("1.4.0"), UpdateHost::windows);
        QCOMPARE(windows.delivery, UpdateDelivery::installer);
        QCOMPARE(windows.downloadUrl, std::optional<QString>(QStringLiteral(
                                          "https://downloads.example/orvane/1.4.0/windows-x86_64-setup.exe")));
        QCOMPARE(windows.releasePage, QStringLiteral("https://example.org/releases/tag/1.4.0"));

        // This build's own asset; the version is one path segment, however it is spelt.
        const UpdateTarget linux = service().resolveUpdateTarget(QStringLiteral("2.0 rc/1+b"));
        // These values hold for a Linux x86_64 build, as this call takes the platform from the
        // build itself.
        QCOMPARE(linux.delivery, UpdateDelivery::installer);
        // The space becomes %20, the slash %2F and the plus %2B. A raw slash would split the
        // version into two folders and point at another file.
        QCOMPARE(linux.downloadUrl, std::optional<QString>(QStringLiteral(
                                        "https://downloads.example/orvane/2.0%20rc%2F1%2Bb/linux-x86_64-setup.run")));
        // The release page encodes the version in the same way as the download.
        QCOMPARE(service().releasePageUrlFor(QStringLiteral("2.0 rc/1+b")),
                 QStringLiteral("https://example.org/releases/tag/2.0%20rc%2F1%2Bb"));
    }

    // ---------------------------------------------------------------- the signed download

    void goodSignatureGivesARunnablePrivateFile()
    {
        // 17 bytes repeated 20,000 times make 340,000, so a file cut short or written out of order
        // fails the comparison below.
        const QByteArray body = QByteArray("#!/bin/sh\nexit 0\n").repeated(20000);
        // The signature is served beside the file under the added ".sig". The service is given
        // only the file's address and has to find the signature itself.
        updatetest::serveFile(*server, QStringLiteral("/releases/1.4.0/linux-x86_64-setup.run"), body, key.sign(body));
        const std::optional<QString> path = QCoro::waitFor(
            service().downloadUpdate(server->httpBaseUrl() + QStringLiteral("/releases/1.4.0/linux-x86_64-setup.run")));
        QVERIFY(path);
        // The saved name is the last segment of the address; the folder, not the name, keeps
        // downloads apart.
        QCOMPARE(QFileInfo(*path).fileName(), QStringLiteral("linux-x86_64-setup.run"));
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body);
        // Exactly read, write and execute for the owner: without execute the installer could not
        // be started, and any bit for others fails.
        QCOMPARE(ownerOnly(file.permissions()),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Its folder is its own: nobody else may read, add or swap files there.
        const QFileInfo folder(QFileInfo(*path).absolutePath());
        // On a folder the execute bit is the right to enter it, so the owner needs all three here
        // as well.
        QCOMPARE(ownerOnly(folder.permissions()),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // After a good download the folder belongs to the caller, and the test has to remove it or
        // it would stay in the temporary folder.
        QVERIFY(QDir(folder.absoluteFilePath()).removeRecursively());
    }

    void refusedDownloadsLeaveNothing_data()
    {
        // The text picks the fault in the test body. A misspelt one would match no branch, and the
        // file would be served intact and accepted.
        QTest::addColumn<QString>("fault");

        QTest::newRow("not found") << QStringLiteral("404");
        QTest::newRow("a byte flipped") << QStringLiteral("flipped");
        QTest::newRow("signed with another key") << QStringLiteral("other key");
        QTest::newRow("no signature") << QStringLiteral("no sig");
        QTest::newRow("signature is garbage") << QStringLiteral("garbage sig");
        QTest::newRow("host unreachable") << QStringLiteral("unreachable");
    }

    void refusedDownloadsLeaveNothing()
    {
        QFETCH(QString, fault);
        const QString path = QStringLiteral("/releases/1.4.0/linux-x86_64-setup.run");
        QByteArray body = QByteArray("update payload ").repeated(4096);
        QByteArray signature = key.sign(body);
        // The signature was made before this change. Byte 1000 is an l, and flipping its lowest
        // bit makes it an m, so length and form stay the same and only the signature can tell.
        if (fault == u"flipped") body[1000] = char(body.at(1000) ^ 0x01);
        // A well-formed signature over the right bytes, so only the comparison with the pinned key
        // can refuse it.
        if (fault == u"other key") {
            updatetest::SigningKey other;
            QVERIFY(other.generate());
            signature = other.sign(body);
        }
        // With an empty signature serveFile() registers no ".sig" path: the file itself arrives,
        // but its signature is missing.
        if (fault == u"no sig") signature.clear();
        if (fault == u"garbage sig") signature = QByteArray("not a signature");
        if (fault != u"404") updatetest::serveFile(*server, path, body, signature);

        // Downloads land in their own folder under the temporary folder: none may remain.
        const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        // Taken before the download so that folders left by something else do not count. Both
        // lists come sorted by name and can be compared directly.
        const QStringList before = QDir(temp).entryList({QStringLiteral("orvane-update-*")}, QDir::AllEntries);
        // The dead host goes into the address itself, because downloadUpdate() takes a full
        // address and the update host plays no part in it.
        const QString host = fault == u"unreachable" ? unreachableHost() : server->httpBaseUrl();
        const std::optional<QString> saved = QCoro::waitFor(service().downloadUpdate(host + path));
        QCOMPARE(saved, std::nullopt);
        QCOMPARE(QDir(temp).entryList({QStringLiteral("orvane-update-*")}, QDir::AllEntries), before);
    }

    void onlySecureOrLocalAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");

        QTest::newRow("https") << QStringLiteral("https://downloads.example/a.run") << true;
        QTest::newRow("http elsewhere") << QStringLiteral("http://downloads.example/a.run") << false;
        QTest::newRow("http loopback") << QStringLiteral("http://127.0.0.1:8080/a.run") << true;
        QTest::newRow("http localhost") << QStringLiteral("http://localhost/a.run") << true;
        // The host only begins with "localhost", so it has to be compared as a whole name and not
        // by its beginning.
        QTest::newRow("localhost as a subdomain") << QStringLiteral("http://localhost.evil.example/a.run") << false;
        QTest::newRow("file") << QStringLiteral("file:///tmp/a.run") << false;
        // The scheme alone is not enough: an https address without a host is refused.
        QTest::newRow("no host") << QStringLiteral("https:///a.run") << false;
    }

    void onlySecureOrLocalAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(AppUpdateService::isAllowedDownloadUrl(QUrl(url)), allowed);
        // Refused addresses also go through the download, to show that it applies the rule itself.
        // Allowed ones are not fetched, as that would need hosts outside the test.
        if (!allowed) QCOMPARE(QCoro::waitFor(service().downloadUpdate(url)), std::nullopt);
    }
};

ORVANE_TEST_MAIN(TestUpdateService)
#include "tst_features_update_service.moc"
