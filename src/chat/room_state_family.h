#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

// Names one holder: its family and its room id. Two keys are equal when both
// are; the hash combines both.
struct RoomStateKey {
    QString family;
    QString roomId;

    bool operator==(const RoomStateKey&) const = default;
};

inline size_t qHash(const RoomStateKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.family, key.roomId);
}

// A family of per-room state holders: at most one live holder per room id,
// made when a screen first watches the room and destroyed as soon as the last
// watcher lets go of its handle (the holder's destructor unregisters what it
// registered). Two watches of the same room get the same holder while one of
// them is held.
template <typename Holder>
class RoomStateFamily
{
public:
    using Factory = std::function<std::shared_ptr<Holder>(const QString& roomId)>;

    RoomStateFamily(QString debugName, Factory factory) : m_name(std::move(debugName)), m_factory(std::move(factory)) {}

    const QString& debugName() const { return m_name; }
    RoomStateKey keyFor(const QString& roomId) const { return {m_name, roomId}; }

    // The room's live holder, or a new one.
    std::shared_ptr<Holder> watch(const QString& roomId)
    {
        if (std::shared_ptr<Holder> live = m_holders.value(roomId).lock()) return live;
        std::shared_ptr<Holder> made = m_factory(roomId);
        m_holders.insert(roomId, made);
        return made;
    }

    // Whether a screen still watches the room.
    bool isAlive(const QString& roomId) const { return !m_holders.value(roomId).expired(); }

private:
    QString m_name;
    Factory m_factory;
    QHash<QString, std::weak_ptr<Holder>> m_holders;
};
