#pragma once

// The endpoint families of the test server, one file each (routes_<family>.cpp).
// Each registers its handlers on a server and keeps its own state through
// TestServer::state<T>(), so families never edit each other's files.
#include "base/ov_json.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace ovtest {

class TestServer;

void registerAccountRoutes(TestServer& server);      // sign-in, tokens, registration, sessions
void registerMessageRoutes(TestServer& server);      // messages and conversations
void registerGroupRoutes(TestServer& server);        // groups
void registerUserRoutes(TestServer& server);         // users, friends, profiles
void registerFileRoutes(TestServer& server);         // uploads, downloads, file info, stickers' files
void registerNotificationRoutes(TestServer& server); // notifications and announcements
void registerForumRoutes(TestServer& server);        // forums
void registerStickerRoutes(TestServer& server);      // sticker packs
void registerTicketRoutes(TestServer& server);       // tickets and punishments
void registerAdminRoutes(TestServer& server);        // administration and storage

// A "message.read" packet of the socket ({"room_id", "last_mid"}): the reader
// has read its conversation up to that message.
void applyReadReport(TestServer& server, qint64 uid, const OvJson& packet);

// A user arrived (the first socket connection signed in): the friends signed in
// on the socket are told with a "presence.update".
void announceSignedIn(TestServer& server, qint64 uid);
// A user went away (the last socket connection closed): no longer online, and
// the friends signed in on the socket are told with a "presence.update".
void announceSignedOut(TestServer& server, qint64 uid);

// Whether two users are friends (the user routes keep the friendships).
bool areFriends(TestServer& server, qint64 a, qint64 b);
// Makes two users friends (a test seam).
void makeFriends(TestServer& server, qint64 a, qint64 b);

// A stored upload as "/file/get_file_info/" describes it ("hash", "file_name",
// "size", "mime_type", "has_thumb"); none for a hash nobody uploaded.
std::optional<OvJson> storedFileInfo(TestServer& server, const QString& hash);
// A test seam: the file as uid would have uploaded it; its hash.
QString storeUploadedFile(TestServer& server, const QByteArray& bytes, const QString& fileName, qint64 uid);

// Storage: a finished upload becomes one of the uploader's files in
// "/file/get_user_files" and "/file/get_storage_info" (a file listed already
// gains the uploader's reference).
void recordUserUpload(TestServer& server, qint64 uid, const QString& hash, const QString& fileName, qint64 size);

// Password reset: the code last mailed to an address (empty when none is pending).
QString passwordResetCodeFor(TestServer& server, const QString& email);

// Test seams of the group routes: the join policy of a group, and some of its routes ("/group/join_requests",
// "/group/handle_join_request", "/group/members", "/group/preview") answered as uid would get them.
void setGroupJoinPolicy(TestServer& server, qint64 gid, bool allowDirectJoin, bool requireReview, bool publicMessages);
OvJson callGroupRouteAs(TestServer& server, const QString& path, qint64 uid, const OvJson& body);
// Groups, for tests that set a group up directly: the role uid holds in gid
// ("owner", "admin", "member", empty for none), admin rights, the review flag,
// a pending join request (inviterUid 0: the person asked directly; its rid),
// the group's settings as "/group/members" sends them and its uploaded picture.
QString groupRole(TestServer& server, qint64 gid, qint64 uid);
void setGroupAdmin(TestServer& server, qint64 gid, qint64 uid, bool admin);
void setGroupRequiresReview(TestServer& server, qint64 gid, bool requireReview);
qint64 addGroupJoinRequest(TestServer& server, qint64 gid, qint64 uid, const QString& message, qint64 inviterUid = 0);
OvJson groupSettingsOf(TestServer& server, qint64 gid);
QByteArray groupAvatarOf(TestServer& server, qint64 gid);

// Test seam of the forum routes: posts added straight to a forum (their ids,
// oldest first; each newer than the last), titled titlePrefix + 1, 2, ...
QList<qint64> addForumPosts(TestServer& server, qint64 fid, qint64 author, int count,
                            const QString& titlePrefix = QStringLiteral("Post "));

inline void registerAllRouteFamilies(TestServer& server)
{
    registerAccountRoutes(server);
    registerMessageRoutes(server);
    registerGroupRoutes(server);
    registerUserRoutes(server);
    registerFileRoutes(server);
    registerNotificationRoutes(server);
    registerForumRoutes(server);
    registerStickerRoutes(server);
    registerTicketRoutes(server);
    registerAdminRoutes(server);
}

// Test seams of the forum routes, for the post page's tests: a membership
// with a role (role < 0 removes it), and the forum's creator. False without such a forum.
bool setForumRank(TestServer& server, qint64 fid, qint64 uid, qint64 rank);
bool setForumCreator(TestServer& server, qint64 fid, qint64 uid);
// A post by author (its pid, -1 without such a forum), and a comment on it.
qint64 addForumPost(TestServer& server, qint64 fid, qint64 author, const QString& title, const QString& content);
bool addForumComment(TestServer& server, qint64 fid, qint64 pid, qint64 author, const QString& content);

// Test seam of the forum routes: a forum owned (rank 100) by owner, its fid.
qint64 addForum(TestServer& server, const QString& name, const QString& introduction, qint64 owner);

// Test seams of the forum review queue: a request under a chosen queue number
// (false when the number is taken or not positive), and the requests waiting.
bool addForumRequest(TestServer& server, qint64 qid, qint64 creater, const QString& name, const QString& introduction,
                     const QString& type = QStringLiteral("create"), std::optional<qint64> fid = std::nullopt);
int forumRequestCount(TestServer& server);

} // namespace ovtest
