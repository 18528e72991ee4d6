#pragma once

#include <QString>

#include <functional>
#include <optional>

// What the opener of the post composer hands it, fixed for the life of the page.
struct ForumComposeOptions {
    std::optional<QString> initialContent;
    bool isReply = false;
    std::optional<QString> postId; // needed in reply mode
    // The whole content after every change (the post page mirrors it).
    std::function<void(const QString&)> onContentChanged;
};
