#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>

// A named channel on which native code of the platform can call into the
// program (method name and one argument, answer a value). The Linux build has
// no native side that sends, but handlers register here so the callers are the
// same on every platform.
class PlatformMethodChannel
{
public:
    using Handler = std::function<QVariant(const QString& method, const QVariant& argument)>;

    explicit PlatformMethodChannel(QString name) : m_name(std::move(name)) {}
    QString name() const { return m_name; }

    // Installs (replaces) the channel's handler; an empty one removes it.
    void setMethodCallHandler(Handler handler) const;
    // Delivers a call as the native side would; a null value when no handler is set.
    QVariant invoke(const QString& method, const QVariant& argument = {}) const;
    bool hasHandler() const;

private:
    QString m_name;
};
