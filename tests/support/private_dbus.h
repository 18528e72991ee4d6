#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace ovtest {

// A D-Bus bus of the test's own (a dbus-daemon child), so tests can run
// services and clients without touching the user's session bus.
class PrivateDBus
{
public:
    PrivateDBus() = default;
    PrivateDBus(const PrivateDBus&) = delete;
    PrivateDBus& operator=(const PrivateDBus&) = delete;
    ~PrivateDBus() { stop(); }

    // Starts the daemon; false when it could not be started.
    bool start()
    {
        // Services the bus starts on demand (a keyring asked for by name) must
        // not reach for the developer's display to show a prompt and wait there.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_daemon.setProcessEnvironment(env);
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                        QStringLiteral("--nopidfile")});
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000)) return false;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }
    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning) return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) m_daemon.kill();
    }
    // The address to connect to (QDBusConnection::connectToBus).
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

} // namespace ovtest
