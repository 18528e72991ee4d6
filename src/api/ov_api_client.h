#pragma once

// The one client of the chat server's HTTP API, as its callers know it: a
// façade over the transport core and one class per endpoint family. Each
// forwarding member below is documented where it is implemented.
#include "api/ov_account_endpoints.h"
#include "api/ov_admin_endpoints.h"
#include "api/ov_api_transport.h"
#include "api/ov_file_endpoints.h"
#include "api/ov_forum_endpoints.h"
#include "api/ov_group_endpoints.h"
#include "api/ov_message_endpoints.h"
#include "api/ov_notification_endpoints.h"
#include "api/ov_server_endpoints.h"
#include "api/ov_sticker_endpoints.h"
#include "api/ov_ticket_endpoints.h"
#include "api/ov_upload_endpoints.h"
#include "api/ov_user_endpoints.h"
#include "models/server_info.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class OvDeviceFieldsSource;

class OvApiClient : public QObject
{
    Q_OBJECT
public:
    static OvApiClient& instance();

    using SecretPostOptions = OvSecretPostOptions;
    using RefreshTokenOutcome = OvAccountEndpoints::RefreshTokenOutcome;
    using UploadProgress = OvUploadEndpoints::UploadProgress;

    static constexpr std::chrono::milliseconds kGetTimeout = OvApiTransport::kGetTimeout;
    static constexpr std::chrono::milliseconds kPostTimeout = OvApiTransport::kPostTimeout;
    static constexpr std::chrono::milliseconds kProbeTimeout = OvApiTransport::kProbeTimeout;
    static constexpr std::chrono::milliseconds kConsoleTimeout = OvApiTransport::kConsoleTimeout;
    static constexpr const QString& kOfficialHost = OvApiTransport::kOfficialHost;
    static constexpr const QString& kDefaultApiPort = OvApiTransport::kDefaultApiPort;
    static constexpr int kDefaultTcpPort = OvApiTransport::kDefaultTcpPort;
    static constexpr int kMetadataCacheLimit = OvFileEndpoints::kMetadataCacheLimit;
    static constexpr std::chrono::seconds kMetadataRetryAfter = OvFileEndpoints::kMetadataRetryAfter;
    static constexpr const QString& kConsoleMask = OvFileEndpoints::kConsoleMask;
    static constexpr int kNotificationPageSize = OvNotificationEndpoints::kNotificationPageSize;
    static constexpr int kTicketPageSize = OvTicketEndpoints::kTicketPageSize;
    static constexpr std::chrono::seconds kUploadSendTimeout = OvUploadEndpoints::kUploadSendTimeout;

    // The parts behind the façade.
    OvApiTransport& transport() { return *m_transport; }
    OvAccountEndpoints& accounts() { return *m_account; }
    OvAdminEndpoints& admin() { return *m_admin; }
    OvFileEndpoints& files() { return *m_files; }
    OvForumEndpoints& forums() { return *m_forums; }
    OvGroupEndpoints& groups() { return *m_groups; }
    OvMessageEndpoints& messages() { return *m_messages; }
    OvNotificationEndpoints& notifications() { return *m_notifications; }
    OvServerEndpoints& server() { return *m_server; }
    OvStickerEndpoints& stickers() { return *m_stickers; }
    OvTicketEndpoints& tickets() { return *m_tickets; }
    OvUploadEndpoints& uploads() { return *m_uploads; }
    OvUserEndpoints& users() { return *m_users; }

