#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Puts a notification's avatar into a local file for the desktop notification
// to show; the path, or nullopt when there is none (no http(s) address, an
// untrusted host, a failed or oversized download). Never throws.
//
// The files live in the program's own cache folder (readable by the user
// only), one per avatar address, written atomically.
QCoro::Task<std::optional<QString>> cacheNotificationAvatarAttachment(std::optional<QString> avatarUrl);

// The folder the avatar files are kept in.
QString notificationAvatarFolder();

constexpr qint64 kNotificationAvatarMaxBytes = 2 * 1024 * 1024;
