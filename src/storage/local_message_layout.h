#pragma once

#include <QString>
#include <QtGlobal>

// The signed-in server and user whose messages the store reads and writes.
struct LocalMessageScope {
    QString serverKey; // the normalised base address
    qint64 uid = 0;

    bool operator==(const LocalMessageScope&) const = default;
};

// What the message store and the steps that open and fill its files agree on
// about a file's layout (LocalMessageStore names each of these too).
namespace LocalMessageLayout {

// The newest file layout this program knows; a newer file is not opened.
inline constexpr int kSchemaVersion = 10;
// Search rows are numbered in time order: rowid = (milliseconds << kSearchTieBits)
// + a slot that orders the rows of one millisecond; times are clamped to 0..kSearchMaxTime.
inline constexpr int kSearchTieBits = 20;
inline constexpr qint64 kSearchTieSpan = qint64(1) << kSearchTieBits;
inline constexpr qint64 kSearchMaxTime = (qint64(1) << (63 - kSearchTieBits)) - 1;
// The server id inside a stored payload as SQL (null for a payload that does not decode).
inline constexpr const char* kPayloadMid = "json_extract(CASE WHEN json_valid(payload) THEN payload END, '$.mid')";
// The server id of the message a stored reply quotes, and the condition that keeps
// the index on it to replies.
inline constexpr const char* kPayloadQuoteMid =
    "json_extract(CASE WHEN json_valid(payload) THEN payload END, '$.quotePreview.mid')";
inline constexpr const char* kPayloadHasQuote = "instr(payload, '\"quotePreview\"') > 0";

} // namespace LocalMessageLayout