    // --- transport (OvApiTransport) ---
    void setAuthContext(bool legacyMode, std::optional<QString> token);
    std::optional<QString> token() const;
    bool legacyMode() const;
    void setOnRelogin(std::function<QCoro::Task<bool>()> hook);
    void setOnAuthNote(std::function<void(const QString&)> hook);
    QCoro::Task<std::optional<QString>> secretPost(QString path, OvJson body, SecretPostOptions options = {});
    QCoro::Task<QString> _secretPostInternal(QString path, OvJson body, SecretPostOptions options = {});
    QCoro::Task<OvHttpReply> _getRequest(QUrl url, std::chrono::milliseconds timeout = kGetTimeout,
                                         std::optional<QString> userAgent = std::nullopt);
    QCoro::Task<OvHttpReply> _postRequest(QUrl url, QByteArray body, OvHttpHeaders headers,
                                          std::optional<QString> userAgent = std::nullopt);
    QCoro::Task<OvPreparedSecretPostRequest> _prepareSecretPostRequest(QString path, OvJson body,
                                                                       SecretPostOptions options);
    OvJson _buildRequestBody(const OvJson& body, const std::optional<QString>& password, bool skipToken,
                             const std::optional<qint64>& uid,
                             const std::optional<QString>& tokenOverride = std::nullopt) const;
    static QString _decryptSecretResponse(const QByteArray& body, const QByteArray& aesKey);
    static QUrl _buildRequestUri(const QString& baseUrl, const QString& path,
                                 const std::optional<OvJson>& queryParameters = std::nullopt);
    static QString _normalizeApiPath(const QString& path);
    QCoro::Task<OvRsaPublicKey> _getRsaPublicKey(QString baseUrl);
    QCoro::Task<OvRsaPublicKey> getRsaPublicKey();
    QCoro::Task<std::optional<QString>> fetchRsaPublicKeyPem();
    QString _officialUserAgent();
    QString _debugUserAgent();
    QString _appVersion();
    static QString _platformLabel();
    static std::optional<OvJson> _parseJsonMap(const std::optional<QString>& text);
    static bool _parseBool(const std::optional<QString>& text);
    static std::optional<QString> _readRestrictionError(const std::optional<QString>& text);
    static bool isSuccessFlag(const std::optional<OvJson>& reply);
    QCoro::Task<QString> getBaseUrl();
    std::optional<QString> cachedBaseUrl() const;
    std::optional<ServerInfo> _loadSelectedServer() const;
    QCoro::Task<bool> probeServer(ServerInfo entry);
    QCoro::Task<bool> _probeServerConnection();
    void invalidateCache();
    void rebuildHttpClient();
    bool shouldTryWss() const;
    QString resolveServerHost() const;
    bool isInsecureFallback() const;
    OvHttpClient* httpClient() const;

    // --- accounts (OvAccountEndpoints) ---
    QCoro::Task<OvLoginResult> login(qint64 uid, QString password, bool legacy);
    QCoro::Task<std::optional<OvLoginResult>> refreshToken(QString refreshToken);
    QCoro::Task<RefreshTokenOutcome> _refreshTokenOutcome(QString refreshToken);
    QCoro::Task<std::optional<bool>> validateToken();
    QCoro::Task<void> logoutCurrentToken(QString token);
    QCoro::Task<OvLoginResult> loginWithExternalToken(QString externalToken);
    QCoro::Task<RegisterResult> registerAccount(QString username, QString password, std::optional<QString> captchaCode,
                                                std::optional<QString> captchaStamp,
                                                std::optional<QString> captchaToken, QString email = {});
    QCoro::Task<bool> activateAccount(qint64 uid, qint64 activateCode);
    QCoro::Task<bool> forgotPassword(QString email);
    QCoro::Task<bool> resetPassword(QString email, qint64 activateCode, QString newPassword);
    QCoro::Task<bool> changePassword(qint64 uid, QString password, QString newPassword);
    QCoro::Task<std::optional<OvCaptchaInfo>> getCaptcha();
    QCoro::Task<std::optional<OvDeviceListResult>> listDevices(std::optional<qint64> targetUid = std::nullopt);
    QCoro::Task<std::optional<OvTokenListResult>> listSessions(std::optional<qint64> targetUid = std::nullopt);
    QCoro::Task<std::optional<bool>> revokeSession(QString sessionId, std::optional<qint64> targetUid = std::nullopt);
    QCoro::Task<std::optional<bool>> renameSession(QString sessionId, QString label);
    QCoro::Task<std::optional<bool>> revokeAllOtherSessions(std::optional<qint64> targetUid = std::nullopt);
    QCoro::Task<std::optional<bool>> revokeDevice(QString deviceId, std::optional<qint64> targetUid = std::nullopt);
    QCoro::Task<std::optional<bool>> updateDeviceLabel(QString deviceId, QString label);
    static void setDeviceFieldsSource(OvDeviceFieldsSource* source);

