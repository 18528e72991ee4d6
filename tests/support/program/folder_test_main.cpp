// The main function of a folder's test program: runs the one test file named by
// the first argument, with the application class that file's QTEST_MAIN would
// have made, and hands the remaining arguments to Qt Test.
#include "support/test_registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#if defined(QT_WIDGETS_LIB)
#include <QApplication>
using FolderApplication = QApplication;
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
using FolderApplication = QGuiApplication;
#else
using FolderApplication = QCoreApplication;
#endif

#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

template <typename Application>
int runTest(const test_registry::Entry& entry, int argc, char** argv)
{
    Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    const std::unique_ptr<QObject> test = entry.factory();
    QTest::setMainSourcePath(entry.file);
    return QTest::qExec(test.get(), argc, argv);
}

int usage(const char* program, const char* problem)
{
    std::fprintf(stderr, "%s\nusage: %s <test> [Qt Test options]\ntests:\n", problem, program);
    for (const QByteArray& name : test_registry::names())
        std::fprintf(stderr, "  %s\n", name.constData());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usage(argv[0], "no test named");
    const test_registry::Entry* entry = test_registry::find(QByteArray(argv[1]));
    if (!entry) return usage(argv[0], "no such test");
    test_registry::setCurrent(entry->name);

    // The program name, then everything after the test's name.
    std::vector<char*> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    int count = int(arguments.size());
    arguments.push_back(nullptr);

    // Chromium's sandbox refuses to start as root (CI runs as root): pages the
    // tests open in the embedded web engine then run without it.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    }

    // A temporary folder of this run's own: caches kept under the temporary
    // location (pictures, thumbnails) are not shared with test programs running
    // beside it, one of which may clear them.
    QTemporaryDir ownTemporary;
    if (ownTemporary.isValid()) qputenv("TMPDIR", QFile::encodeName(ownTemporary.path()));

    if (entry->main) return entry->main(count, arguments.data());
    if (entry->kind == test_registry::AppKind::core) return runTest<QCoreApplication>(*entry, count, arguments.data());
    return runTest<FolderApplication>(*entry, count, arguments.data());
}
