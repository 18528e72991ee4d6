#include "chat/typing_tracker.h"

#include "models/lenient_readers.h"

#include <QTimeZone>

namespace {

const QString kTypingStart = QStringLiteral("typing.start");
const QString kTypingStop = QStringLiteral("typing.stop");

} // namespace

bool TypingTracker::onEvent(const ChatWsEvent& event, const QString& roomId, std::optional<qint64> selfUid,
                            const QDateTime& now)
{
    const bool start = event.type == kTypingStart;
    if (!start && event.type != kTypingStop) return false;
    const OvJson& data = event.data;
    if (!data.is_object()) return false;

    // The room id may come as text or as a number.
    const auto room = data.find("room_id");
    if (room == data.end()) return false;
    QString eventRoom;
    if (room->is_string())
        eventRoom = QString::fromStdString(room->get<std::string>());
    else if (room->is_number_integer())
        eventRoom = QString::number(room->get<qint64>());
    else
        return false;
    if (eventRoom != roomId) return false;

    const auto uidValue = data.find("uid");
    if (uidValue == data.end() || !uidValue->is_number()) return false;
    const std::optional<qint64> uidWhole = LenientReaders::truncatedToInt(uidValue->get<double>());
    if (!uidWhole) return false;
    const qint64 uid = *uidWhole;
    if (selfUid && uid == *selfUid) return false;

    QString scope = QStringLiteral("typing");
    if (const auto it = data.find("scope"); it != data.end() && !it->is_null()) {
        if (!it->is_string()) return false;
        scope = QString::fromStdString(it->get<std::string>());
    }
    QDateTime eventTime = now;
    if (const auto it = data.find("ts"); it != data.end() && !it->is_null()) {
        if (!it->is_number()) return false;
        const std::optional<qint64> ms = LenientReaders::truncatedToInt(it->get<double>());
        if (!ms) return false;
        eventTime = QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
    }
    std::optional<double> progress;
    if (const auto it = data.find("progress"); it != data.end() && !it->is_null()) {
        if (!it->is_number()) return false;
        progress = it->get<double>();
    }

    const QString key = QString::number(uid) + QLatin1Char(':') + scope;
    const qsizetype index = indexOf(key);
    if (!start) {
        if (index < 0) return false;
        m_entries.removeAt(index);
        return true;
    }
    // An older packet does not replace a newer one.
    if (index >= 0 && eventTime < m_entries.at(index).eventTime) return false;
    TypingStatus status(uid, scope, now, eventTime, progress);
    if (index >= 0)
        m_entries[index] = std::move(status);
    else
        m_entries.append(std::move(status));
    return true;
}

bool TypingTracker::sweep(const QDateTime& now)
{
    if (m_entries.isEmpty()) return false;
    const QDateTime limit = now.addMSecs(-kExpiry.count());
    return m_entries.removeIf([&](const TypingStatus& status) { return status.receivedAt < limit; }) > 0;
}

bool TypingTracker::clear()
{
    if (m_entries.isEmpty()) return false;
    m_entries.clear();
    return true;
}

bool TypingTracker::remove(qint64 uid, const QString& scope)
{
    const qsizetype index = indexOf(QString::number(uid) + QLatin1Char(':') + scope);
    if (index < 0) return false;
    m_entries.removeAt(index);
    return true;
}

QList<TypingStatus> TypingTracker::statuses(const QString& scope) const
{
    QList<TypingStatus> result;
    for (const TypingStatus& status : m_entries) {
        if (status.scope == scope) result.append(status);
    }
    return result;
}

qsizetype TypingTracker::indexOf(const QString& key) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).compositeKey() == key) return i;
    }
    return -1;
}
