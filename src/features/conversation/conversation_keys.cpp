/*
 * Derives the identifiers that conversations use: row keys for messages, room ids from routes and
 * new client message ids. The append check compares messages by their stable key, so a message
 * that gains a server id while keeping its client id still counts as the same one.
 */
#include "features/conversation/conversation_keys.h"

#include <QRegularExpression>

#include <chrono>

namespace ConversationKeys {

QString chatMessageStableKey(const ChatMessage& message)
{
    if (message.clientMid && !message.clientMid->isEmpty()) return *message.clientMid;
    if (message.mid) return QString::number(*message.mid);
    return message.id;
}

QSet<QString> newlyAppendedMessageKeys(const QList<ChatMessage>& previous, const QList<ChatMessage>& next)
{
    const qsizetype appended = next.size() - previous.size();
    if (appended <= 0 || previous.isEmpty() || appended > kMaxNewlyAppendedMessages) return {};
    // Each old position must keep its key: a,b to a,b,c gives c, while a,b to z,a,b gives nothing.
    for (qsizetype i = 0; i < previous.size(); ++i) {
        if (&previous[i] == &next[i]) continue;
        if (chatMessageStableKey(previous[i]) != chatMessageStableKey(next[i])) return {};
    }
    QSet<QString> keys;
    for (qsizetype i = previous.size(); i < next.size(); ++i)
        keys.insert(chatMessageStableKey(next[i]));
    return keys;
}

std::optional<QString> roomIdFromRouteParam(const QString& param)
{
    static const QRegularExpression pattern(QStringLiteral("^[UG]?[0-9]+$"));
    if (!pattern.match(param).hasMatch()) return std::nullopt;
    // The pattern requires a digit, so param is not empty here. "12" becomes "U12", "G5" stays,
    // and "u5" is refused.
    if (param.front().isDigit()) return QStringLiteral("U") + param;
    return param;
}

QString makeClientMid()
{
    static qint64 last = 0;
    using namespace std::chrono;
    qint64 now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Two calls within one microsecond, or a clock set back, would repeat or lower the value; last
    // + 1 keeps it rising. The static has no lock, so calls belong on one thread.
    if (now <= last) now = last + 1;
    last = now;
    return QStringLiteral("c") + QString::number(now);
}

} // namespace ConversationKeys
