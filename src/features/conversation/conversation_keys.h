#pragma once

#include "models/chat_message.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// Identity helpers of the conversation screens.
namespace ConversationKeys {

// A message's row identity across its optimistic and acknowledged forms: the
// client message id, else the server id as decimal text, else the local id.
QString chatMessageStableKey(const ChatMessage& message);

// More messages appended at once than this count as a bulk load, not as new arrivals.
constexpr int kMaxNewlyAppendedMessages = 10;

// Stable keys of at most kMaxNewlyAppendedMessages messages appended behind an
// unchanged beginning; empty for a first load, a bulk load or any change that
// is not a pure append.
QSet<QString> newlyAppendedMessageKeys(const QList<ChatMessage>& previous, const QList<ChatMessage>& next);

// The room id a route parameter names: "U<n>" or "G<n>" as given, a bare number
// n as "U<n>". Anything else is refused (routes also come from links).
std::optional<QString> roomIdFromRouteParam(const QString& param);

// A client message id: "c" followed by microseconds since the epoch, strictly
// increasing within the process.
QString makeClientMid();

} // namespace ConversationKeys
