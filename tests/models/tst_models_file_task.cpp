/*
 * Checks the FileTask value type: progress and size texts, transfer speed, partial copies,
 * equality with hashing, and the form of generated ids. Most tests start from the task helper,
 * which fills in a fixed upload and leaves only the byte counts to the caller. Creation time is a
 * constant and the speed test passes in its own current time, so elapsed time does not depend on
 * the clock.
 */
#include "models/file_task.h"
#include "support/test_registry.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

const QDateTime kCreated = QDateTime::fromMSecsSinceEpoch(1718000000000, Qt::UTC);

// Passing -1 as total makes a task of unknown size.
FileTask task(qint64 total, qint64 done)
{
    FileTask t;
    t.id = QStringLiteral("upload_1_a");
    t.type = FileTaskType::upload;
    t.status = FileTaskStatus::transferring;
    t.fileName = QStringLiteral("a.bin");
    t.totalBytes = total;
    t.bytesTransferred = done;
    t.createdAt = kCreated;
    return t;
}

} // namespace

class TestFileTask : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void enumOrder();
    void progress_data();
    void progress();
    void speed_data();
    void speed();
    void copyWith();
    void equalityAndHash();
    void generateId();
};

void TestFileTask::enumOrder()
{
    // Pins the numeric values, so reordering the enumerators or inserting one ahead of these fails
    // here.
    QCOMPARE(static_cast<int>(FileTaskStatus::preparing), 0);
    QCOMPARE(static_cast<int>(FileTaskStatus::transferring), 1);
    QCOMPARE(static_cast<int>(FileTaskStatus::completed), 2);
    QCOMPARE(static_cast<int>(FileTaskStatus::failed), 3);
    QCOMPARE(static_cast<int>(FileTaskType::download), 1);
}

void TestFileTask::progress_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<std::optional<double>>("progress");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("size");
    using D = std::optional<double>;
    // Without a known total there is no ratio: progress is unset, the label is an ellipsis and the
    // size a dash.
    QTest::newRow("undetermined") << qint64(-1) << qint64(10) << D() << QStringLiteral("\u2026")
                                  << QStringLiteral("\u2014");
    // A total of zero cannot be divided by, so progress is unset here too, but the size is known
    // and reads "0 B".
    QTest::newRow("empty file") << qint64(0) << qint64(0) << D() << QStringLiteral("\u2026") << "0 B";
    QTest::newRow("start") << qint64(2048) << qint64(0) << D(0.0) << "0%"
                           << "2.0 KB";
    // Units step at 1024, so 1000 stays in bytes while 2048 above becomes 2.0 KB.
    QTest::newRow("42%") << qint64(1000) << qint64(420) << D(0.42) << "42%"
                         << "1000 B";
    // 5 / 1000 is 0.005, or 0.5%, which the label rounds up to 1%.
    QTest::newRow("half rounds up") << qint64(1000) << qint64(5) << D(0.005) << "1%"
                                    << "1000 B";
    // 150 / 100 would be 1.5; both value and label stop at the full mark.
    QTest::newRow("overshoot clamped") << qint64(100) << qint64(150) << D(1.0) << "100%"
                                       << "100 B";
}

void TestFileTask::progress()
{
    QFETCH(qint64, total);
    QFETCH(qint64, done);
    const FileTask t = task(total, done);
    QTEST(t.progress(), "progress");
    QTEST(t.progressLabel(), "label");
    QTEST(t.sizeFormatted(), "size");
}

void TestFileTask::speed_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("text");
    // No time has passed, so there is nothing to divide by; this and a negative span both give
    // zero speed.
    QTest::newRow("same millisecond") << qint64(5000) << qint64(0) << "0 B/s";
    QTest::newRow("clock behind creation") << qint64(5000) << qint64(-10) << "0 B/s";
    QTest::newRow("bytes") << qint64(500) << qint64(1000) << "500 B/s";
    QTest::newRow("1.5 KB/s") << qint64(1536) << qint64(1000) << "1.5 KB/s";
    // 3145728 bytes in 2 seconds is 1572864 per second, and divided by 1048576 that is 1.5.
    QTest::newRow("MB/s") << qint64(3 * 1048576) << qint64(2000) << "1.5 MB/s";
    QTest::newRow("GB/s") << qint64(2147483648) << qint64(1000) << "2.0 GB/s";
}

