#pragma once

#include <QObject>

// The machine's network connectivity as the real-time connection follows it:
// a check now and a signal on every change. platform() reads the operating
// system through QNetworkInformation; tests install their own source.
class ChatWsConnectivity : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // True when any connection kind other than "none" is reported, and true as
    // well when the check itself cannot be made.
    virtual bool hasNetworkConnectivity() = 0;

    static ChatWsConnectivity& platform();

Q_SIGNALS:
    // online: some connection kind other than "none" is reported.
    void connectivityChanged(bool online);
};
