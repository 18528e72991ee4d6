#include "features/calls/rtc_media_devices.h"

#include <QtGlobal>

RtcMediaDevices RtcMediaDevices::test(bool microphone, bool camera)
{
    QList<RtcTestSource> sources;
    if (microphone)
        sources.append(
            RtcTestSource{{QStringLiteral("audioinput"), testMicrophoneId(), QStringLiteral("Test tone")}, {}});
    if (camera)
        sources.append(
            RtcTestSource{{QStringLiteral("videoinput"), testCameraId(), QStringLiteral("Test picture")}, {}});
    return testSources(std::move(sources));
}

RtcMediaDevices RtcMediaDevices::systemDefault()
{
    if (qEnvironmentVariableIntValue("ORVANE_RTC_TEST_DEVICES") == 1) return test();
    return system();
}

QString RtcMediaDevices::testMicrophoneId()
{
    return QStringLiteral("test-microphone");
}

QString RtcMediaDevices::testCameraId()
{
    return QStringLiteral("test-camera");
}