    // --- admin (OvAdminEndpoints) ---
    QCoro::Task<std::optional<UserManageResult>> manageListUsers(qint64 uid, QString password, qint64 page);
    QCoro::Task<bool> manageDeleteUser(qint64 uid, QString password, qint64 targetUid);
    QCoro::Task<bool> manageBanUser(qint64 uid, QString password, qint64 targetUid);
    QCoro::Task<bool> manageChangeAuth(qint64 uid, QString password, qint64 targetUid, QString newAuth);
    QCoro::Task<bool> manageUpdateUser(qint64 uid, QString password, OvManagedUserUpdate update);
    QCoro::Task<bool> manageCreateUser(qint64 uid, QString password, OvManagedUserCreate account);
    QCoro::Task<std::optional<QList<OvJson>>> adminGetAllFiles(qint64 uid, QString password,
                                                               std::optional<qint64> targetUid);
    QCoro::Task<bool> adminForceDeleteFile(qint64 uid, QString password, QString fileHash);
    QCoro::Task<std::optional<OvServerConfig>> queryServerSettings(qint64 uid, QString password);
    QCoro::Task<bool> changeRateLimits(qint64 uid, QString password, std::optional<OvJson> rateLimits);
    QCoro::Task<bool> changeCaptcha(qint64 uid, QString password, bool enabled, QString provider,
                                    std::optional<QString> secret, std::optional<QString> siteKey);
    QCoro::Task<bool> changeEmailVerify(qint64 uid, QString password, bool enabled,
                                        std::optional<QString> verifyEmail = std::nullopt,
                                        std::optional<QString> emailPassword = std::nullopt);
    QCoro::Task<std::optional<OvServerConfig>> updateServerSettings(qint64 uid, QString password,
                                                                    OvServerSettingsUpdate settings);
    QCoro::Task<bool> uploadDefaultAvatar(qint64 uid, QString password, QString kind, QByteArray picture);
    QCoro::Task<std::optional<OvJson>> getStorageInfo(qint64 uid, QString password);
    QCoro::Task<QList<OvJson>> getUserFiles(qint64 uid, QString password);
    QCoro::Task<bool> deleteFile(qint64 uid, QString password, QString fileHash);
    QCoro::Task<bool> dereferenceFile(qint64 uid, QString password, QString fileHash);

    // --- files (OvFileEndpoints) ---
    QCoro::Task<QString> getFileUrl(QString fileHash);
    QCoro::Task<QString> getThumbnailUrl(QString fileHash);
    static std::optional<QString> thumbnailUrlFromFileUrl(const QString& fileUrl);
    QCoro::Task<QString> getStickerUrl(QString stickerId);
    QCoro::Task<std::optional<FileAttachment>> getFileMetadata(QString fileHash);
    QCoro::Task<QString> getTextFile(QString url);
    QCoro::Task<std::optional<qint64>> getMaxFileSize();
    QCoro::Task<OvDebugRequestResult> debugRequest(OvDebugRequestMethod method, QString path, OvJson body,
                                                   bool encrypted, std::optional<QString> password,
                                                   std::optional<qint64> uid, bool includeToken);

