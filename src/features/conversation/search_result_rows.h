#pragma once

#include "models/chat_room.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <optional>

class AnimatedProgressBar;
class AppLocalizations;
class OVSearchField;
class QHBoxLayout;
class QLabel;
class QListWidget;

// The rows of the search screens (a user, a public group and a message hit)
// and the pieces the search pages share around them. Each row is a plain
// widget for a list's item; clicks reach the list.
namespace SearchResultRows {

constexpr int kAvatarSize = 48;

// "/avatar/get_avatar/<kind>/<id>" under the base address; none without one.
std::optional<QString> avatarAddress(const std::optional<QString>& baseUrl, const QString& kind, qint64 id);
// How a group is joined: directly, after review or by invitation only.
QString groupJoinLabel(const GroupSearchEntry& entry, const AppLocalizations& l10n);

QWidget* userRow(const UserSearchEntry& user, const std::optional<QString>& avatarUrl, QWidget* parent);
QWidget* groupRow(const GroupSearchEntry& group, const std::optional<QString>& avatarUrl, QWidget* parent);
// A chat symbol in a circle, the conversation's title with the message's time
// at its end (none when time is invalid) and the message text on at most two lines.
QWidget* messageRow(const QString& title, const QString& text, QWidget* parent, const QDateTime& time = {});
// A conversation's name as the conversation list shows it (the user's alias, the
// group's or the peer's name), from the listed room, else the cached profile;
// the room id when neither is known.
QString conversationTitle(const QString& roomId);

// A list of result rows: no frame, scrolled by pixels, no selection, rows parted by a thin line.
QListWidget* resultList(const QString& objectName, QWidget* parent);
// The row under the title that holds the search field and, after it, trailing when given.
QHBoxLayout* fieldRow(OVSearchField* field, QWidget* trailing = nullptr);
// A strip of fixed height with a running bar in it, hidden until bar is shown:
// the strip keeps its height, so the page does not jump.
QWidget* progressSlot(int height, const QString& barName, AnimatedProgressBar*& bar, QWidget* parent);

} // namespace SearchResultRows
