#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The small rules of the peer connection, kept apart from the engine so they
// can be checked on their own.
namespace rtc {

// An ICE connection state name as the engine reports it, normalised: the part
// after the last ".", lower-cased, then mapped by its ending to "completed",
// "disconnected", "connected" or "failed"; anything else passes unchanged.
QString normaliseIceConnectionState(const QString& engineName);

// Whether a microphone is present among the reported device kinds.
bool resolveMediaAvailability(const QStringList& kinds);

// The video part of a capture request for one camera: a map that asks for that
// source, or simply true when no id is given.
QVariant buildVideoConstraints(const QString& deviceId);

// A capture request: {"audio": audio, "video": video}.
QVariantMap buildCaptureConstraints(bool audio, const QVariant& video);

// The list used when no ICE server list was given at all.
QList<QVariantMap> builtInIceServers();

// ICE servers in the form the engine takes. Only stun:, turn: and turns: URLs
// are used; anything else is skipped.
struct IceServerConfig {
    QString stunServer;      // "stun://host:port", empty for none (the engine takes one)
    QStringList turnServers; // "turn://user:pass@host:port" (credentials percent-encoded)
    int skipped = 0;         // URLs that were not used
};
IceServerConfig parseIceServers(const QList<QVariantMap>& servers);
// Whether a URL names an ICE server the peer may use: its scheme is stun, turn or turns.
bool isIceServerUrl(const QString& url);

// The map of a local candidate as the call service sends it, or nothing for a
// candidate without a candidate line (those are not reported).
std::optional<QVariantMap> localCandidateMap(const QString& line, const QString& mid, int mlineIndex);

// One entry of the transceiver debug line: "mid:kind=direction".
QString transceiverEntry(const QString& mid, const QString& kind, const QString& direction);
QString transceiverLine(const QString& word, const QStringList& entries);

} // namespace rtc