    // --- forums (OvForumEndpoints) ---
    QCoro::Task<QList<OvJson>> getMyMemberships(qint64 uid, QString password);
    QCoro::Task<QList<Forum>> getForumList(bool throwOnError = false);
    QCoro::Task<QList<PendingForumApproval>> getApprovingForumList(qint64 uid, QString password);
    QCoro::Task<std::optional<ForumPost>> getPost(qint64 forumId, qint64 postId);
    QCoro::Task<QList<ForumMember>> getMembers(qint64 uid, QString password, qint64 forumId);
    QCoro::Task<ForumPostPage> getPostList(qint64 forumId, int limit, std::optional<qint64> beforePid = std::nullopt);
    QCoro::Task<bool> leaveForumApi(qint64 uid, QString password, qint64 forumId);
    QCoro::Task<bool> removeForum(qint64 uid, QString password, qint64 forumId);
    QCoro::Task<OvJson> searchForum(QString text);
    QCoro::Task<bool> removePost(qint64 uid, QString password, qint64 forumId, qint64 postId);
    QCoro::Task<bool> joinForum(qint64 uid, QString password, qint64 forumId);
    QCoro::Task<bool> pinPost(qint64 uid, QString password, qint64 forumId, qint64 postId);
    QCoro::Task<bool> editForum(qint64 uid, QString password, qint64 forumId, QString name, QString introduction);
    QCoro::Task<bool> addMember(qint64 uid, QString password, qint64 forumId, qint64 memberUid);
    QCoro::Task<bool> removeMember(qint64 uid, QString password, qint64 forumId, qint64 memberUid);
    QCoro::Task<bool> changeMemberRole(qint64 uid, QString password, qint64 forumId, qint64 memberUid, qint64 role);
    QCoro::Task<bool> sendPost(qint64 uid, QString password, qint64 forumId, QString title, QString content,
                               QStringList attachments);
    QCoro::Task<bool> addComment(qint64 uid, QString password, qint64 forumId, qint64 postId, QString comment);
    QCoro::Task<QList<ForumComment>> getAllComments(qint64 forumId, qint64 postId);
    QCoro::Task<std::optional<QList<ForumComment>>> getAllCommentsOrFailure(qint64 forumId, qint64 postId);
    QCoro::Task<bool> removeComment(qint64 uid, QString password, qint64 forumId, qint64 postId, QString commentId);
    QCoro::Task<bool> createForum(qint64 uid, QString password, QString name, QString introduction, QString requestId);
    QCoro::Task<bool> approveForum(qint64 uid, QString password, qint64 queueId);
    QCoro::Task<bool> rejectForum(qint64 uid, QString password, qint64 queueId, std::optional<QString> reason);

    // --- groups (OvGroupEndpoints) ---
    QCoro::Task<QList<OvJson>> infoGroup(qint64 gid);
    QCoro::Task<QList<OvJson>> searchGroup(QString groupname);
    QCoro::Task<GroupSearchPage> searchGroups(qint64 uid, QString password, QString keyword, qint64 offset = 0);
    QCoro::Task<std::optional<OvGroupPreview>> previewGroup(qint64 uid, QString password, qint64 gid);
    QCoro::Task<std::optional<OvJson>> joinGroup(qint64 uid, QString password, qint64 gid, QString message = {});
    QCoro::Task<std::optional<OvJson>> getGroupMembers(qint64 uid, QString password, qint64 gid);
    QCoro::Task<std::optional<qint64>> createGroup(qint64 uid, QString password, QString groupname,
                                                   QString introduction, QString enterHint, bool allowDirectJoin,
                                                   bool requireReview);
    QCoro::Task<std::optional<OvJson>> inviteToGroup(qint64 uid, QString password, qint64 gid, qint64 invitedUid,
                                                     QString message = {});
    QCoro::Task<bool> updateGroupSettings(qint64 uid, QString password, qint64 gid, OvJson settings);
    QCoro::Task<QList<OvJson>> getJoinRequests(qint64 uid, QString password, qint64 gid);
    QCoro::Task<bool> handleJoinRequest(qint64 uid, QString password, qint64 rid, bool approved);
    QCoro::Task<bool> leaveGroup(qint64 uid, QString password, qint64 gid);
    QCoro::Task<bool> deleteGroup(qint64 uid, QString password, qint64 gid);
    QCoro::Task<bool> transferGroupOwner(qint64 uid, QString password, qint64 gid, qint64 newOwner);
    QCoro::Task<bool> removeGroupMember(qint64 uid, QString password, qint64 gid, qint64 memberUid);
    QCoro::Task<bool> setGroupAdmin(qint64 uid, QString password, qint64 gid, qint64 memberUid, bool isAdmin);
    QCoro::Task<bool> uploadGroupAvatar(qint64 uid, QString password, qint64 gid, QByteArray picture);
    QCoro::Task<bool> addEssence(qint64 uid, QString password, qint64 gid, qint64 mid);
    QCoro::Task<bool> removeEssence(qint64 uid, QString password, qint64 gid, qint64 mid);
    // Null when there is no reply or it cannot be read; throws ApiErrorException when the server refuses.
    QCoro::Task<std::optional<EssenceResult>> queryEssence(qint64 uid, QString password, qint64 gid);

