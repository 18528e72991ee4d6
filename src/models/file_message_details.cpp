/*
 * Merges what is known about a message's file without overwriting details already there.
 * withFileDetails does the work: it fills gaps from a FileAttachment, derives the aspect ratio and
 * may refine a plain file into a picture, video or audio message. keepKnownFileDetails repacks
 * another copy of the message as such an attachment and runs it through the same path, then
 * restores kind and text. The content hash ties the two sides together, and a name equal to that
 * hash counts as no name throughout.
 */
#include "models/file_message_details.h"

namespace {

bool isFileKind(MessageType type)
{
    return type == MessageType::file || type == MessageType::image || type == MessageType::video ||
           type == MessageType::audio;
}

// Types outside the three families, such as "application/pdf" or "text/plain", stay a plain file.
MessageType kindOfMime(const QString& mime)
{
    if (mime.startsWith(QLatin1String("image/"))) return MessageType::image;
    if (mime.startsWith(QLatin1String("video/"))) return MessageType::video;
    if (mime.startsWith(QLatin1String("audio/"))) return MessageType::audio;
    return MessageType::file;
}

// A name that tells the user something: not empty and not the hash a reader
// puts in when the server gave none.
bool isRealName(const std::optional<QString>& name, const std::optional<QString>& hash)
{
    return name && !name->isEmpty() && (!hash || *name != *hash);
}

const QString& fileHashOf(const ChatMessage& message)
{
    // The function returns a reference, so the empty result needs an object that outlives the
    // call. Otherwise the reference points into the message and is valid only as long as that is.
    static const QString none;
    return message.media && message.media->fileHash ? *message.media->fileHash : none;
}

} // namespace

bool lacksFileDetails(const ChatMessage& message)
{
    if (message.isDeleted || !isFileKind(message.type) || fileHashOf(message).isEmpty()) return false;
    // Media is certain to exist here, since fileHashOf gives a non-empty hash only when it does.
    const MessageMedia& media = *message.media;
    return !isRealName(media.fileName, media.fileHash) || !media.fileSize || !media.mimeType;
}

std::optional<ChatMessage> withFileDetails(const ChatMessage& message, const FileAttachment& attachment)
{
    if (message.isDeleted || !isFileKind(message.type) || !message.media) return std::nullopt;
    const QString& hash = fileHashOf(message);
    // An attachment without a hash is taken to describe this file; one with a different hash is
    // refused.
    if (hash.isEmpty() || (!attachment.fileHash.isEmpty() && attachment.fileHash != hash)) return std::nullopt;
    MessageMedia media = *message.media;
    bool changed = false;
    if (!isRealName(media.fileName, media.fileHash) && isRealName(attachment.fileName, hash)) {
        media.fileName = attachment.fileName;
        changed = true;
    }
    // Fills a field only when it is empty and the source has a value, so an existing value stays
    // even where the attachment disagrees. Every real fill is recorded in changed.
    const auto fill = [&changed](auto& field, const auto& value) {
        if (!field && value) {
            field = value;
            changed = true;
        }
    };
    fill(media.fileSize, attachment.fileSize);
    std::optional<QString> mime = attachment.mimeType;
    // With no reported type the attachment's name may still give one, but a hash standing in for a
    // name has nothing to offer.
    if (!mime && isRealName(attachment.fileName, hash)) mime = FileAttachment::lookupMimeType(attachment.fileName);
    fill(media.mimeType, mime);
    fill(media.width, attachment.width);
    fill(media.height, attachment.height);
    fill(media.blurhash, attachment.blurhash);
    if (!media.hasThumb && attachment.hasThumb) {
        media.hasThumb = true;
        changed = true;
    }
    // Comes after the fills so that a size just received counts. Sides below 1 are excluded, which
    // also rules out a division by zero; 1920 by 1080 gives about 1.78.
    if (!media.aspectRatio && media.width && media.height && *media.width >= 1 && *media.height >= 1) {
        media.aspectRatio = static_cast<double>(*media.width) / static_cast<double>(*media.height);
        changed = true;
    }
    ChatMessage::Changes changes;
    // Looks at the merged type, so a plain file that already carried "image/png" is refined even
    // if the attachment added nothing. Other kinds are left alone.
    if (message.type == MessageType::file && media.mimeType) {
        const MessageType kind = kindOfMime(*media.mimeType);
        if (kind != MessageType::file) {
            changes.type = kind;
            changed = true;
        }
    }
    if (!changed) return std::nullopt;
    changes.media = media;
    return message.copyWith(changes);
}

ChatMessage keepKnownFileDetails(const ChatMessage& incoming, const ChatMessage& known)
{
    if (incoming.isDeleted || known.isDeleted || !isFileKind(known.type)) return incoming;
    const QString& hash = fileHashOf(incoming);
    // Equal, non-empty hashes also prove that known has media, which the next line dereferences.
    if (hash.isEmpty() || hash != fileHashOf(known)) return incoming;
    const MessageMedia& knownMedia = *known.media;
    FileAttachment attachment;
    attachment.fileHash = hash;
    // Left empty when the known name is only the hash, so withFileDetails will not take it for a
    // real name.
    if (isRealName(knownMedia.fileName, knownMedia.fileHash)) attachment.fileName = *knownMedia.fileName;
    attachment.fileSize = knownMedia.fileSize;
    attachment.mimeType = knownMedia.mimeType;
    attachment.width = knownMedia.width;
    attachment.height = knownMedia.height;
    attachment.blurhash = knownMedia.blurhash;
    attachment.hasThumb = knownMedia.hasThumb;
    ChatMessage result = withFileDetails(incoming, attachment).value_or(incoming);
    // A kind the known copy had without a MIME type (a picture picked by its
    // content) is kept too, and with it the text the sender's copy carries.
    if (result.type == MessageType::file && known.type != MessageType::file) {
        ChatMessage::Changes changes;
        changes.type = known.type;
        result = result.copyWith(changes);
    }
    // Must follow the kind correction above. Only the bare marker is replaced: an incoming
    // "[FILE]" becomes the known "[IMAGE]" once both copies are pictures, while any other text
    // stays.
    if (result.type == known.type && result.text == QLatin1String("[FILE]") && !known.text.isEmpty()) {
        ChatMessage::Changes changes;
        changes.text = known.text;
        result = result.copyWith(changes);
    }
    return result;
}

QString fileKindText(MessageType type, const QString& fileName)
{
    switch (type) {
    case MessageType::image:
        return QStringLiteral("[IMAGE]");
    case MessageType::video:
        return QStringLiteral("[VIDEO]");
    case MessageType::audio:
        return QStringLiteral("[AUDIO]");
    case MessageType::file:
        return fileName.isEmpty() ? QStringLiteral("[FILE]") : QStringLiteral("[FILE] ") + fileName;
    default:
        return fileName;
    }
}

QString messagePreviewText(const ChatMessage& message)
{
    if (message.isDeleted || !message.media || !isFileKind(message.type)) return message.text;
    const MessageMedia& media = *message.media;
    // A name that merely repeats the hash is passed as empty, so the preview reads "[FILE]" rather
    // than showing the hash.
    return fileKindText(message.type, isRealName(media.fileName, media.fileHash) ? *media.fileName : QString());
}
