#pragma once

#include "models/user_profile.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

// What rich text needs from the screens above it: the link opener with its
// trust checks, the router, the image viewer and the program's dialogs and
// transient messages. The shell installs the real ones; the defaults below
// do the least harmful thing (nothing, or a plain dialog).
struct MarkdownHooks {
    // Opens a link (the program-wide opener with its domain-trust checks).
    std::function<void(QWidget* context, const QUrl& uri)> openLink;
    // Pushes a route such as "/user/42".
    std::function<void(QWidget* context, const QString& location)> pushRoute;
    // Shows the full-screen image viewer for one image.
    std::function<void(QWidget* context, const QString& url, const QString& heroTag)> openImagePreview;
    // Shows an information dialog; the default is a plain message box.
    std::function<void(QWidget* context, const QString& title, const QString& message)> showInfoDialog;
    // Shows a short message bar; the default is a small label over the window.
    std::function<void(QWidget* context, const QString& text, bool isError, int milliseconds)> showTransientMessage;
    // The cached profile of a user name (no request), for mention avatars.
    std::function<std::optional<UserProfile>(const QString& username)> cachedProfileByUsername;
    // Asks the server for a profile by user name; the default uses the API client.
    std::function<QCoro::Task<std::optional<UserProfile>>(QString username)> fetchProfileByUsername;

    static MarkdownHooks& instance();
    // Puts every hook back to its default.
    static void resetToDefaults();
};