    // --- messages (OvMessageEndpoints) ---
    QCoro::Task<OvSendMessageResult> sendMessage(qint64 uid, QString password, QString recipient, QString content,
                                                 OvSendMessageOptions options = {});
    QCoro::Task<OvMessageSyncBatch> syncMessages(qint64 uid, QString password, QString roomId,
                                                 std::optional<qint64> lastMid, qint64 lastSeq, int limit,
                                                 QList<OvSequenceRange> missingRanges = {},
                                                 QList<qint64> missingSequences = {});
    QCoro::Task<QList<ChatMessage>> queryMessageHistory(qint64 uid, QString password, qint64 targetUid,
                                                        qint64 beforeMid = 0,
                                                        std::optional<qint64> groupId = std::nullopt);
    QCoro::Task<QList<PinnedMessage>> getPinnedMessages(qint64 uid, QString password, qint64 gid);
    QCoro::Task<bool> pinMessage(qint64 uid, QString password, qint64 gid, qint64 mid);
    QCoro::Task<bool> unpinMessage(qint64 uid, QString password, qint64 gid, qint64 pinId);
    QCoro::Task<std::optional<OvJson>> redirectMessages(qint64 uid, QString password, QString recipient,
                                                        QList<qint64> mids, QString clientMid);
    QCoro::Task<std::optional<OvJson>> recallMessage(qint64 uid, QString password, qint64 mid);
    QCoro::Task<std::optional<OvJson>> getRecalledOriginal(qint64 uid, QString password, qint64 mid);
    QCoro::Task<std::optional<OvReadReceipt>> queryReadReceipt(qint64 uid, QString password, QString roomId,
                                                               qint64 mid);
    QCoro::Task<std::optional<QList<OvChatListItem>>> queryChatList(qint64 uid, QString password);
    QCoro::Task<bool> updateChatPreference(qint64 uid, QString password, QString roomId,
                                           OvChatPreferenceUpdate update = {});
    QCoro::Task<QList<OvJson>> getMentionCandidates(qint64 uid, QString password);

    // --- notifications (OvNotificationEndpoints) ---
    QCoro::Task<qint64> unreadNotificationCount(qint64 uid, QString password);
    QCoro::Task<std::optional<QList<NotificationInfo>>> queryNotificationsAfter(qint64 uid, QString password,
                                                                                double timeStamp);
    QCoro::Task<std::optional<QList<NotificationInfo>>> queryAllNotifications(qint64 uid, QString password);
    QCoro::Task<std::optional<QList<NotificationInfo>>> queryNotificationsBefore(qint64 uid, QString password,
                                                                                 double timeStamp);
    QCoro::Task<bool> deleteNotificationsByIds(qint64 uid, QString password, QList<qint64> ids);
    QCoro::Task<bool> markNotificationsRead(qint64 uid, QString password, QList<qint64> ids);
    QCoro::Task<QList<Announcement>> getAnnouncements();
    QCoro::Task<bool> createAnnouncement(qint64 uid, QString password, QString content);
    QCoro::Task<bool> editAnnouncement(qint64 uid, QString password, QString key, QString content);
    QCoro::Task<bool> deleteAnnouncement(qint64 uid, QString password, QString key);

    // --- server (OvServerEndpoints) ---
    void setOnFeatureFlags(std::function<void(const OvFeatureFlags&)> hook);
    QCoro::Task<std::optional<OvServerConfig>> fetchServerInfo();
    QCoro::Task<std::optional<OvServerConfig>> refreshServerInfo();
    QCoro::Task<int> resolveTcpPort();
    const OvServerConfig* cachedServerConfig() const;

