#pragma once

#include <QObject>

#include <functional>

// The object the sign-in page reaches through the web channel.
class ExternalAuthBridge : public QObject
{
    Q_OBJECT
public:
    explicit ExternalAuthBridge(std::function<void(const QString&)> onDone, QObject* parent = nullptr)
        : QObject(parent), m_onDone(std::move(onDone))
    {}

public Q_SLOTS:
    void done(const QString& payload)
    {
        if (m_onDone) m_onDone(payload);
    }

private:
    std::function<void(const QString&)> m_onDone;
};
