/*
 * Finds out whether a newer release exists, fetches its installer, checks the signature and starts
 * it. checkForUpdate reads the installed version and the text feed, parses the feed into a version
 * and a changelog, and compares the two versions. A chosen version is turned into an address by
 * resolveUpdateTarget, which downloadUpdate loads into a private folder together with a detached
 * signature. Only a file whose signature fits the built-in key gets its execute permission and has
 * its path returned, so launchFile should be given a path from there. Network failures are logged
 * and come back as empty values, while a missing temporary folder is thrown to the caller.
 */
#include "features/updates/app_update_service.h"

#include "orvane_update_config.h"
#include "platform/app_identity.h"
#include "storage/transfer_http_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcAppUpdate, "AppUpdateService")

namespace {

// Joined directly to the configured host, which therefore has to bring its scheme and no trailing
// slash.
const QString kFeedPath = QStringLiteral("/updates/ovx/latest");
const QString kChangelogPath = QStringLiteral("/updates/ovx/log");
// The update file is hashed in blocks of this size, so memory use does not grow with the file.
constexpr qint64 kVerifyBlockBytes = 1024 * 1024;

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// One dot-separated part of a version read as an integer; anything else is 0.
qint64 versionPartValue(const QString& part)
{
    // "12" gives 12, while "3x", an empty part or a number too large for 64 bits gives 0. A
    // leading "v" would also turn its part into 0, so versions should come without it.
    bool ok = false;
    const qint64 value = part.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

// Pre-release identifiers: numeric ones compare as numbers and rank below
// alphanumeric ones, which compare as text; a shorter list that is a prefix of
// the longer one ranks lower.
int comparePreRelease(const QString& a, const QString& b)
{
    // Examples: beta.2 against beta.10 ties on beta, then 2 < 10 gives -1; beta against beta.1
    // ties on the shared part and the shorter list gives -1; 1 against alpha gives -1 because only
    // the left one is numeric.
    const QStringList left = a.split(u'.');
    const QStringList right = b.split(u'.');
    const qsizetype count = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        bool leftNumeric = false;
        bool rightNumeric = false;
        const qint64 leftValue = left.at(i).toLongLong(&leftNumeric);
        const qint64 rightValue = right.at(i).toLongLong(&rightNumeric);
        if (leftNumeric && rightNumeric) {
            if (leftValue != rightValue) return leftValue < rightValue ? -1 : 1;
            continue;
        }
        // Both being numbers was dealt with above, so a difference here means exactly one is.
        if (leftNumeric != rightNumeric) return leftNumeric ? -1 : 1;
        // Compared by character code with case kept, so RC comes before beta, because capital
        // letters have lower codes.
        const int text = QString::compare(left.at(i), right.at(i), Qt::CaseSensitive);
        if (text != 0) return text < 0 ? -1 : 1;
    }
    if (left.size() == right.size()) return 0;
    return left.size() < right.size() ? -1 : 1;
}

// A version taken apart for comparison; numbers has at least one entry, since even an empty text
// splits into one empty part, read as 0.
struct VersionParts {
    QList<qint64> numbers;
    QString preRelease; // empty for a release
};

// Example: 2.0.0-rc.1+55 loses +55, then splits at the first hyphen into the numbers 2, 0, 0 and
// the pre-release rc.1. Later hyphens stay in the pre-release.
VersionParts splitVersion(const QString& text)
{
    // The build part goes first, so that a hyphen inside it is not taken for the start of a
    // pre-release: 1.2.0+a-b is the release 1.2.0.
    QString core = text.section(u'+', 0, 0).trimmed();
    VersionParts parts;
    const qsizetype hyphen = core.indexOf(u'-');
    if (hyphen >= 0) {
        parts.preRelease = core.mid(hyphen + 1).trimmed();
        core.truncate(hyphen);
    }
    for (const QString& part : core.split(u'.'))
        parts.numbers.append(versionPartValue(part));
    return parts;
}

QString decodeLossy(const QByteArray& body)
{
    // Invalid UTF-8 becomes replacement characters instead of an error, so one bad byte does not
    // lose the whole text.
    return QString::fromUtf8(body);
}

// The address without its query and fragment, for the log.
QString loggableAddress(const QUrl& url)
{
    // A user name and password in the address are taken out as well.
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

QString installerFileName(const QUrl& url)
{
    // The name is joined to the private folder's path, so one that is empty, means a directory or
    // contains a separator is replaced by a fixed name; otherwise the file could land outside that
    // folder.
    const QString name = url.fileName();
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(u'\\'))
        return QStringLiteral("update-installer");
    return name;
}

// These deleters let unique_ptr free the OpenSSL objects on each early return of
// verifyDetachedSignature.
struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// Reads the whole body of a started transfer into memory, at most limit bytes.
QCoro::Task<std::optional<QByteArray>> readSmallBody(TransferReply* reply, qint64 limit, QDeadlineTimer deadline)
{
    QByteArray body;
    while (true) {
        // The time left shrinks with each chunk and is kept at 1 ms or more, also once the
        // deadline has passed.
        const auto gap = std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
        const std::optional<QByteArray> chunk = co_await reply->readChunk(gap);
        if (!chunk) break;
        // Tested before appending, so the buffer never grows past the limit. A body of exactly
        // limit bytes is accepted; a longer one gives no value rather than a cut-off one.
        if (body.size() + chunk->size() > limit) co_return std::nullopt;
        body.append(*chunk);
    }
    co_return body;
}

} // namespace