    // --- stickers (OvStickerEndpoints) ---
    QCoro::Task<QList<StickerPack>> getCreatedStickerPacks(qint64 uid, QString password);
    QCoro::Task<QList<OwnedStickerPack>> getMyStickerPacks(qint64 uid, QString password);
    QCoro::Task<OvJson> getStickerMarket(QString order, QString query);
    QCoro::Task<bool> setStickerOwnership(qint64 uid, QString password, QString packId, bool owned);
    QCoro::Task<bool> reorderStickerOwnership(qint64 uid, QString password, QStringList packIds);
    QCoro::Task<std::optional<OvJson>> createStickerPack(qint64 uid, QString password, QString name, QString prefix,
                                                         QString description);
    QCoro::Task<bool> reorderStickerItems(qint64 uid, QString password, QString packId, QStringList stickerIds);
    QCoro::Task<std::optional<StickerPack>> getStickerPack(QString packId);
    QCoro::Task<bool> deleteStickerItem(qint64 uid, QString password, QString packId, QString stickerId);
    QCoro::Task<std::optional<OvJson>> createStickerItem(qint64 uid, QString password, QString packId, QString slug,
                                                         QString fileHash);
    QCoro::Task<std::optional<OvJson>> uploadSticker(qint64 uid, QString password, QString fileName,
                                                     QString fileBase64);
    QCoro::Task<bool> deleteStickerPack(qint64 uid, QString password, QString packId);
    QCoro::Task<std::optional<StickerItem>> lookupSticker(QString code);

    // --- tickets (OvTicketEndpoints) ---
    QCoro::Task<QList<SupportTicket>> listMyTickets(qint64 uid, QString password);
    QCoro::Task<QList<SupportTicket>> listTicketQueue(qint64 uid, QString password, std::optional<qint64> creatorUid,
                                                      bool allTickets, std::optional<TicketPriority> priority,
                                                      QString sort, std::optional<TicketType> type);
    QCoro::Task<qint64> getTicketUnreadCount(qint64 uid, QString password);
    QCoro::Task<qint64> getTicketPendingCount(qint64 uid, QString password);
    QCoro::Task<std::optional<SupportTicket>> getTicketDetail(qint64 uid, QString password, qint64 ticketId);
    QCoro::Task<std::optional<QString>> sendTicketMessage(qint64 uid, QString password, qint64 ticketId,
                                                          QString content, QStringList attachmentHashes);
    QCoro::Task<std::optional<QString>> handleTicket(qint64 uid, QString password, qint64 ticketId, QString status);
    QCoro::Task<std::optional<QString>> updateTicketMeta(qint64 uid, QString password, qint64 ticketId,
                                                         std::optional<qint64> assigneeUid, bool clearAssignee,
                                                         std::optional<TicketPriority> priority);
    QCoro::Task<std::optional<qint64>> createTicket(qint64 uid, QString password, TicketType type, QString title,
                                                    QString content, TicketPriority priority,
                                                    std::optional<QString> targetType, std::optional<QString> targetId,
                                                    QStringList attachmentHashes);
    QCoro::Task<QList<Punishment>> listPunishments(qint64 uid, QString password, qint64 targetUid);
    QCoro::Task<std::optional<QString>> createPunishment(qint64 uid, QString password,
                                                         std::optional<qint64> durationSeconds, PunishmentKind kind,
                                                         QString reason, qint64 targetUid);
    QCoro::Task<bool> revokePunishment(qint64 uid, QString password, qint64 punishmentId);

    // --- uploads (OvUploadEndpoints) ---
    QCoro::Task<std::optional<OvJson>> instantUpload(std::optional<qint64> uid, std::optional<QString> password,
                                                     QString fileName, QString fileHash);
    QCoro::Task<std::optional<OvJson>> uploadFile(std::optional<qint64> uid, std::optional<QString> password,
                                                  QString fileName, QByteArray fileB64);
    QCoro::Task<std::optional<OvJson>> uploadChunk(QByteArray chunkB64, int chunkIndex, int chunkTotal,
                                                   QString expectedHash, std::optional<QString> fileId,
                                                   QString fileName, UploadProgress onSendProgress,
                                                   std::optional<QString> password, std::optional<qint64> uid);
    OvHttpClient* uploadClient();

