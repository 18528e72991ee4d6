/*
 * Keeps the table of test files that the registration macros fill and from which one test is
 * looked up by name, and remembers the name of the running test for its child processes.
 */
#include "support/test_registry.h"

#include <QFileInfo>

#include <algorithm>

#include <vector>

namespace test_registry {
namespace {

// Filled by the files' static initialisers, before main runs.
std::vector<Entry>& entries()
{
    // Created on the first call, so registrations may come from the files in whatever order their
    // initialisers run.
    static std::vector<Entry> all;
    return all;
}

QByteArray g_current;

QByteArray nameOf(const char* file)
{
    // Folder and last suffix go: a/tst_x.cpp becomes tst_x.
    return QFileInfo(QString::fromUtf8(file)).completeBaseName().toUtf8();
}

} // namespace

bool addClass(const char* file, AppKind kind, Factory factory)
{
    entries().push_back(Entry{nameOf(file), file, kind, factory, nullptr});
    return true;
}

bool addMain(const char* file, Main main)
{
    entries().push_back(Entry{nameOf(file), file, AppKind::folder, nullptr, main});
    return true;
}

const Entry* find(const QByteArray& name)
{
    for (const Entry& entry : entries()) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

QList<QByteArray> names()
{
    QList<QByteArray> all;
    for (const Entry& entry : entries())
        all << entry.name;
    std::sort(all.begin(), all.end());
    return all;
}

void setCurrent(const QByteArray& name)
{
    g_current = name;
}

QStringList childArguments()
{
    return {QString::fromUtf8(g_current)};
}

} // namespace test_registry