void TestFileTask::speed()
{
    QFETCH(qint64, done);
    QFETCH(qint64, elapsedMs);
    // The total is unknown on purpose: speed needs only the bytes done and the elapsed time.
    const FileTask t = task(-1, done);
    QTEST(t.speedFormatted(kCreated.addMSecs(elapsedMs)), "text");
}

void TestFileTask::copyWith()
{
    FileTask t = task(100, 0);
    t.clientMid = QStringLiteral("c1");
    t.roomId = QStringLiteral("U3");
    t.errorMessage = QStringLiteral("old");
    const FileTask done = t.copyWith({.bytesTransferred = 100,
                                      .status = FileTaskStatus::completed,
                                      .fileHash = QStringLiteral("h"),
                                      .completedAt = kCreated.addSecs(5)});
    QCOMPARE(done.bytesTransferred, qint64(100));
    QCOMPARE(done.status, FileTaskStatus::completed);
    QCOMPARE(done.fileHash, std::optional<QString>(QStringLiteral("h")));
    QCOMPARE(done.errorMessage, t.errorMessage); // not given: kept
    QCOMPARE(done.clientMid, t.clientMid);
    QCOMPARE(done.roomId, t.roomId);
    QCOMPARE(done.createdAt, t.createdAt);
    QVERIFY(!done.savePath);
}

void TestFileTask::equalityAndHash()
{
    const FileTask a = task(10, 5);
    FileTask b = a;
    QCOMPARE(a, b);
    // Equal tasks must hash alike, or lookups in a QHash or QSet would miss them.
    QCOMPARE(qHash(a), qHash(b));

    b.completedAt = kCreated;
    QVERIFY(a != b); // differ only in completedAt

    FileTask local = a;
    // QDateTime itself calls these two equal, so task equality has to compare the time spec as
    // well as the instant.
    local.createdAt = kCreated.toLocalTime(); // same instant, other time spec
    QVERIFY(a != local);

    FileTask sameInstant = a;
    sameInstant.createdAt = QDateTime::fromMSecsSinceEpoch(kCreated.toMSecsSinceEpoch(), Qt::UTC);
    QCOMPARE(a, sameInstant);
    QCOMPARE(qHash(a), qHash(sameInstant));
}

void TestFileTask::generateId()
{
    // Expected form: the prefix, a decimal number, then lower-case hex digits.
    static const QRegularExpression shape(QStringLiteral("^upload_(\\d+)_([0-9a-f]+)$"));
    QSet<QString> ids;
    for (int i = 0; i < 50; ++i) {
        const QString id = generateFileTaskId(QStringLiteral("upload"));
        const auto match = shape.match(id);
        QVERIFY2(match.hasMatch(), qPrintable(id));
        // The hex part is not padded: a leading zero is allowed only when it is the sole digit.
        QVERIFY(match.captured(2).size() == 1 || !match.captured(2).startsWith(u'0'));
        // The bound is strict, so the largest accepted value is fffffe, and six hex digits always
        // suffice.
        QVERIFY(match.captured(2).toUInt(nullptr, 16) < 16777215u);
        ids.insert(id);
    }
    // Requires only that the ids are not all the same; 50 distinct ones are not demanded.
    QVERIFY(ids.size() > 1);
    QVERIFY(generateFileTaskId(QStringLiteral("download")).startsWith(QLatin1String("download_")));
}

ORVANE_TEST_GUILESS_MAIN(TestFileTask)
#include "tst_models_file_task.moc"
