#pragma once

#include "models/user_profile.h"

#include <QIcon>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// What rich text in messages needs from the screens above it: the link opener
// with its trust checks, the router, the image viewer and the program's
// dialogs and transient messages. The program registers its host with
// setCurrent(); the implementations here are what answers without one: the
// router and the image viewer live above this folder, so without a host their
// calls report the missing seam (see reportSeamDefault) and do nothing; the
// others do the least harmful thing (a plain dialog or label).
class RichTextHost
{
public:
    virtual ~RichTextHost() = default;

    // Opens a link (the program-wide opener with its domain-trust checks).
    virtual void openLink(QWidget* context, const QUrl& uri);
    // Pushes a route such as "/user/42".
    virtual void pushRoute(QWidget* context, const QString& location);
    // Shows the full-screen image viewer for one image.
    virtual void openImagePreview(QWidget* context, const QString& url, const QString& heroTag);
    // Shows an information dialog with the icon (none: the dialog's own); here a plain message box.
    virtual void showInfoDialog(QWidget* context, const QString& title, const QString& message,
                                const QIcon& icon = QIcon());
    // Shows a short message bar; here a small label over the window.
    virtual void showTransientMessage(QWidget* context, const QString& text, bool isError, int milliseconds);
    // The cached profile of a user name (no request), for mention avatars: the
    // conversation model's profile cache.
    virtual std::optional<UserProfile> cachedProfileByUsername(const QString& username);
    // Asks the server for a profile by user name; here through the API client.
    virtual QCoro::Task<std::optional<UserProfile>> fetchProfileByUsername(QString username);

    // The registered host, else the one answering with the implementations above.
    static RichTextHost& current();
    // Registers a host that outlives its registration; nullptr goes back to the fallback.
    static void setCurrent(RichTextHost* host);
};
