#pragma once

#include <QImage>
#include <QString>

// What the media pipeline hands to its peer, always on the interface thread.
class RtcGstEvents
{
public:
    virtual ~RtcGstEvents() = default;
    virtual void rtcLocalCandidate(uint mlineIndex, const QString& line) = 0;
    virtual void rtcIceState(const QString& engineName) = 0;
    virtual void rtcRemoteTrack() = 0;
    virtual void rtcEngineMessage(bool error, const QString& text) = 0;
    // The latest picture of the local (0) or the remote (1) video.
    virtual void rtcFrame(int slot, const QImage& frame) = 0;
    // The loudness of the other side's sound, in dB (the loudest channel's RMS).
    virtual void rtcRemoteAudioLevel(double decibels) = 0;
};
