#pragma once

#include "models/chat_message.h"
#include "models/file_attachment.h"

#include <QString>

#include <optional>

// What a file message knows of its file (name, size, kind, picture size) and
// how copies of the same message that know more or less are put together. A
// copy that knows less never takes a detail away: a picture stays a picture.

// A live file message whose name, size or type is still unknown (it came with
// the bare hash): what the file-info address can tell.
bool lacksFileDetails(const ChatMessage& message);

// The message with the attachment's details filled in where it has none, its
// kind following the MIME type when it was a plain file; nothing when the
// attachment adds nothing (or names another file).
std::optional<ChatMessage> withFileDetails(const ChatMessage& message, const FileAttachment& attachment);

// incoming, with what known (another copy of the same message, same file) knew
// of the file and incoming does not.
ChatMessage keepKnownFileDetails(const ChatMessage& incoming, const ChatMessage& known);

// The text that stands for a file of this kind: "[IMAGE]", "[VIDEO]",
// "[AUDIO]", and "[FILE] " and the name for a plain file ("[FILE]" alone when
// the name is empty); for any other kind the name as it is.
QString fileKindText(MessageType type, const QString& fileName);

// The one line that stands for a message in the conversation list and in a
// banner: "[IMAGE]", "[VIDEO]", "[AUDIO]", "[FILE] " and the name for files;
// the text for every other message.
QString messagePreviewText(const ChatMessage& message);
