// The desktop's colour-scheme preference: the portal's values, and a real
// settings portal of our own on a private D-Bus bus.
#include "platform/desktop_color_scheme.h"
#include "support/private_dbus.h"
#include "support/test_registry.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QTest>
#include <QThread>

// Makes the optional usable inside a QVariant, which addColumn and QFETCH need for the "dark"
// column.
Q_DECLARE_METATYPE(std::optional<bool>)

// A settings portal answering "color-scheme" with a set value.
class FakeSettingsPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Atomic because the test thread sets it while the portal's thread reads it in Read().
    std::atomic<uint> scheme{0};

public Q_SLOTS:
    // Exported over D-Bus under this exact name, in the interface given by Q_CLASSINFO above.
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        // A wrong key is answered with a text instead of a number, so asking for it cannot pass as
        // a preference.
        if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        // The portal wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme.load()))));
    }
};

class TestDesktopColorScheme : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void portalValues_data();
    void portalValues();
    void readsThePortalOnTheBus();
};

void TestDesktopColorScheme::portalValues_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<std::optional<bool>>("dark");
    // Wraps a value in one D-Bus variant. Applied twice, it gives the nesting that Read() sends.
    const auto wrapped = [](const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); };
    QTest::newRow("prefer dark") << QVariant(1u) << std::optional(true);
    QTest::newRow("prefer light") << QVariant(2u) << std::optional(false);
    // No preference and unknown numbers give no answer, which differs from false, the answer for
    // light.
    QTest::newRow("no preference") << QVariant(0u) << std::optional<bool>();
    QTest::newRow("unknown value") << QVariant(7u) << std::optional<bool>();
    QTest::newRow("wrapped twice") << wrapped(wrapped(QVariant(1u))) << std::optional(true);
    QTest::newRow("signed") << QVariant(2) << std::optional(false);
    // A text is not converted, even when it looks like a number.
    QTest::newRow("text") << QVariant(QStringLiteral("1")) << std::optional<bool>();
    QTest::newRow("nothing") << QVariant() << std::optional<bool>();
}

void TestDesktopColorScheme::portalValues()
{
    QFETCH(QVariant, value);
    QFETCH(std::optional<bool>, dark);
    QCOMPARE(DesktopColorScheme::fromPortalValue(value), dark);
}

void TestDesktopColorScheme::readsThePortalOnTheBus()
{
    ovtest::PrivateDBus bus;
    QVERIFY(bus.start());
    const QString address = bus.address();
    // Client and portal get separate named connections, so the request really travels over the
    // bus.
    QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("scheme-client"));
    QVERIFY(client.isConnected());

    // No portal on the bus: no answer.
    QCOMPARE(DesktopColorScheme::prefersDark(client), std::nullopt);

    // The portal answers from its own thread, as a separate program would.
    QThread thread;
    thread.start();
    // Created without a parent, because moveToThread() refuses an object that has one.
    auto* portal = new FakeSettingsPortal();
    portal->moveToThread(&thread);
    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("scheme-portal"));
    // The object is registered before the service name, so whoever sees the name also finds the
    // object.
    QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    // The value changes between the calls, so each call must ask the portal again and not reuse an
    // earlier answer.
    portal->scheme = 1;
    QCOMPARE(DesktopColorScheme::prefersDark(client, 5000), std::optional(true));
    portal->scheme = 2;
    QCOMPARE(DesktopColorScheme::prefersDark(client, 5000), std::optional(false));
    portal->scheme = 0;
    QCOMPARE(DesktopColorScheme::prefersDark(client, 5000), std::nullopt);

    service.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("scheme-portal"));
    QDBusConnection::disconnectFromBus(QStringLiteral("scheme-client"));
    // The portal lives in the other thread, so its deletion is requested there and not done with
    // delete from here.
    QMetaObject::invokeMethod(portal, &QObject::deleteLater);
    thread.quit();
    // The local QThread must have finished before it goes out of scope, since destroying a running
    // one aborts the program.
    thread.wait();
}

ORVANE_TEST_GUILESS_MAIN(TestDesktopColorScheme)
#include "tst_platform_desktop_color_scheme.moc"