// Returns -1, 0 or 1. The numbers decide first: 1.10.0 is above 1.9.3 because 10 > 9 as numbers.
// Only when they tie does the pre-release count, so 2.0.0-rc.1 is below 2.0.0. Build parts are
// ignored, so 1.4.0+7 equals 1.4.0.
int compareVersions(const QString& a, const QString& b)
{
    const VersionParts left = splitVersion(a);
    const VersionParts right = splitVersion(b);
    // Runs over the longer list with missing parts read as 0, so 1.4 equals 1.4.0 and is below
    // 1.4.1.
    const qsizetype count = std::max(left.numbers.size(), right.numbers.size());
    for (qsizetype i = 0; i < count; ++i) {
        const qint64 l = i < left.numbers.size() ? left.numbers.at(i) : 0;
        const qint64 r = i < right.numbers.size() ? right.numbers.at(i) : 0;
        if (l != r) return l < r ? -1 : 1;
    }
    // Same numbers: a pre-release comes before its release.
    if (left.preRelease.isEmpty() && right.preRelease.isEmpty()) return 0;
    if (left.preRelease.isEmpty()) return 1;
    if (right.preRelease.isEmpty()) return -1;
    return comparePreRelease(left.preRelease, right.preRelease);
}

AppUpdateService::AppUpdateService() : m_endpoints(buildEndpoints()) {}

AppUpdateService& AppUpdateService::instance()
{
    static AppUpdateService service;
    return service;
}

// The values are fixed at build time. A key that is blank after trimming makes
// verifyDetachedSignature return false, so such a build accepts no download.
UpdateEndpoints AppUpdateService::buildEndpoints()
{
    UpdateEndpoints endpoints;
    endpoints.updateHost = QStringLiteral(ORVANE_UPDATE_HOST);
    endpoints.releaseBase = QStringLiteral(ORVANE_UPDATE_RELEASE_BASE);
    endpoints.releasePage = QStringLiteral(ORVANE_UPDATE_RELEASE_PAGE);
    endpoints.publicKeyPem = QByteArray(ORVANE_UPDATE_PUBLIC_KEY_PEM).trimmed();
    return endpoints;
}

OvHttpClient* AppUpdateService::client()
{
    // Created at the first request and handed the application object, so the application should
    // exist by then.
    if (!m_client) m_client = OvHttpClient::createHttpClient(QCoreApplication::instance());
    return m_client;
}

