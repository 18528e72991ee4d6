#pragma once

#include "models/chat_message.h"
#include "models/lightbox_image_item.h"
#include "models/message_media.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class RoomMessages;
class RoomImageMessages;

// The pictures of a room in message order, with each one's position by gallery key.
struct ImageGalleryState {
    QList<LightboxImageItem> items;
    QHash<QString, int> index; // imageGalleryKey -> position in items
    bool overLimit = false;

    // A room with too many loaded messages has no gallery.
    static ImageGalleryState overLimitState() { return ImageGalleryState{{}, {}, true}; }
};

// "m" + the server id when the message has one, else "id:" + its local id.
QString imageGalleryKey(const ChatMessage& message);

// The image gallery of one room for the full-screen viewer. Rebuilt only when
// the room's image messages change in a way the viewer could notice (set,
// order, ids, inline sizes); none at all while the room has more than
// kMaxMessages loaded messages.
class ImageGallery : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxMessages = 3000;

    // Cheap change detector over the image messages of a list.
    struct Signature {
        int count = 0;
        qint64 hash = 0;
        bool operator==(const Signature&) const = default;
    };

    explicit ImageGallery(QString roomId);
    ~ImageGallery() override;

    const ImageGalleryState& state() const { return m_state; }
    // How many times the items were built (not reused).
    int buildCount() const { return m_buildCount; }

    static bool _isImageMessage(const ChatMessage& message);
    static Signature _signatureOf(const QList<ChatMessage>& list);
    // One build from the room's loaded message count and its image messages.
    void _apply(qsizetype messageCount, const QList<ChatMessage>& images);

Q_SIGNALS:
    void changed();

private:
    void build();

    QString m_roomId;
    std::shared_ptr<RoomMessages> m_roomMessages;
    std::shared_ptr<RoomImageMessages> m_imageMessages;
    std::optional<Signature> m_signature;
    ImageGalleryState m_state;
    bool m_built = false;
    int m_buildCount = 0;
};
