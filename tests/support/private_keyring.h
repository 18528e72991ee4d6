#pragma once

#include "support/private_dbus.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

namespace ovtest {

// A real Secret Service for tests: gnome-keyring on a D-Bus bus of the test's
// own, its keyring in a temporary folder, unlocked with a throw-away password.
// start() points this process's session bus at it (DBUS_SESSION_BUS_ADDRESS),
// so it must run before anything in the process opens the session bus.
class PrivateKeyring
{
public:
    PrivateKeyring() = default;
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;
    ~PrivateKeyring() { stop(); }

    // Why the keyring cannot run here (a binary is missing), or empty.
    static QString missingTools()
    {
        for (const char* tool : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QStringLiteral("%1 is not installed (Debian: dbus, gnome-keyring)").arg(QLatin1String(tool));
        }
        return {};
    }

    // Starts the bus and the keyring; false with error() set when it failed.
    bool start()
    {
        if (!m_dir.isValid()) return fail(QStringLiteral("no temporary folder"));
        if (!m_bus.start()) return fail(QStringLiteral("dbus-daemon did not start"));
        const QString runtime = m_dir.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!m_daemon.waitForStarted(5000)) return fail(QStringLiteral("gnome-keyring-daemon did not start"));
        // The password goes to its standard input; no event loop runs here, so
        // the write is flushed by hand before the channel closes.
        m_daemon.write("throw-away-test-keyring");
        m_daemon.waitForBytesWritten(3000);
        m_daemon.closeWriteChannel();
        for (int i = 0; i < 100; ++i) {
            if (hasSecretService()) {
                qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
                return true;
            }
            if (m_daemon.state() == QProcess::NotRunning) break;
            QThread::msleep(50);
        }
        return fail(QStringLiteral("the keyring never took its bus name: ") + QString::fromUtf8(m_daemon.readAll()));
    }

    void stop()
    {
        stopKeyring();
        m_bus.stop();
    }
    // Ends the keyring alone: the bus stays, with no secret service on it.
    void stopKeyring()
    {
        if (m_daemon.state() == QProcess::NotRunning) return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) m_daemon.kill();
        m_daemon.waitForFinished(1000);
    }

    QString error() const { return m_error; }
    QString busAddress() const { return m_bus.address(); }

private:
    bool fail(const QString& why)
    {
        m_error = why;
        stop();
        return false;
    }

    bool hasSecretService()
    {
        QProcess ask;
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--bus=") + m_bus.address(), QStringLiteral("--print-reply"),
                   QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                   QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                   QStringLiteral("string:org.freedesktop.secrets")});
        if (!ask.waitForFinished(3000)) return false;
        return ask.readAllStandardOutput().contains("boolean true");
    }

    QTemporaryDir m_dir;
    PrivateDBus m_bus;
    QProcess m_daemon;
    QString m_error;
};

} // namespace ovtest
