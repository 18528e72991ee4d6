// The in-app browser library opened the way the program opens it: after the
// application object exists, with no shared OpenGL context made at start. A
// page in it hands a ticket back through orvaneAuthDone. Run under Xvfb
// (QtWebEngine needs a display): webauth_late_load <path of liborvane_webauth.so>.
#include "features/login/external_auth_web.h"

#include <QApplication>
#include <QLibrary>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: webauth_late_load <liborvane_webauth.so>\n");
        return 2;
    }
    QLibrary library(QString::fromLocal8Bit(argv[1]));
    const auto factory =
        reinterpret_cast<OrvaneExternalAuthWebFactory>(library.resolve(ORVANE_EXTERNAL_AUTH_WEB_FACTORY));
    if (!factory) {
        std::fprintf(stderr, "FAIL: %s\n", qPrintable(library.errorString()));
        return 1;
    }

    QWidget host;
    host.resize(600, 400);
    QString handedBack;
    QString failure;
    ExternalAuthWeb::Hooks hooks;
    hooks.authDone = [&](const QString& payload) {
        handedBack = payload;
        app.quit();
    };
    hooks.loadFailed = [&](const QString& description) {
        failure = description;
        app.quit();
    };
    std::unique_ptr<ExternalAuthWeb> web(factory(&host, &hooks));
    web->view()->resize(host.size());
    host.show();
    web->load(QUrl(QStringLiteral("data:text/html,<html><body>Signing in<script>"
                                  "setTimeout(function(){orvaneAuthDone({ticket:'t1',state:'s1'})},300)"
                                  "</script></body></html>")));
    QTimer::singleShot(60000, &app, [&] {
        failure = QStringLiteral("no hand-back within a minute");
        app.quit();
    });
    app.exec();
    web.reset();

    if (handedBack != QStringLiteral(R"({"ticket":"t1","state":"s1"})")) {
        std::fprintf(stderr, "FAIL: handed back '%s' (%s)\n", qPrintable(handedBack), qPrintable(failure));
        return 1;
    }
    std::printf("PASS: the late-loaded browser handed back %s\n", qPrintable(handedBack));
    return 0;
}