QCoro::Task<std::optional<QString>> AppUpdateService::currentVersion()
{
    try {
        std::optional<QString> version;
        // A reader that is set replaces both built-in sources, even when it returns nothing.
        if (m_versionReader) {
            version = m_versionReader();
        } else {
            version = QCoreApplication::applicationVersion();
            if (version->isEmpty()) version = AppIdentity::buildVersion();
        }
        // Empty text is turned into no value, so callers need only one test for an unknown
        // version.
        if (version && version->isEmpty()) version.reset();
        co_return version;
    } catch (const std::exception& error) {
        qCWarning(lcAppUpdate).noquote() << QString("Failed to read local app version: " +
                                                    QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<LatestReleaseFeed>> AppUpdateService::fetchLatestFeed()
{
    const QString host = m_endpoints.updateHost.trimmed();
    if (host.isEmpty()) {
        // Logged once per process, as each check would otherwise repeat the line.
        if (!m_noHostLogged) qCInfo(lcAppUpdate) << "No update host configured; the feed is not read";
        m_noHostLogged = true;
        co_return std::nullopt;
    }
    try {
        const QUrl url(host + kFeedPath);
        const OvHttpHeaders headers{{QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache")},
                                    {QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache")}};
        const std::chrono::milliseconds limit = kFeedTimeout;
        const QByteArray method("GET");
        const QByteArray noBody;
        const OvHttpReply reply = co_await client()->send(method, url, headers, noBody, limit);
        if (!isSuccess(reply.statusCode)) {
            qCWarning(lcAppUpdate).noquote()
                << QString("Latest version fetch failed: HTTP " + QString::number(reply.statusCode));
            co_return std::nullopt;
        }
        // A successful status does not prove a usable body, so the parser may still reject it.
        std::optional<LatestReleaseFeed> feed = parseLatestFeed(decodeLossy(reply.body));
        if (!feed) qCWarning(lcAppUpdate) << "Latest version fetch failed: unparsable payload";
        co_return feed;
    } catch (const std::exception& error) {
        qCWarning(lcAppUpdate).noquote() << QString("Latest version fetch failed: " + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

// Accepts loose text: the first thing that looks like a version is taken, and what follows it
// becomes the changelog. "v1.4.0 - Fixes" followed by a line "More" gives version 1.4.0 and the
// changelog "Fixes" and "More" on two lines.
std::optional<LatestReleaseFeed> AppUpdateService::parseLatestFeed(const QString& input)
{
    QString text = input;
    // The pair has to be replaced before the single carriage return, or each Windows line end
    // would become two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.remove(QChar(0xFEFF));
    text = text.trimmed();
    // Text that starts with an angle bracket is a markup page, such as an error page sent with
    // status 200; a number found in it would pass for a version.
    if (text.isEmpty() || text.startsWith(u'<')) return std::nullopt;

    // Takes one to four numeric parts and an optional suffix joined by a hyphen; the group leaves
    // out the "v". In "1.4.0 - Fixes" the space keeps the dash out of the version, while
    // "1.4.0-beta.2" is taken whole.
    static const QRegularExpression versionToken(QStringLiteral("v?([0-9]+(?:\\.[0-9]+){0,3}(?:-[A-Za-z0-9._-]+)?)"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = versionToken.match(text);
    if (!match.hasMatch()) return std::nullopt;

    LatestReleaseFeed feed;
    feed.version = match.captured(1).trimmed();

    // The rest of the version's line (without a leading separator) and the lines after it.
    const QString after = text.mid(match.capturedEnd(0));
    const qsizetype lineEnd = after.indexOf(u'\n');
    QString restOfLine = lineEnd < 0 ? after : after.left(lineEnd);
    // Keeps its leading line break, so the join below does not run two lines together.
    const QString following = lineEnd < 0 ? QString() : after.mid(lineEnd);
    // Anchored at the start, so dashes, colons and bars further along the line stay in the
    // changelog.
    static const QRegularExpression separator(QStringLiteral("^[-\u2013\u2014:\uFF1A|]+"));
    restOfLine = restOfLine.trimmed().remove(separator).trimmed();
    feed.changelog = QString(restOfLine + following).trimmed();
    return feed;
}

// Without force an update is offered only when the feed is read, the installed version is known
// and the feed's one is higher. With force it is always offered, and the error can be set at the
// same time.
QCoro::Task<VersionCheckResult> AppUpdateService::checkForUpdate(bool force)
{
    const std::optional<QString> current = co_await currentVersion();
    const std::optional<LatestReleaseFeed> feed = co_await fetchLatestFeed();
    VersionCheckResult result;
    result.currentVersion = current;
    if (!feed) {
        result.updateAvailable = force;
        // Gives a forced run a version to work with when the feed is missing; it stays empty if
        // the installed version is unknown too.
        if (force) result.latestVersion = current;
        result.error = QStringLiteral("Latest version unavailable");
        co_return result;
    }
    result.latestVersion = feed->version;
    result.changelog = feed->changelog;
    // A development build in the feed is offered only on a forced check, whatever its number.
    const bool devBuild = feed->version.toLower().contains(u"dev-build");
    // An equal or lower feed version is not an update. With 1.4.0 installed, 1.4.1-beta.1 is
    // offered, because the third number decides before the pre-release is looked at.
    if (force)
        result.updateAvailable = true;
    else if (devBuild || !current)
        result.updateAvailable = false;
    else
        result.updateAvailable = compareVersions(feed->version, *current) > 0;
    co_return result;
}

QCoro::Task<VersionCheckResult> AppUpdateService::forceUpdateCheck()
{
    co_return co_await checkForUpdate(true);
}

// A missing host, an HTTP error or an exception gives no value, and the prompt can do without the
// text. The body is returned untrimmed; promptIfNeeded trims it.
QCoro::Task<std::optional<QString>> AppUpdateService::fetchChangelog()
{
    const QString host = m_endpoints.updateHost.trimmed();
    if (host.isEmpty()) co_return std::nullopt;
    try {
        const QUrl url(host + kChangelogPath);
        const std::chrono::milliseconds limit = kChangelogTimeout;
        const QByteArray method("GET");
        const OvHttpHeaders noHeaders;
        const QByteArray noBody;
        const OvHttpReply reply = co_await client()->send(method, url, noHeaders, noBody, limit);
        if (!isSuccess(reply.statusCode)) {
            qCWarning(lcAppUpdate).noquote()
                << QString("Changelog fetch failed: HTTP " + QString::number(reply.statusCode));
            co_return std::nullopt;
        }
        co_return decodeLossy(reply.body);
    } catch (const std::exception& error) {
        qCCritical(lcAppUpdate).noquote() << QString("Changelog fetch failed: " + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

UpdateTarget AppUpdateService::resolveUpdateTarget(const QString& version) const
{
    return resolveUpdateTargetFor(version, UpdateHost::linuxDesktop);
}

UpdateTarget AppUpdateService::resolveUpdateTargetFor(const QString& version, UpdateHost host,
                                                      std::optional<AndroidAbi>) const
{
    // Encoded so that the version stays a single path segment: 1.4.0+7 becomes 1.4.0%2B7, and a
    // slash could not add a folder level.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(version));
    const QString asset = host == UpdateHost::windows ? QStringLiteral("windows-x86_64-setup.exe")
                                                      : QStringLiteral("linux-x86_64-setup.run");
    UpdateTarget target;
    target.delivery = UpdateDelivery::installer;
    // For version 1.4.0 on the Linux desktop this is the release base followed by
    // /1.4.0/linux-x86_64-setup.run.
    target.downloadUrl = m_endpoints.releaseBase + u'/' + encoded + u'/' + asset;
    target.releasePage = releasePageUrlFor(version);
    return target;
}

QString AppUpdateService::releasePageUrlFor(const QString& version) const
{
    // No slash is added here, so the configured page has to end exactly where the version belongs.
    return m_endpoints.releasePage + QString::fromLatin1(QUrl::toPercentEncoding(version));
}

// https is accepted for each host, plain http only for this machine itself, where the transfer
// does not cross a network.
bool AppUpdateService::isAllowedDownloadUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https") return true;
    if (scheme != u"http") return false;
    const QString host = url.host().toLower();
    return host == u"127.0.0.1" || host == u"localhost" || host == u"::1";
}

QCoro::Task<std::optional<QString>> AppUpdateService::downloadUpdate(QString address)
{
    const QUrl url(address);
    if (!isAllowedDownloadUrl(url)) {
        qCCritical(lcAppUpdate).noquote() << QString("Update download refused: not an https address: " + url.host());
        co_return std::nullopt;
    }
    // A private folder of its own (0700) under the per-user temporary folder;
    // not finding one is the caller's error.
    const QString pattern = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                                .filePath(QStringLiteral("orvane-update-XXXXXX"));
    // Deletes the folder and its contents when it goes out of scope, so each early return below
    // also removes a partial or rejected file.
    auto folder = std::make_unique<QTemporaryDir>(pattern);
    if (!folder->isValid())
        throw std::runtime_error("no private temporary folder for the update: " + folder->errorString().toStdString());
    const QString path = QDir(folder->path()).filePath(installerFileName(url));
    const QString where = loggableAddress(url);

    // Declared outside the try block so that it outlives the replies it starts. The client is
    // closed first and then deleted by the event loop.
    auto transfers = std::unique_ptr<TransferHttpClient, void (*)(TransferHttpClient*)>(new TransferHttpClient(),
                                                                                        [](TransferHttpClient* client) {
                                                                                            client->close();
                                                                                            client->deleteLater();
                                                                                        });
    // One deadline covers both transfers, so the signature gets only the time the update file left
    // over.
    const QDeadlineTimer deadline(kDownloadTimeout);
    auto remaining = [&deadline] { return std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())); };

    QByteArray signature;
    try {
        // The update file, streamed to disk.
        {
            std::unique_ptr<TransferReply> reply = transfers->start("GET", url);
            const bool answered = co_await reply->waitForHeaders(remaining());
            if (!answered) throw OvHttpError(OvHttpError::Kind::Timeout, QStringLiteral("no answer in time"));
            if (!isSuccess(reply->statusCode())) {
                qCWarning(lcAppUpdate).noquote()
                    << QString("Update download failed: HTTP " + QString::number(reply->statusCode()));
                co_return std::nullopt;
            }
            // Lets an oversized file be turned down before anything is written. The header can be
            // absent or wrong, so the bytes are counted below as well.
            const std::optional<qint64> announced = reply->contentLength();
            if (announced && *announced > kMaxDownloadBytes)
                throw std::runtime_error("the update is larger than the limit of " + std::to_string(kMaxDownloadBytes) +
                                         " bytes");
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw std::runtime_error("cannot write the update file: " + file.errorString().toStdString());
            // Not executable while its content is unchecked.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            qint64 written = 0;
            while (true) {
                // remaining() never drops below 1 ms, so without this test a server that keeps
                // sending could go on past the deadline.
                if (deadline.hasExpired())
                    throw OvHttpError(OvHttpError::Kind::Timeout, QStringLiteral("the download took too long"));
                const std::optional<QByteArray> chunk = co_await reply->readChunk(remaining());
                if (!chunk) break;
                written += chunk->size();
                // Tested before the write, so the file on disk does not exceed the limit.
                if (written > kMaxDownloadBytes)
                    throw std::runtime_error("the update is larger than the limit of " +
                                             std::to_string(kMaxDownloadBytes) + " bytes");
                if (file.write(*chunk) != chunk->size())
                    throw std::runtime_error("cannot write the update file: " + file.errorString().toStdString());
            }
            // Catches a connection that closed early. Without an announced length, a cut-off file
            // is left for the signature check to find.
            if (announced && written != *announced)
                throw std::runtime_error("the download ended early: " + std::to_string(written) + " of " +
                                         std::to_string(*announced) + " bytes");
            // Writes out Qt's buffer while the result can still be tested; a full disk may only
            // show up here. The verification later opens the file anew by its path.
            if (!file.flush()) throw std::runtime_error("cannot write the update file");
            file.close();
        }
        // Its detached signature beside it.
        QUrl signatureUrl = url;
        // Only the path is extended, so a query stays behind it: setup.run?a=1 becomes
        // setup.run.sig?a=1.
        signatureUrl.setPath(url.path() + QStringLiteral(".sig"));
        std::unique_ptr<TransferReply> reply = transfers->start("GET", signatureUrl);
        const bool answered = co_await reply->waitForHeaders(remaining());
        if (!answered || !isSuccess(reply->statusCode())) {
            qCCritical(lcAppUpdate).noquote() << QString("Update signature check failed: no signature for " + where);
            co_return std::nullopt; // the folder goes with the file
        }
        const std::optional<QByteArray> body = co_await readSmallBody(reply.get(), kMaxSignatureBytes, deadline);
        // An empty body counts as no signature, as does one over the size limit.
        if (!body || body->isEmpty()) {
            qCCritical(lcAppUpdate).noquote()
                << QString("Update signature check failed: unusable signature for " + where);
            co_return std::nullopt;
        }
        signature = *body;
    } catch (const std::exception& error) {
        qCCritical(lcAppUpdate).noquote() << QString("Update download failed: " + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }

    const QByteArray key = m_endpoints.publicKeyPem;
    // Hashing a large file would block the event loop, so it runs on a pool thread. The lambda
    // holds its own copies, and the folder stays in place while this coroutine waits.
    QFuture<bool> checking =
        QtConcurrent::run([path, signature, key] { return verifyDetachedSignature(path, signature, key); });
    const bool verified = co_await checking;
    // False also stands for a blank or unreadable key and for a file that could not be read.
    if (!verified) {
        qCCritical(lcAppUpdate).noquote() << QString("Update signature check failed: the file from " + where +
                                                     " is not signed by the update key, deleted");
        co_return std::nullopt;
    }
    // Runnable only once it checked out; the folder stays for the installer.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Must stay behind the last check, because from here on a return no longer removes the folder.
    folder->setAutoRemove(false);
    qCInfo(lcAppUpdate).noquote() << QString("Update downloaded and verified from " + url.host());
    co_return path;
}

// Checks a SHA-256 signature over the whole file. Each problem gives false, so a caller cannot
// mistake a failed check for a passed one. It uses only its arguments, which lets it run on
// another thread.
bool AppUpdateService::verifyDetachedSignature(const QString& filePath, const QByteArray& signature,
                                               const QByteArray& publicKeyPem)
{
    if (signature.isEmpty() || publicKeyPem.isEmpty()) return false;
    // The BIO reads the key bytes in place without copying them, so publicKeyPem has to outlive
    // it.
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(publicKeyPem.constData(), int(publicKeyPem.size())));
    if (!bio) return false;
    std::unique_ptr<EVP_PKEY, PkeyDeleter> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key) return false;
    // Only key types that work with a separate SHA-256 digest go on; an Ed25519 key, for example,
    // does not.
    if (!EVP_PKEY_is_a(key.get(), "EC") && !EVP_PKEY_is_a(key.get(), "RSA")) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    while (!file.atEnd()) {
        const QByteArray block = file.read(kVerifyBlockBytes);
        // An empty read is a failure only if the file reports an error; hashing on after one would
        // cover just part of the content.
        if (block.isEmpty() && file.error() != QFileDevice::NoError) return false;
        if (EVP_DigestVerifyUpdate(ctx.get(), block.constData(), size_t(block.size())) != 1) return false;
    }
    // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative value for an error,
    // so the result is compared with 1 and not used as a truth value.
    return EVP_DigestVerifyFinal(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                 size_t(signature.size())) == 1;
}

// True means that the process was started, not that the installation succeeded.
bool AppUpdateService::launchFile(const QString& path)
{
    qint64 pid = 0;
    QProcess process;
    process.setProgram(path);
    process.setArguments({});
    process.setWorkingDirectory(QFileInfo(path).absolutePath());
    // Detached, so the installer keeps running when the caller ends this program right afterwards.
    if (!process.startDetached(&pid)) {
        qCCritical(lcAppUpdate).noquote() << QString("Failed to launch installer: " + process.errorString());
        return false;
    }
    qCInfo(lcAppUpdate).noquote() << QString("Launched installer PID: " + QString::number(pid));
    return true;
}
