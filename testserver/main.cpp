// orvane-testserver: the local test server as a program, for development
// against a server on this machine (./run.sh starts it with the demo data).
// Listens on 127.0.0.1 only and runs until SIGINT or SIGTERM.

#include "orvane_version.h"
#include "route_families.h"
#include "test_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs the test server inside a Qt event loop until a signal ends it. main() reads the options,
// seeds the server, connects its code signals, adds the update routes and only then starts it, so
// all of that is in place before it is told to listen. onSignal() writes a byte to one end of
// signalPipe, and a socket notifier on the other end quits the loop. A setup step that fails in
// main() reports its reason through fail() and ends the program with 1.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls are allowed: write() is one,
// QCoreApplication::quit() is not. The byte's value carries no meaning, and a failed write cannot
// be reported from here, so the result is dropped.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// The socket pair has to exist before sigaction() arms the handlers; a signal that came earlier
// would write to descriptor -1. Stops at the first step that fails.
bool installSignalHandlers()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

// An option that is not given yields the fallback, one that is no valid port yields nullopt. "abc"
// and "-1" already fail in toUInt(); "70000" parses but is over 65535, and without the range check
// the cast would turn it into 4464.
std::optional<quint16> portOption(const QCommandLineParser& parser, const QString& name, quint16 fallback)
{
    if (!parser.isSet(name)) return fallback;
    bool ok = false;
    const uint port = parser.value(name).toUInt(&ok);
    if (!ok || port > 65535) return std::nullopt;
    return static_cast<quint16>(port);
}

int fail(const QString& message)
{
    std::fprintf(stderr, "orvane-testserver: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-testserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The Orvane local test server (127.0.0.1 only)."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("http-port"), QStringLiteral("HTTP port (default 7001)."), QStringLiteral("N")});
    parser.addOption({QStringLiteral("tls-port"), QStringLiteral("TLS port (default 7443)."), QStringLiteral("N")});
    parser.addOption(
        {QStringLiteral("seed"), QStringLiteral("Load users, groups and messages from FILE."), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("state-dir"),
                      QStringLiteral("Keep the server key and the issued access tokens in DIR across starts."),
                      QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("ca-out"), QStringLiteral("Write the test CA certificate (PEM) to FILE."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("captcha"), QStringLiteral("Ask for the picture captcha at registration.")});
    parser.addOption(
        {QStringLiteral("email-activation"), QStringLiteral("Ask new accounts for an e-mail and an activation code.")});
    parser.process(app);

    ovtest::TestServer::Options options;
    const auto httpPort = portOption(parser, QStringLiteral("http-port"), 7001);
    const auto tlsPort = portOption(parser, QStringLiteral("tls-port"), 7443);
    if (!httpPort || !tlsPort) return fail(QStringLiteral("a port must be a number from 0 to 65535"));
    options.httpPort = *httpPort;
    options.tlsPort = *tlsPort;
    if (parser.isSet(QStringLiteral("state-dir"))) {
        options.stateDir = parser.value(QStringLiteral("state-dir"));
        // mkpath() also succeeds when the directory is already there, so a second start with the
        // same DIR works.
        if (!QDir().mkpath(options.stateDir)) return fail(QStringLiteral("cannot create %1").arg(options.stateDir));
    }

    if (!installSignalHandlers()) return fail(QStringLiteral("cannot install the signal handlers"));
    // Needs the descriptor that installSignalHandlers() made. A signal that arrives before
    // app.exec() is not lost: its byte waits in the socket and activates the notifier once the
    // loop runs.
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

    ovtest::TestServer server;
    if (parser.isSet(QStringLiteral("seed"))) {
        QString error;
        if (!server.seedFromFile(parser.value(QStringLiteral("seed")), &error))
            return fail(QStringLiteral("seed data refused: %1").arg(error));
    }
    // The stand-ins for the mails with the activation and password reset codes.
    QObject::connect(&server, &ovtest::TestServer::activationCodeIssued,
                     [](qint64 uid, const QString& username, const QString& code) {
                         std::printf("orvane-testserver: activation code for %s (uid %lld): %s\n", qPrintable(username),
                                     static_cast<long long>(uid), qPrintable(code));
                         // Output to a file or pipe is buffered in blocks; without the flush a
                         // script waiting for the code would not see it yet.
                         std::fflush(stdout);
                     });
    if (parser.isSet(QStringLiteral("captcha"))) server.info()["captcha"] = true;
    if (parser.isSet(QStringLiteral("email-activation"))) server.info()["email_activate"] = true;
    QObject::connect(
        &server, &ovtest::TestServer::passwordResetCodeIssued, [](const QString& email, const QString& code) {
            std::printf("orvane-testserver: password reset code for %s: %s\n", qPrintable(email), qPrintable(code));
            std::fflush(stdout);
        });
    // The update feed names the client version of this checkout (so a demo
    // client built with this server as its update host is up to date), and a
    // short full changelog.
    server.onPlain("GET", QStringLiteral("/updates/ovx/latest"), [](const ovtest::HttpRequest&) {
        return ovtest::HttpResponse::text(200,
                                          QByteArrayLiteral(ORVANE_VERSION " - Demo release\n- Local test server"));
    });
    // ORVANE_VERSION has to be a string literal here and in the route above, because it is joined
    // with its neighbours at compile time.
    server.onPlain("GET", QStringLiteral("/updates/ovx/log"), [](const ovtest::HttpRequest&) {
        return ovtest::HttpResponse::text(
            200, QByteArrayLiteral("## " ORVANE_VERSION "\n\n- Demo release of the local test server\n- Update check "
                                   "against 127.0.0.1\n"));
    });
    if (!server.start(options)) return fail(QStringLiteral("cannot start (is a port in use?)"));

    if (parser.isSet(QStringLiteral("ca-out"))) {
        QSaveFile file(parser.value(QStringLiteral("ca-out")));
        // QSaveFile writes to a temporary file and renames it in commit(), so a reader of FILE
        // does not meet half a certificate.
        if (!file.open(QIODevice::WriteOnly) || file.write(server.caCertificate().toPem()) < 0 || !file.commit())
            return fail(QStringLiteral("cannot write the CA certificate to %1").arg(file.fileName()));
    }

    std::printf("orvane-testserver: %s\n", qPrintable(server.httpBaseUrl()));
    std::printf("orvane-testserver: https://127.0.0.1:%u (TLS; certificate names: %s)\n", unsigned(server.tlsPort()),
                qPrintable(options.tlsHostNames.join(QStringLiteral(", "))));
    std::fflush(stdout);

    // quit() makes exec() return 0, so ending by SIGINT or SIGTERM counts as success for the
    // shell.
    const int status = app.exec();
    server.stop();
    std::printf("orvane-testserver: stopped\n");
    return status;
}
