/*
 * Stands in for a media engine in call tests: its coroutines run to their end without waiting and
 * give a fixed answer, or throw when the test has set the matching flag beforehand. Negotiation
 * and device requests leave a line in log in call order, so a test can compare the whole sequence.
 * Making an offer or an answer also sends out the prepared candidates before the description is
 * handed back.
 */
#pragma once

// A media peer for the call tests that answers at once (or fails when told)
// and records what the call session asked of it. It has no pictures. Header
// only.

#include "features/calls/rtc_peer.h"
#include "features/calls/rtc_video_preview.h"

#include <QStringList>

#include <stdexcept>

class ScriptedRtcPeer final : public RtcPeer
{
public:
    QStringList log;
    int disposals = 0;
    bool failOffer = false;
    bool failAnswer = false;
    bool failRemote = false; // applying the other side's description fails
    QList<RtcCameraDevice> cameras;
    // Own candidates the engine finds while it makes the offer or the answer.
    QStringList candidatesWhileDescribing;

    RtcVideoPreview* localVideo(QWidget*) override { return nullptr; }
    RtcVideoPreview* remoteVideo(QWidget*) override { return nullptr; }
    QCoro::Task<QVariantMap> createOffer() override
    {
        // Logged before the failure check, so a failed offer still shows in log. The exception is
        // kept in the task and reaches the caller at its co_await, not at the call.
        log << QStringLiteral("offer");
        if (failOffer) throw std::runtime_error("offer failed");
        // QCoro tasks start when called, so these signals go out before the caller even holds the
        // task.
        emitCandidates();
        co_return description("offer");
    }
    QCoro::Task<QVariantMap> createAnswer() override
    {
        log << QStringLiteral("answer");
        if (failAnswer) throw std::runtime_error("answer failed");
        emitCandidates();
        co_return description("answer");
    }
    QCoro::Task<> setRemoteDescription(QVariantMap d) override
    {
        // A map made by description("answer") logs "remote:v=0 answer"; one without an sdp logs
        // only "remote:".
        log << QStringLiteral("remote:") + d.value(QStringLiteral("sdp")).toString();
        if (failRemote) throw std::runtime_error("remote description refused");
        co_return;
    }
    QCoro::Task<> addCandidate(QVariantMap c) override
    {
        log << QStringLiteral("candidate:") + c.value(QStringLiteral("candidate")).toString();
        co_return;
    }
    QCoro::Task<> setMicEnabled(bool on) override
    {
        // The bool is formatted as a number: "mic:1" for on, "mic:0" for off.
        log << QStringLiteral("mic:%1").arg(on);
        co_return;
    }
    QCoro::Task<> setCameraEnabled(bool on) override
    {
        log << QStringLiteral("camera:%1").arg(on);
        co_return;
    }
    QCoro::Task<QList<RtcCameraDevice>> listCameras() override { co_return cameras; }
    QCoro::Task<> switchCamera(QString id) override
    {
        log << QStringLiteral("switch:") + id;
        co_return;
    }
    QCoro::Task<> dispose() override
    {
        // Counted outside log, so a repeated disposal shows as 2.
        ++disposals;
        co_return;
    }

    void emitCandidates()
    {
        for (const QString& line : std::as_const(candidatesWhileDescribing))
            Q_EMIT onIceCandidate(QVariantMap{{QStringLiteral("candidate"), line},
                                              {QStringLiteral("sdpMid"), QStringLiteral("0")},
                                              {QStringLiteral("sdpMLineIndex"), 0}});
    }

    static QVariantMap description(const char* type)
    {
        QVariantMap map;
        map.insert(QStringLiteral("sdp"), QString(QStringLiteral("v=0 ") + QLatin1String(type)));
        map.insert(QStringLiteral("sdp_type"), QString::fromLatin1(type));
        return map;
    }
};
