/*
 * Drives the settings singleton against real files in a temporary folder and checks four things
 * together: the value in memory, the file on disk, the change notifications and the log. The
 * singleton outlives the single tests, so init() points it at a fresh path before each one; a test
 * then usually seeds the file, calls the service's own init() and acts. The default location can
 * only be checked in initTestCase(), before the first reset replaces it. Revisions and signal
 * spies are set up after the seeding writes, so their counts cover just the step under test.
 */
#include "models/settings_service.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

struct LogEntry {
    QtMsgType type;
    QString category;
    QString message;
};

// Records every log message while alive.
class LogCapture
{
public:
    // A Qt message handler is a plain function without an object, so the entries live in a static
    // list. Clearing it here gives every capture an empty start, and also means that a nested
    // capture would wipe the entries of the outer one.
    LogCapture()
    {
        s_entries.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    // Puts back the handler that was active before. Until then messages are recorded but not
    // passed on, so the lifetime of the object decides what is counted.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QList<LogEntry> entries() const { return s_entries; }
    // Keeps just the lines of the service's own category; a message from Qt itself must not upset
    // the exact counts in the tests.
    QList<LogEntry> entries(QtMsgType type) const
    {
        QList<LogEntry> result;
        for (const LogEntry& e : s_entries)
            if (e.type == type && e.category == QLatin1String("SettingsService")) result.append(e);
        return result;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // The category may be null, and the context is only valid during the call, so its text is
        // copied.
        s_entries.append({type, QString::fromUtf8(context.category ? context.category : ""), message});
    }
    static inline QList<LogEntry> s_entries;
    QtMessageHandler m_previous = nullptr;
};

// A file that cannot be opened and an empty file both give an empty array; tests that care about
// the difference check QFile::exists().
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Creates the parent folders first, since init() hands out paths whose folders do not exist yet.
// QVERIFY leaves the enclosing function with a plain return, so this helper has to return void.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

SettingsService& settings()
{
    return SettingsService::instance();
}

} // namespace

