#pragma once

#include "models/message_media.h"

#include <QByteArray>

#include <optional>

// One page of the image viewer: the image's media and, optionally, its bytes
// held in memory (taken before the media's own bytes). A room's gallery is a
// list of them.
struct LightboxImageItem {
    MessageMedia media;
    std::optional<QByteArray> bytes;
};
