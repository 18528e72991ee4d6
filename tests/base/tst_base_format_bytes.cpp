/*
 * Pins down how byte counts become text, with one data row per boundary. Both modes divide by
 * 1024, and the binary flag changes just the unit's spelling, KB or KiB. Below 1024 the count is
 * printed whole; above that it has one decimal.
 */
#include "base/format_bytes.h"
#include "support/test_registry.h"

#include <QTest>

class TestFormatBytes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void formats_data();
    void formats();
};

void TestFormatBytes::formats_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QString>("expected");

    // A negative size yields a dash in either mode, not a number.
    QTest::newRow("negative") << qint64(-1) << false << QStringLiteral("\u2014");
    QTest::newRow("negative binary") << qint64(-5000) << true << QStringLiteral("\u2014");
    QTest::newRow("zero") << qint64(0) << false << QStringLiteral("0 B");
    QTest::newRow("below 1024") << qint64(1023) << false << QStringLiteral("1023 B");
    QTest::newRow("below 1024 binary") << qint64(1023) << true << QStringLiteral("1023 B");
    QTest::newRow("exactly 1 KB") << qint64(1024) << false << QStringLiteral("1.0 KB");
    QTest::newRow("1.5 KiB") << qint64(1536) << true << QStringLiteral("1.5 KiB");
    // The unit is chosen before rounding: 1048575 / 1024 is 1023.999, which stays in KB and then
    // rounds to 1024.0.
    QTest::newRow("just below 1 MB stays KB") << qint64(1024 * 1024 - 1) << false << QStringLiteral("1024.0 KB");
    QTest::newRow("1 MB") << qint64(1024 * 1024) << false << QStringLiteral("1.0 MB");
    QTest::newRow("2.5 GiB") << qint64(2684354560) << true << QStringLiteral("2.5 GiB");
    QTest::newRow("1 TB") << (qint64(1) << 40) << false << QStringLiteral("1.0 TB");
    QTest::newRow("1 PB") << (qint64(1) << 50) << false << QStringLiteral("1.0 PB");
    // PB is the largest unit, so the number grows instead: 2^60 / 2^50 = 1024.
    QTest::newRow("beyond PB stays PB") << (qint64(1) << 60) << false << QStringLiteral("1024.0 PB");
    // (2^63 - 1) / 2^50 falls just short of 8192 and rounds up to it.
    QTest::newRow("max stays PiB") << std::numeric_limits<qint64>::max() << true << QStringLiteral("8192.0 PiB");
}

void TestFormatBytes::formats()
{
    QFETCH(qint64, bytes);
    QFETCH(bool, binary);
    QFETCH(QString, expected);
    QCOMPARE(formatBytes(bytes, binary), expected);
}

ORVANE_TEST_GUILESS_MAIN(TestFormatBytes)
#include "tst_base_format_bytes.moc"
