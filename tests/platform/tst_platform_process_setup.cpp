// The runner's process helpers and the exclusive file lock of the platform layer.
#include "platform/exclusive_file_lock.h"
#include "platform/process_setup.h"
#include "support/test_registry.h"

#include <QTemporaryDir>
#include <QTest>

// Checks how raw process arguments become Qt strings and how a lock file shuts out a second
// holder. The argument tests pass hand-built argv arrays and single byte strings to the UTF-8
// conversion, and expect malformed input to come back as an empty string. The lock test works in a
// temporary folder and passes one lock from a first object to a second.
class TestProcessSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void argumentsWithoutProgramPath()
    {
        const char* argv[] = {"/usr/bin/orvane_client", "--plain", "caf\xc3\xa9 d\xc3\xa9j\xc3\xa0", nullptr};
        const QStringList arguments = ProcessSetup::commandLineArgumentsUtf8(3, argv);
        QCOMPARE(arguments, (QStringList{QStringLiteral("--plain"), QStringLiteral("café déjà")}));
        // A count of 1 covers just the program path, which is dropped, so the list is empty even
        // though argv holds more entries.
        QCOMPARE(ProcessSetup::commandLineArgumentsUtf8(1, argv), QStringList());
    }

    void strictUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("abc") << QStringLiteral("abc");
        QTest::newRow("four-byte") << QByteArray("\xf0\x9f\x98\x80") << QStringLiteral("😀");
        QTest::newRow("empty") << QByteArray("") << QString();
        QTest::newRow("lone continuation byte") << QByteArray("a\x80z") << QString();
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << QString();
        QTest::newRow("truncated sequence") << QByteArray("\xc3") << QString();
    }
    void strictUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(ProcessSetup::utf8Argument(bytes.constData()), text);
    }

    void malformedArgumentKeepsItsPlace()
    {
        // The byte 0xff can never occur in UTF-8. If the bad argument were dropped instead of left
        // empty, "three" would move from index 2 to index 1.
        const char* argv[] = {"prog", "one", "\xff", "three", nullptr};
        QCOMPARE(ProcessSetup::commandLineArgumentsUtf8(4, argv),
                 (QStringList{QStringLiteral("one"), QString(), QStringLiteral("three")}));
    }

    void exclusiveLockWithoutWaiting()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("registry.lock"));
        ExclusiveFileLock first;
        QVERIFY(first.tryLock(path));
        ExclusiveFileLock second; // another open of the same file, same process
        // Both objects live in one process, so the lock must belong to the open file; a lock held
        // per process would let the second one through.
        QVERIFY(!second.tryLock(path));
        QVERIFY(second.errorString().contains(QStringLiteral("locked")));
        first.unlock();
        QVERIFY(second.tryLock(path));

        // The parent folders do not exist and are not created on the way: the attempt fails and
        // leaves the object unlocked.
        ExclusiveFileLock nowhere;
        QVERIFY(!nowhere.tryLock(dir.filePath(QStringLiteral("missing/folder/x.lock"))));
        QVERIFY(!nowhere.isLocked());
    }
};

ORVANE_TEST_GUILESS_MAIN(TestProcessSetup)
#include "tst_platform_process_setup.moc"