class TestSettingsService : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path;

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before any path is asked for: it redirects the standard locations to test
        // folders, away from the user's real preferences.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());

        // Before any reset: the default location.
        const QString expected =
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath("preferences.json");
        QCOMPARE(settings().filePath(), expected);
    }

    void init()
    {
        // Qt Test calls init() before every test function and every data row, so the counter gives
        // each row its own folder: case1, case2 and so on.
        static int counter = 0;
        // A nested folder that does not exist yet: the first write must create it.
        m_path = m_dir.filePath(QStringLiteral("case%1/app/preferences.json").arg(++counter));
        settings().resetForTests(m_path);
    }

    void readsBeforeInitGiveDefaults()
    {
        // The values are already on disk, yet the reads below must return defaults: reading does
        // not load the file, unlike writing.
        writeFile(m_path, "{\"theme\":\"dark\",\"customColors\":\"{\\\"seedColor\\\":1}\",\"n\":5}");
        QVERIFY(!settings().isInitialized());
        QCOMPARE(settings().getValue(QStringLiteral("theme"), QStringLiteral("system")), QStringLiteral("system"));
        QCOMPARE(settings().getValue(QStringLiteral("n"), 1), 1);
        QVERIFY(!settings().getJsonValue(QStringLiteral("customColors")));
        QVERIFY(!settings().contains(QStringLiteral("theme")));

        settings().init();
        QVERIFY(settings().isInitialized());
        QCOMPARE(settings().getValue(QStringLiteral("theme"), QStringLiteral("system")), QStringLiteral("dark"));
        QCOMPARE(settings().getValue(QStringLiteral("n"), 1), 5);
        QCOMPARE(dumpJson(*settings().getJsonValue(QStringLiteral("customColors"))),
                 dumpJson(OvJson({{"seedColor", 1}})));
    }

    void initLoadsOnlyOnce()
    {
        settings().init();
        QVERIFY(settings().setValue(QStringLiteral("a"), true));
        // Changes the file behind the service's back. A second init() that read it again would
        // turn the value to false.
        writeFile(m_path, R"({"a":false})");
        settings().init();
        QCOMPARE(settings().getValue(QStringLiteral("a"), false), true);
    }

    void kindsSurviveTheFile()
    {
        settings().init();
        // This is 9007199254740993; a trip through a double would round it to 9007199254740992, so
        // the check below catches any such conversion.
        const qint64 big = (qint64(1) << 53) + 1; // not exact as a double
        QVERIFY(settings().setValue(QStringLiteral("bool"), false));
        QVERIFY(settings().setValue(QStringLiteral("text"), QStringLiteral("héllo \"x\"")));
        QVERIFY(settings().setValue(QStringLiteral("int"), big));
        QVERIFY(settings().setValue(QStringLiteral("wholeDouble"), 3.0));
        QVERIFY(settings().setValue(QStringLiteral("double"), 0.8));
        // The empty second entry must survive as an entry, and the first one as text although it
        // looks like JSON.
        QVERIFY(settings().setStringList(QStringLiteral("serversV2"), {QStringLiteral("{\"a\":1}"), QString()}));

        // Resetting to the same path and loading again makes the checks below see what reached the
        // file, not what was still in memory.
        settings().resetForTests(m_path);
        settings().init();
        QCOMPARE(settings().getValue(QStringLiteral("bool"), true), false);
        QCOMPARE(settings().getValue(QStringLiteral("text"), QString()), QStringLiteral("héllo \"x\""));
        QCOMPARE(settings().getValue(QStringLiteral("int"), qint64(0)), big);
        QCOMPARE(settings().getValue(QStringLiteral("wholeDouble"), 0.0), 3.0);
        QCOMPARE(settings().getValue(QStringLiteral("double"), 0.0), 0.8);
        QCOMPARE(*settings().getStringList(QStringLiteral("serversV2")),
                 QStringList({QStringLiteral("{\"a\":1}"), QString()}));

        // A whole double stays a double, an integer stays an integer.
        QCOMPARE(settings().getValue(QStringLiteral("wholeDouble"), 7), 7);
        // No widening either: an integer asked for as a double yields the default 0.5.
        QCOMPARE(settings().getValue(QStringLiteral("int"), 0.5), 0.5);
    }

    void readOfAnotherKindGivesTheDefault_data()
    {
        QTest::addColumn<QString>("stored"); // JSON value written to the file
        QTest::newRow("text read as bool") << R"("true")";
        QTest::newRow("int read as bool") << "1";
        QTest::newRow("bool read as int") << "true";
        QTest::newRow("double read as int") << "2.0";
        QTest::newRow("text read as int") << R"("5")";
        QTest::newRow("int read as double") << "5";
        QTest::newRow("list read as text") << R"(["a"])";
        QTest::newRow("null") << "null";
    }

    void readOfAnotherKindGivesTheDefault()
    {
        QFETCH(QString, stored);
        // The row's text goes in without added quotes, so it keeps its JSON kind: "5" with its own
        // quotes gives {"k":"5"}, while a bare 5 gives {"k":5}.
        writeFile(m_path, QStringLiteral(R"({"k":%1})").arg(stored).toUtf8());
        settings().init();
        // A key counts as present whatever its kind, even when its value is null.
        QVERIFY(settings().contains(QStringLiteral("k")));
        const QString k = QStringLiteral("k");
        // Each row is tried against every kind except its own, which is more than its name says:
        // the null row runs all five checks, the others four. The defaults 42 and 4.5 differ from
        // every stored number, so a converted value cannot pass for the default.
        const OvJson value = OvJson::parse(stored.toStdString());
        if (!value.is_boolean()) QCOMPARE(settings().getValue(k, true), true);
        if (!value.is_number_integer()) QCOMPARE(settings().getValue(k, 42), 42);
        if (!value.is_number_float()) QCOMPARE(settings().getValue(k, 4.5), 4.5);
        if (!value.is_string()) QCOMPARE(settings().getValue(k, QStringLiteral("d")), QStringLiteral("d"));
        if (!value.is_array()) QVERIFY(!settings().getStringList(k));
    }

    void unsupportedReadTypeGivesTheDefault()
    {
        settings().init();
        QVERIFY(settings().setValue(QStringLiteral("k"), QStringLiteral("v")));
        // Text is not converted to bytes or to a one-entry list. Lists have their own reader,
        // getStringList().
        QCOMPARE(settings().getValue(QStringLiteral("k"), QByteArray("d")), QByteArray("d"));
        QCOMPARE(settings().getValue(QStringLiteral("k"), QStringList{"d"}), QStringList{"d"});
    }

    void stringListOfMixedKindsIsNotAList()
    {
        // One entry that is not text disqualifies the whole list; it is neither skipped nor turned
        // into "1".
        writeFile(m_path, R"({"l":["a",1]})");
        settings().init();
        QVERIFY(!settings().getStringList(QStringLiteral("l")));
    }

    void writeOfJsonKinds_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("bool") << "true" << true;
        QTest::newRow("text") << R"("x")" << true;
        QTest::newRow("integer") << "-12" << true;
        // The JSON parser gives 12 an unsigned kind and -12 a signed one, so both integer kinds
        // need a row.
        QTest::newRow("unsigned") << "12" << true;
        QTest::newRow("double") << "1.5" << true;
        QTest::newRow("list of two integers") << "[1,2]" << false;
        // Even a list of texts is refused here; setStringList() is the way to store one. Objects
        // likewise go through setJsonValue().
        QTest::newRow("list of texts") << R"(["a"])" << false;
        QTest::newRow("object") << R"({"a":1})" << false;
        QTest::newRow("null") << "null" << false;
        // This is 2^64 - 1, above the int64 maximum of 9223372036854775807, so it has no signed
        // form and is refused instead of wrapping.
        QTest::newRow("unsigned beyond int64") << "18446744073709551615" << false;
    }

    void writeOfJsonKinds()
    {
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        settings().init();
        const QString key = QStringLiteral("k");
        // Gives the key a known value before the revision and the spy exist, so both start at zero
        // and a refused write has something to leave intact.
        QVERIFY(settings().setValue(key, QStringLiteral("before")));
        SettingRevision* revision = settings().revisionOf(key);
        QSignalSpy changed(&settings(), &SettingsService::changed);

        bool result = false;
        {
            // The capture covers the write alone: a refusal must log exactly one critical line, an
            // accepted write none.
            LogCapture log;
            result = settings().setValue(key, OvJson::parse(value.toStdString()));
            QCOMPARE(log.entries(QtCriticalMsg).size(), accepted ? 0 : 1);
        }
        QCOMPARE(result, accepted);
        QCOMPARE(changed.size(), accepted ? 1 : 0);
        QCOMPARE(revision->value(), accepted ? 1 : 0);

        // What is in memory is what is on disk.
        const OvJson onDisk = OvJson::parse(readFile(m_path).toStdString());
        if (accepted)
            QCOMPARE(dumpJson(onDisk.at("k")), dumpJson(OvJson::parse(value.toStdString())));
        else
            QCOMPARE(dumpJson(onDisk.at("k")), dumpJson(OvJson("before")));
        // A refused value must not have replaced the old one in memory either.
        if (!accepted) QCOMPARE(settings().getValue(key, QString()), QStringLiteral("before"));
    }

    void nonFiniteDoubleIsRefused()
    {
        settings().init();
        QSignalSpy changed(&settings(), &SettingsService::changed);
        LogCapture log;
        // JSON has no notation for NaN or infinity, so neither could be read back as a double.
        // Both are refused before the key is created, each with its own critical line.
        QVERIFY(!settings().setValue(QStringLiteral("d"), std::numeric_limits<double>::quiet_NaN()));
        QVERIFY(!settings().setValue(QStringLiteral("d"), std::numeric_limits<double>::infinity()));
        QCOMPARE(log.entries(QtCriticalMsg).size(), 2);
        QCOMPARE(changed.size(), 0);
        QVERIFY(!settings().contains(QStringLiteral("d")));
    }

    void writeBeforeInitInitialisesFirst()
    {
        writeFile(m_path, R"({"keep":"me"})");
        // The write has to load the file first. Starting from an empty state it would save just
        // "new" and lose "keep".
        QVERIFY(settings().setValue(QStringLiteral("new"), 1));
        QVERIFY(settings().isInitialized());
        QCOMPARE(settings().getValue(QStringLiteral("keep"), QString()), QStringLiteral("me"));
        const OvJson onDisk = OvJson::parse(readFile(m_path).toStdString());
        QCOMPARE(dumpJson(onDisk), dumpJson(OvJson({{"keep", "me"}, {"new", 1}})));
    }

    void getJsonValueLogging_data()
    {
        QTest::addColumn<QString>("stored"); // JSON value in the file
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("errors");
        // The file holds a JSON string whose content is itself JSON, hence the double escaping;
        // getJsonValue() decodes that inner text.
        QTest::newRow("object text") << "\"{\\\"a\\\":[1,2]}\"" << true << 0;
        // Empty text means that there is no value, which is not an error.
        QTest::newRow("empty text") << R"("")" << false << 0;
        // The inner text parses, but anything except an object counts as a failed decode.
        QTest::newRow("list text") << R"("[1,2]")" << false << 1;
        QTest::newRow("not JSON") << "\"{oops\"" << false << 1;
        QTest::newRow("plain text") << R"("hello")" << false << 1;
        QTest::newRow("stored as a boolean") << "true" << false << 1;
    }

    void getJsonValueLogging()
    {
        QFETCH(QString, stored);
        QFETCH(bool, present);
        QFETCH(int, errors);
        writeFile(m_path, QStringLiteral(R"({"j":%1})").arg(stored).toUtf8());
        settings().init();
        LogCapture log;
        const auto value = settings().getJsonValue(QStringLiteral("j"));
        QCOMPARE(value.has_value(), present);
        const auto logged = log.entries(QtCriticalMsg);
        QCOMPARE(logged.size(), errors);
        // The same message, naming the key, covers bad syntax, a list and a stored boolean.
        if (errors) QCOMPARE(logged.first().message, QStringLiteral("Failed to decode JSON setting for key: j"));
        // The stored text is left alone.
        QCOMPARE(dumpJson(OvJson::parse(readFile(m_path).toStdString()).at("j")),
                 dumpJson(OvJson::parse(stored.toStdString())));
    }

    void setJsonValueStoresCompactTextAndRemoves()
    {
        settings().init();
        QSignalSpy changed(&settings(), &SettingsService::changed);
        // "z" stands before "a" on purpose: the stored text must keep insertion order, not sort
        // the keys.
        const OvJson object = {{"z", 1}, {"a", {{"b", true}}}};
        QVERIFY(settings().setJsonValue(QStringLiteral("j"), object));
        QCOMPARE(settings().getValue(QStringLiteral("j"), QString()), QStringLiteral(R"({"z":1,"a":{"b":true}})"));
        QCOMPARE(dumpJson(*settings().getJsonValue(QStringLiteral("j"))), dumpJson(object));

        // Passing no value removes the key. It notifies like a write, which brings the count to 2.
        QVERIFY(settings().setJsonValue(QStringLiteral("j"), std::nullopt));
        QVERIFY(!settings().contains(QStringLiteral("j")));
        QCOMPARE(changed.size(), 2);

        LogCapture log;
        // A list is refused with one critical line and no notification, so the count stays at 2.
        QVERIFY(!settings().setJsonValue(QStringLiteral("j"), OvJson::array({1})));
        QCOMPARE(log.entries(QtCriticalMsg).size(), 1);
        QCOMPARE(changed.size(), 2);
    }

    void revisionCounters()
    {
        settings().init();
        const QString key = QStringLiteral("messageDisplayStyle");
        QVERIFY(settings().setValue(key, QStringLiteral("before")));

        SettingRevision* revision = settings().revisionOf(key);
        // The earlier write is not included: counting starts at 0 when the revision is first asked
        // for.
        QCOMPARE(revision->value(), 0);
        // Asking again gives the same object, so everyone watching a key shares one counter.
        QCOMPARE(settings().revisionOf(key), revision);
        QSignalSpy bumped(revision, &SettingRevision::changed);

        QVERIFY(settings().setValue(key, QStringLiteral("bubble")));
        QVERIFY(settings().setValue(QStringLiteral("other"), 1));
        QVERIFY(settings().setValue(key, QStringLiteral("compact")));
        // Three writes but only two steps, because "other" does not touch this key's counter.
        QCOMPARE(revision->value(), 2);
        QVERIFY(settings().remove(key));
        // The counter outlives the removal of its key: remove() makes it 3 and this write 4,
        // instead of starting over.
        QVERIFY(settings().setJsonValue(key, OvJson::object()));
        QCOMPARE(revision->value(), 4);
        QCOMPARE(bumped.size(), 4);
        // The signal carries the new count as its argument.
        QCOMPARE(bumped.last().first().toInt(), 4);
    }

    void removeOfAbsentKeyStillNotifies()
    {
        settings().init();
        SettingRevision* revision = settings().revisionOf(QStringLiteral("never"));
        QSignalSpy changed(&settings(), &SettingsService::changed);
        // Removing a key that was never set succeeds and counts as a change, for the service and
        // for the key's revision.
        QVERIFY(settings().remove(QStringLiteral("never")));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(revision->value(), 1);
    }

    void corruptFileIsMovedAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"theme\": \"dark\"");
        // Valid JSON, but the top level must be an object, so it is treated like a damaged file.
        QTest::newRow("JSON list") << QByteArray("[1,2]");
        QTest::newRow("empty") << QByteArray();
    }

    void corruptFileIsMovedAside()
    {
        QFETCH(QByteArray, content);
        writeFile(m_path, content);
        // An older copy is already in the way. QFile::rename() does not overwrite an existing
        // file, so moving the new one aside has to deal with this.
        writeFile(m_path + ".corrupt", "older copy");
        {
            LogCapture log;
            settings().init();
            QCOMPARE(log.entries(QtWarningMsg).size(), 1);
        }
        QVERIFY(settings().isInitialized());
        QVERIFY(!settings().contains(QStringLiteral("theme")));
        // Moved, not copied: the original path is free again and the damaged bytes are kept
        // unchanged under the new name.
        QVERIFY(!QFile::exists(m_path));
        QCOMPARE(readFile(m_path + ".corrupt"), content);

        // The service stays usable after a damaged file, and the next write creates a fresh one.
        QVERIFY(settings().setValue(QStringLiteral("theme"), QStringLiteral("light")));
        QCOMPARE(dumpJson(OvJson::parse(readFile(m_path).toStdString())), dumpJson(OvJson({{"theme", "light"}})));
    }

    void failedFileWriteChangesNothing()
    {
        settings().init();
        QVERIFY(settings().setValue(QStringLiteral("k"), QStringLiteral("old")));
        SettingRevision* revision = settings().revisionOf(QStringLiteral("k"));

        // Replace the folder by a plain file: the preferences file cannot be written.
        const QString folder = QFileInfo(m_path).absolutePath();
        // The folder has to go first, as a plain file cannot take its name while it exists. With a
        // file as its parent, the preferences path can no longer be created.
        QVERIFY(QDir(folder).removeRecursively());
        writeFile(folder, "not a folder");

        QSignalSpy changed(&settings(), &SettingsService::changed);
        LogCapture log;
        // Covers the four ways to change something: overwrite, add, remove, and remove through the
        // JSON setter. Each must report failure.
        QVERIFY(!settings().setValue(QStringLiteral("k"), QStringLiteral("new")));
        QVERIFY(!settings().setValue(QStringLiteral("added"), true));
        QVERIFY(!settings().remove(QStringLiteral("k")));
        QVERIFY(!settings().setJsonValue(QStringLiteral("k"), std::nullopt));
        QVERIFY(!log.entries(QtCriticalMsg).isEmpty());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(revision->value(), 0);
        // Memory still holds the old value, so a failed save must not leave a change behind that
        // the file never received.
        QCOMPARE(settings().getValue(QStringLiteral("k"), QString()), QStringLiteral("old"));
        QVERIFY(!settings().contains(QStringLiteral("added")));
    }
};

ORVANE_TEST_GUILESS_MAIN(TestSettingsService)
#include "tst_models_settings_service.moc"
