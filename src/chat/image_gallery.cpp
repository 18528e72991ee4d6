/*
 * Turns a room's image messages into the list of pictures a viewer shows, with a lookup from
 * message key to position. The room's image list signals a change, build() passes that list and
 * the loaded message count to _apply(), and _apply() compares a signature of the images with the
 * last one before it builds new items. Listeners hear changed() after the new state is in place,
 * so state() is current in their handlers.
 */
#include "chat/image_gallery.h"

#include "chat/room_image_messages.h"
#include "chat/room_messages.h"
#include "chat/room_state_providers.h"

namespace {

constexpr qint64 kModulus = qint64(1) << 30;

qint64 step(qint64 h, qint64 value)
{
    // h stays below 2^30, so 31 * h fits easily in 64 bits. A negative value can leave a negative
    // remainder: h = 0 and value = -1 give -1, which is folded to 2^30 - 1.
    const qint64 next = (31 * h + value % kModulus) % kModulus;
    return next < 0 ? next + kModulus : next;
}

} // namespace

QString imageGalleryKey(const ChatMessage& message)
{
    if (message.mid) return QStringLiteral("m") + QString::number(*message.mid);
    return QStringLiteral("id:") + message.id;
}

bool ImageGallery::_isImageMessage(const ChatMessage& message)
{
    if (!message.media) return false;
    if (message.type == MessageType::image) return true;
    return message.type == MessageType::file &&
           message.media->mimeType.value_or(QString()).startsWith(QLatin1String("image/"));
}

ImageGallery::Signature ImageGallery::_signatureOf(const QList<ChatMessage>& list)
{
    qint64 h = (qint64(1) << 29) - 1;
    int count = 0;
    for (const ChatMessage& message : list) {
        if (!_isImageMessage(message)) continue;
        h = step(h, qint64(qHash(message.id, 0) % size_t(kModulus)));
        if (message.mid) h = step(h, *message.mid);
        // -1 keeps a picture without inline bytes apart from one whose bytes are empty.
        h = step(h, message.media->bytes ? qint64(message.media->bytes->size()) : -1);
        ++count;
    }
    return {count, h};
}

ImageGallery::ImageGallery(QString roomId)
    : m_roomId(std::move(roomId)), m_roomMessages(roomMessagesProvider().watch(m_roomId)),
      m_imageMessages(imageMessagesProvider().watch(m_roomId))
{
    // The image list is recomputed on every change of the message list, so
    // its signal covers the size limit too.
    connect(m_imageMessages.get(), &RoomImageMessages::changed, this, &ImageGallery::build);
    build();
}

ImageGallery::~ImageGallery() = default;

void ImageGallery::build()
{
    _apply(m_roomMessages->messages().size(), m_imageMessages->messages());
}

void ImageGallery::_apply(qsizetype messageCount, const QList<ChatMessage>& images)
{
    // Exactly kMaxMessages messages still get a gallery; a repeated call above the limit emits
    // nothing.
    if (messageCount > kMaxMessages) {
        if (m_built && m_state.overLimit) return;
        m_signature.reset();
        m_state = ImageGalleryState::overLimitState();
        m_built = true;
        Q_EMIT changed();
        return;
    }
    const Signature signature = _signatureOf(images);
    if (m_built && !m_state.overLimit && m_signature == signature) return;

    ImageGalleryState next;
    for (const ChatMessage& message : images) {
        if (!_isImageMessage(message)) continue;
        next.index.insert(imageGalleryKey(message), int(next.items.size()));
        next.items.append(LightboxImageItem{*message.media, message.media->bytes});
    }
    m_state = next;
    m_signature = signature;
    m_built = true;
    ++m_buildCount;
    Q_EMIT changed();
}

RoomStateFamily<ImageGallery>& imageGalleryProvider()
{
    static RoomStateFamily<ImageGallery> family(QStringLiteral("imageGalleryProvider"), [](const QString& roomId) {
        return std::make_shared<ImageGallery>(roomId);
    });
    return family;
}