    // --- users (OvUserEndpoints) ---
    QCoro::Task<std::optional<UserProfile>> getUserByUid(qint64 uid, int avatarVersion = 0);
    QCoro::Task<std::optional<UserProfile>> getUserByUsername(QString username, bool* unreachable = nullptr);
    QCoro::Task<QMap<qint64, std::optional<UserProfile>>> getUsersByUids(QList<qint64> uids);
    QCoro::Task<QList<UserSearchEntry>> searchUsers(qint64 uid, QString password, QString keyword);
    QCoro::Task<std::optional<QList<qint64>>> getFriendList(qint64 uid, QString password);
    QCoro::Task<std::optional<OvRelationship>> queryRelationship(qint64 uid, QString password, qint64 target);
    QCoro::Task<OvAddFriendResult> addFriend(qint64 uid, QString password, qint64 added, QString requestWord);
    QCoro::Task<bool> dealFriendShip(qint64 uid, QString password, qint64 dealt, QString stat);
    QCoro::Task<std::optional<QList<FriendRequestEntry>>> queryFriendRequests(qint64 uid, QString password);
    QCoro::Task<bool> blockUser(qint64 uid, QString password, qint64 target);
    QCoro::Task<bool> unblockUser(qint64 uid, QString password, qint64 target);
    QCoro::Task<std::optional<QList<qint64>>> getBlockedUsers(qint64 uid, QString password);
    static std::optional<QList<qint64>> decodeBlockedUsersResponse(int status, const std::optional<QString>& text);
    QCoro::Task<std::optional<QMap<qint64, QString>>>
    queryFriendPresence(qint64 uid, QString password, std::optional<QList<qint64>> uids = std::nullopt);
    QCoro::Task<std::optional<UserProfile>> getSelfProfile(std::optional<qint64> uid = std::nullopt,
                                                           std::optional<QString> password = std::nullopt,
                                                           int avatarVersion = 0);
    QCoro::Task<bool> uploadUserAvatar(qint64 uid, QString password, QByteArray picture);
    QCoro::Task<bool> changePrivacy(qint64 uid, QString password, std::optional<bool> showReadStatus,
                                    std::optional<bool> showOnlineStatus);
    QCoro::Task<bool> changePublicEmail(qint64 uid, QString password, bool publicEmail);
    QCoro::Task<bool> changeEmail(qint64 uid, QString password, QString newEmail);
    QCoro::Task<bool> changeIntroduction(qint64 uid, QString password, QString newIntroduction);
    QCoro::Task<bool> changeSign(qint64 uid, QString password, QString newSign);

    // Test-only: forget every cache, hook and context; a clock for the metadata gate.
    void resetForTests();
    void setClockForTests(std::function<QDateTime()> now);

private:
    OvApiClient();
    ~OvApiClient() override;

    OvApiTransport* m_transport;
    std::unique_ptr<OvAccountEndpoints> m_account;
    std::unique_ptr<OvAdminEndpoints> m_admin;
    std::unique_ptr<OvServerEndpoints> m_server;
    std::unique_ptr<OvFileEndpoints> m_files;
    std::unique_ptr<OvForumEndpoints> m_forums;
    std::unique_ptr<OvGroupEndpoints> m_groups;
    std::unique_ptr<OvMessageEndpoints> m_messages;
    std::unique_ptr<OvNotificationEndpoints> m_notifications;
    std::unique_ptr<OvStickerEndpoints> m_stickers;
    std::unique_ptr<OvTicketEndpoints> m_tickets;
    std::unique_ptr<OvUploadEndpoints> m_uploads;
    std::unique_ptr<OvUserEndpoints> m_users;

public:
    // The server's error code of the last refused createTicket (OvTicketEndpoints);
    // declared after the families it refers to.
    std::optional<QString>& lastTicketError;
};
