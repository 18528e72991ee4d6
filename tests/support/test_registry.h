#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <memory>

// All tst_*.cpp files of one test folder are linked into one program. Each file
// registers its test class under its own name (the file name without .cpp), and
// ctest runs one of them per process: `tests_chat tst_chat_presence [Qt Test options]`.
namespace test_registry {

enum class AppKind {
    // The folder's application class: QApplication where it links Qt Widgets,
    // QGuiApplication where it links Qt Gui, QCoreApplication otherwise.
    folder,
    core,
};

using Factory = std::unique_ptr<QObject> (*)();
// A file that starts its own application (e.g. to run itself again as a child process).
using Main = int (*)(int argc, char** argv);

struct Entry {
    QByteArray name;
    const char* file = nullptr;
    AppKind kind = AppKind::folder;
    Factory factory = nullptr;
    Main main = nullptr;
};

bool addClass(const char* file, AppKind kind, Factory factory);
bool addMain(const char* file, Main main);
const Entry* find(const QByteArray& name);
QList<QByteArray> names();

// The test file this process runs, and the arguments that start it again in a child process.
void setCurrent(const QByteArray& name);
QStringList childArguments();

} // namespace test_registry

// The flag of each registration has a name of its own: a folder's test files
// compile in batches, several in one unit.
#define ORVANE_TEST_JOIN_(a, b) a##b
#define ORVANE_TEST_JOIN(a, b) ORVANE_TEST_JOIN_(a, b)
#define ORVANE_TEST_FLAG ORVANE_TEST_JOIN(registeredTest, __COUNTER__)

#define ORVANE_TEST_REGISTER(TestObject, kind)                                                                         \
    namespace {                                                                                                        \
    const bool ORVANE_TEST_FLAG = test_registry::addClass(                                                             \
        __FILE__, kind, []() -> std::unique_ptr<QObject> { return std::make_unique<TestObject>(); });                  \
    }

// In place of QTEST_MAIN and QTEST_GUILESS_MAIN.
#define ORVANE_TEST_MAIN(TestObject) ORVANE_TEST_REGISTER(TestObject, test_registry::AppKind::folder)
#define ORVANE_TEST_GUILESS_MAIN(TestObject) ORVANE_TEST_REGISTER(TestObject, test_registry::AppKind::core)
// A file with a main function of its own.
#define ORVANE_TEST_OWN_MAIN(function)                                                                                 \
    namespace {                                                                                                        \
    const bool ORVANE_TEST_FLAG = test_registry::addMain(__FILE__, function);                                          \
    }
