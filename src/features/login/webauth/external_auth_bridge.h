/*
 * Passes calls from page script on to two callbacks fixed at construction. Each callback may be
 * empty, and its call then does nothing.
 */
#pragma once

#include <QObject>

#include <functional>

// The object the sign-in page reaches through the web channel.
class ExternalAuthBridge : public QObject
{
    Q_OBJECT
public:
    explicit ExternalAuthBridge(std::function<void(const QString&)> onDone,
                                std::function<void(const QString&)> onCaptchaDone = {}, QObject* parent = nullptr)
        : QObject(parent), m_onDone(std::move(onDone)), m_onCaptchaDone(std::move(onCaptchaDone))
    {}

public Q_SLOTS:
    // kBridgeScript picks the slot by its name as a string, so renaming done or captchaDone here
    // breaks the script without a build error.
    void done(const QString& payload)
    {
        if (m_onDone) m_onDone(payload);
    }
    void captchaDone(const QString& arguments)
    {
        if (m_onCaptchaDone) m_onCaptchaDone(arguments);
    }

private:
    std::function<void(const QString&)> m_onDone;
    std::function<void(const QString&)> m_onCaptchaDone;
};
