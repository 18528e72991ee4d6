// The façade: one transport core and the endpoint families, built once for the process.
#include "api/ov_api_client.h"

#include "api/ip_override_service.h"
#include "api/rsa_key_trust_service.h"

OvApiClient& OvApiClient::instance()
{
    static OvApiClient* client = new OvApiClient();
    return *client;
}

OvApiClient::OvApiClient()
    : m_transport(new OvApiTransport(this)), m_account(std::make_unique<OvAccountEndpoints>(*m_transport)),
      m_admin(std::make_unique<OvAdminEndpoints>(*m_transport)),
      m_server(std::make_unique<OvServerEndpoints>(*m_transport)),
      m_files(std::make_unique<OvFileEndpoints>(*m_transport, *m_server)),
      m_forums(std::make_unique<OvForumEndpoints>(*m_transport)),
      m_groups(std::make_unique<OvGroupEndpoints>(*m_transport)),
      m_messages(std::make_unique<OvMessageEndpoints>(*m_transport)),
      m_notifications(std::make_unique<OvNotificationEndpoints>(*m_transport)),
      m_stickers(std::make_unique<OvStickerEndpoints>(*m_transport)),
      m_tickets(std::make_unique<OvTicketEndpoints>(*m_transport)),
      m_uploads(std::make_unique<OvUploadEndpoints>(*m_transport)),
      m_users(std::make_unique<OvUserEndpoints>(*m_transport)), lastTicketError(m_tickets->lastTicketError)
{
    // The key trust and the address overrides read the base address from the
    // transport and rebuild its HTTP client.
    RsaKeyTrustService::instance().setServerAccess(m_transport);
    IpOverrideService::instance().setServerAccess(m_transport);
}

OvApiClient::~OvApiClient() = default;

void OvApiClient::resetForTests()
{
    m_transport->resetForTests();
    m_server->resetForTests();
    m_files->resetForTests();
}

void OvApiClient::setClockForTests(std::function<QDateTime()> now)
{
    m_files->setClockForTests(std::move(now));
}

// --- the transport core -------------------------------------------------------

void OvApiClient::setAuthContext(bool legacyMode, std::optional<QString> token)
{
    return m_transport->setAuthContext(legacyMode, std::move(token));
}

std::optional<QString> OvApiClient::token() const
{
    return m_transport->token();
}

bool OvApiClient::legacyMode() const
{
    return m_transport->legacyMode();
}

void OvApiClient::setOnRelogin(std::function<QCoro::Task<bool>()> hook)
{
    return m_transport->setOnRelogin(std::move(hook));
}

void OvApiClient::setOnAuthNote(std::function<void(const QString&)> hook)
{
    return m_transport->setOnAuthNote(std::move(hook));
}

QCoro::Task<std::optional<QString>> OvApiClient::secretPost(QString path, OvJson body, SecretPostOptions options)
{
    return m_transport->secretPost(std::move(path), std::move(body), std::move(options));
}

QCoro::Task<QString> OvApiClient::_secretPostInternal(QString path, OvJson body, SecretPostOptions options)
{
    return m_transport->_secretPostInternal(std::move(path), std::move(body), std::move(options));
}

QCoro::Task<OvHttpReply> OvApiClient::_getRequest(QUrl url, std::chrono::milliseconds timeout,
                                                  std::optional<QString> userAgent)
{
    return m_transport->_getRequest(std::move(url), timeout, std::move(userAgent));
}

QCoro::Task<OvHttpReply> OvApiClient::_postRequest(QUrl url, QByteArray body, OvHttpHeaders headers,
                                                   std::optional<QString> userAgent)
{
    return m_transport->_postRequest(std::move(url), std::move(body), std::move(headers), std::move(userAgent));
}

QCoro::Task<OvPreparedSecretPostRequest> OvApiClient::_prepareSecretPostRequest(QString path, OvJson body,
                                                                                SecretPostOptions options)
{
    return m_transport->_prepareSecretPostRequest(std::move(path), std::move(body), std::move(options));
}

OvJson OvApiClient::_buildRequestBody(const OvJson& body, const std::optional<QString>& password, bool skipToken,
                                      const std::optional<qint64>& uid,
                                      const std::optional<QString>& tokenOverride) const
{
    return m_transport->_buildRequestBody(body, password, skipToken, uid, tokenOverride);
}

QString OvApiClient::_decryptSecretResponse(const QByteArray& body, const QByteArray& aesKey)
{
    return OvApiTransport::_decryptSecretResponse(body, aesKey);
}

QUrl OvApiClient::_buildRequestUri(const QString& baseUrl, const QString& path,
                                   const std::optional<OvJson>& queryParameters)
{
    return OvApiTransport::_buildRequestUri(baseUrl, path, queryParameters);
}

QString OvApiClient::_normalizeApiPath(const QString& path)
{
    return OvApiTransport::_normalizeApiPath(path);
}

QCoro::Task<OvRsaPublicKey> OvApiClient::_getRsaPublicKey(QString baseUrl)
{
    return m_transport->_getRsaPublicKey(std::move(baseUrl));
}

QCoro::Task<OvRsaPublicKey> OvApiClient::getRsaPublicKey()
{
    return m_transport->getRsaPublicKey();
}

QCoro::Task<std::optional<QString>> OvApiClient::fetchRsaPublicKeyPem()
{
    return m_transport->fetchRsaPublicKeyPem();
}

QString OvApiClient::_officialUserAgent()
{
    return m_transport->_officialUserAgent();
}

QString OvApiClient::_debugUserAgent()
{
    return m_transport->_debugUserAgent();
}

QString OvApiClient::_appVersion()
{
    return m_transport->_appVersion();
}

QString OvApiClient::_platformLabel()
{
    return OvApiTransport::_platformLabel();
}

std::optional<OvJson> OvApiClient::_parseJsonMap(const std::optional<QString>& text)
{
    return OvApiTransport::_parseJsonMap(text);
}

bool OvApiClient::_parseBool(const std::optional<QString>& text)
{
    return OvApiTransport::_parseBool(text);
}

std::optional<QString> OvApiClient::_readRestrictionError(const std::optional<QString>& text)
{
    return OvApiTransport::_readRestrictionError(text);
}

bool OvApiClient::isSuccessFlag(const std::optional<OvJson>& reply)
{
    return OvApiTransport::isSuccessFlag(reply);
}

QCoro::Task<QString> OvApiClient::getBaseUrl()
{
    return m_transport->getBaseUrl();
}

std::optional<QString> OvApiClient::cachedBaseUrl() const
{
    return m_transport->cachedBaseUrl();
}

std::optional<ServerInfo> OvApiClient::_loadSelectedServer() const
{
    return m_transport->_loadSelectedServer();
}

QCoro::Task<bool> OvApiClient::probeServer(ServerInfo entry)
{
    return m_server->probeServer(std::move(entry));
}

QCoro::Task<bool> OvApiClient::_probeServerConnection()
{
    return m_transport->_probeServerConnection();
}

void OvApiClient::invalidateCache()
{
    return m_transport->invalidateCache();
}

void OvApiClient::rebuildHttpClient()
{
    return m_transport->rebuildHttpClient();
}

bool OvApiClient::shouldTryWss() const
{
    return m_transport->shouldTryWss();
}

QString OvApiClient::resolveServerHost() const
{
    return m_transport->resolveServerHost();
}

bool OvApiClient::isInsecureFallback() const
{
    return m_transport->isInsecureFallback();
}

OvHttpClient* OvApiClient::httpClient() const
{
    return m_transport->httpClient();
}

// --- the endpoint families ------------------------------------------------------

QCoro::Task<OvLoginResult> OvApiClient::login(qint64 uid, QString password, bool legacy)
{
    return m_account->login(uid, std::move(password), legacy);
}

QCoro::Task<std::optional<OvLoginResult>> OvApiClient::refreshToken(QString refreshToken)
{
    return m_account->refreshToken(std::move(refreshToken));
}

QCoro::Task<OvApiClient::RefreshTokenOutcome> OvApiClient::_refreshTokenOutcome(QString refreshToken)
{
    return m_account->_refreshTokenOutcome(std::move(refreshToken));
}

QCoro::Task<std::optional<bool>> OvApiClient::validateToken()
{
    return m_account->validateToken();
}

QCoro::Task<void> OvApiClient::logoutCurrentToken(QString token)
{
    return m_account->logoutCurrentToken(std::move(token));
}

QCoro::Task<OvLoginResult> OvApiClient::loginWithExternalToken(QString externalToken)
{
    return m_account->loginWithExternalToken(std::move(externalToken));
}

QCoro::Task<RegisterResult> OvApiClient::registerAccount(QString username, QString password,
                                                         std::optional<QString> captchaCode,
                                                         std::optional<QString> captchaStamp,
                                                         std::optional<QString> captchaToken, QString email)
{
    return m_account->registerAccount(std::move(username), std::move(password), std::move(captchaCode),
                                      std::move(captchaStamp), std::move(captchaToken), std::move(email));
}

QCoro::Task<bool> OvApiClient::activateAccount(qint64 uid, qint64 activateCode)
{
    return m_account->activateAccount(uid, activateCode);
}

QCoro::Task<bool> OvApiClient::forgotPassword(QString email)
{
    return m_account->forgotPassword(std::move(email));
}

QCoro::Task<bool> OvApiClient::resetPassword(QString email, qint64 activateCode, QString newPassword)
{
    return m_account->resetPassword(std::move(email), activateCode, std::move(newPassword));
}

QCoro::Task<bool> OvApiClient::changePassword(qint64 uid, QString password, QString newPassword)
{
    return m_account->changePassword(uid, std::move(password), std::move(newPassword));
}

QCoro::Task<std::optional<OvCaptchaInfo>> OvApiClient::getCaptcha()
{
    return m_account->getCaptcha();
}

QCoro::Task<std::optional<OvDeviceListResult>> OvApiClient::listDevices(std::optional<qint64> targetUid)
{
    return m_account->listDevices(std::move(targetUid));
}

QCoro::Task<std::optional<OvTokenListResult>> OvApiClient::listSessions(std::optional<qint64> targetUid)
{
    return m_account->listSessions(std::move(targetUid));
}

QCoro::Task<std::optional<bool>> OvApiClient::revokeSession(QString sessionId, std::optional<qint64> targetUid)
{
    return m_account->revokeSession(std::move(sessionId), std::move(targetUid));
}

QCoro::Task<std::optional<bool>> OvApiClient::renameSession(QString sessionId, QString label)
{
    return m_account->renameSession(std::move(sessionId), std::move(label));
}

QCoro::Task<std::optional<bool>> OvApiClient::revokeAllOtherSessions(std::optional<qint64> targetUid)
{
    return m_account->revokeAllOtherSessions(std::move(targetUid));
}

QCoro::Task<std::optional<bool>> OvApiClient::revokeDevice(QString deviceId, std::optional<qint64> targetUid)
{
    return m_account->revokeDevice(std::move(deviceId), std::move(targetUid));
}

QCoro::Task<std::optional<bool>> OvApiClient::updateDeviceLabel(QString deviceId, QString label)
{
    return m_account->updateDeviceLabel(std::move(deviceId), std::move(label));
}

void OvApiClient::setDeviceFieldsSource(OvDeviceFieldsSource* source)
{
    OvAccountEndpoints::setDeviceFieldsSource(source);
}

QCoro::Task<std::optional<UserManageResult>> OvApiClient::manageListUsers(qint64 uid, QString password, qint64 page)
{
    return m_admin->manageListUsers(uid, std::move(password), page);
}

QCoro::Task<bool> OvApiClient::manageDeleteUser(qint64 uid, QString password, qint64 targetUid)
{
    return m_admin->manageDeleteUser(uid, std::move(password), targetUid);
}

QCoro::Task<bool> OvApiClient::manageBanUser(qint64 uid, QString password, qint64 targetUid)
{
    return m_admin->manageBanUser(uid, std::move(password), targetUid);
}

QCoro::Task<bool> OvApiClient::manageChangeAuth(qint64 uid, QString password, qint64 targetUid, QString newAuth)
{
    return m_admin->manageChangeAuth(uid, std::move(password), targetUid, std::move(newAuth));
}

QCoro::Task<bool> OvApiClient::manageUpdateUser(qint64 uid, QString password, OvManagedUserUpdate update)
{
    return m_admin->manageUpdateUser(uid, std::move(password), std::move(update));
}

QCoro::Task<bool> OvApiClient::manageCreateUser(qint64 uid, QString password, OvManagedUserCreate account)
{
    return m_admin->manageCreateUser(uid, std::move(password), std::move(account));
}

QCoro::Task<std::optional<QList<OvJson>>> OvApiClient::adminGetAllFiles(qint64 uid, QString password,
                                                                        std::optional<qint64> targetUid)
{
    return m_admin->adminGetAllFiles(uid, std::move(password), std::move(targetUid));
}

QCoro::Task<bool> OvApiClient::adminForceDeleteFile(qint64 uid, QString password, QString fileHash)
{
    return m_admin->adminForceDeleteFile(uid, std::move(password), std::move(fileHash));
}

QCoro::Task<std::optional<OvServerConfig>> OvApiClient::queryServerSettings(qint64 uid, QString password)
{
    return m_admin->queryServerSettings(uid, std::move(password));
}

QCoro::Task<bool> OvApiClient::changeRateLimits(qint64 uid, QString password, std::optional<OvJson> rateLimits)
{
    return m_admin->changeRateLimits(uid, std::move(password), std::move(rateLimits));
}

QCoro::Task<bool> OvApiClient::changeCaptcha(qint64 uid, QString password, bool enabled, QString provider,
                                             std::optional<QString> secret, std::optional<QString> siteKey)
{
    return m_admin->changeCaptcha(uid, std::move(password), enabled, std::move(provider), std::move(secret),
                                  std::move(siteKey));
}

QCoro::Task<bool> OvApiClient::changeEmailVerify(qint64 uid, QString password, bool enabled,
                                                 std::optional<QString> verifyEmail,
                                                 std::optional<QString> emailPassword)
{
    return m_admin->changeEmailVerify(uid, std::move(password), enabled, std::move(verifyEmail),
                                      std::move(emailPassword));
}

QCoro::Task<std::optional<OvServerConfig>> OvApiClient::updateServerSettings(qint64 uid, QString password,
                                                                             OvServerSettingsUpdate settings)
{
    return m_admin->updateServerSettings(uid, std::move(password), std::move(settings));
}

QCoro::Task<bool> OvApiClient::uploadDefaultAvatar(qint64 uid, QString password, QString kind, QByteArray picture)
{
    return m_admin->uploadDefaultAvatar(uid, std::move(password), std::move(kind), std::move(picture));
}

QCoro::Task<std::optional<OvJson>> OvApiClient::getStorageInfo(qint64 uid, QString password)
{
    return m_admin->getStorageInfo(uid, std::move(password));
}

QCoro::Task<QList<OvJson>> OvApiClient::getUserFiles(qint64 uid, QString password)
{
    return m_admin->getUserFiles(uid, std::move(password));
}

QCoro::Task<bool> OvApiClient::deleteFile(qint64 uid, QString password, QString fileHash)
{
    return m_admin->deleteFile(uid, std::move(password), std::move(fileHash));
}

QCoro::Task<bool> OvApiClient::dereferenceFile(qint64 uid, QString password, QString fileHash)
{
    return m_admin->dereferenceFile(uid, std::move(password), std::move(fileHash));
}

QCoro::Task<QString> OvApiClient::getFileUrl(QString fileHash)
{
    return m_files->getFileUrl(std::move(fileHash));
}

QCoro::Task<QString> OvApiClient::getThumbnailUrl(QString fileHash)
{
    return m_files->getThumbnailUrl(std::move(fileHash));
}

std::optional<QString> OvApiClient::thumbnailUrlFromFileUrl(const QString& fileUrl)
{
    return OvFileEndpoints::thumbnailUrlFromFileUrl(fileUrl);
}

QCoro::Task<QString> OvApiClient::getStickerUrl(QString stickerId)
{
    return m_files->getStickerUrl(std::move(stickerId));
}

QCoro::Task<std::optional<FileAttachment>> OvApiClient::getFileMetadata(QString fileHash)
{
    return m_files->getFileMetadata(std::move(fileHash));
}

QCoro::Task<QString> OvApiClient::getTextFile(QString url)
{
    return m_files->getTextFile(std::move(url));
}

QCoro::Task<std::optional<qint64>> OvApiClient::getMaxFileSize()
{
    return m_files->getMaxFileSize();
}

QCoro::Task<OvDebugRequestResult> OvApiClient::debugRequest(OvDebugRequestMethod method, QString path, OvJson body,
                                                            bool encrypted, std::optional<QString> password,
                                                            std::optional<qint64> uid, bool includeToken)
{
    return m_files->debugRequest(std::move(method), std::move(path), std::move(body), encrypted, std::move(password),
                                 std::move(uid), includeToken);
}

QCoro::Task<QList<OvJson>> OvApiClient::getMyMemberships(qint64 uid, QString password)
{
    return m_forums->getMyMemberships(uid, std::move(password));
}

QCoro::Task<QList<Forum>> OvApiClient::getForumList(bool throwOnError)
{
    return m_forums->getForumList(throwOnError);
}

QCoro::Task<QList<PendingForumApproval>> OvApiClient::getApprovingForumList(qint64 uid, QString password)
{
    return m_forums->getApprovingForumList(uid, std::move(password));
}

QCoro::Task<std::optional<ForumPost>> OvApiClient::getPost(qint64 forumId, qint64 postId)
{
    return m_forums->getPost(forumId, postId);
}

QCoro::Task<QList<ForumMember>> OvApiClient::getMembers(qint64 uid, QString password, qint64 forumId)
{
    return m_forums->getMembers(uid, std::move(password), forumId);
}

QCoro::Task<ForumPostPage> OvApiClient::getPostList(qint64 forumId, int limit, std::optional<qint64> beforePid)
{
    return m_forums->getPostList(forumId, limit, std::move(beforePid));
}

QCoro::Task<bool> OvApiClient::leaveForumApi(qint64 uid, QString password, qint64 forumId)
{
    return m_forums->leaveForumApi(uid, std::move(password), forumId);
}

QCoro::Task<bool> OvApiClient::removeForum(qint64 uid, QString password, qint64 forumId)
{
    return m_forums->removeForum(uid, std::move(password), forumId);
}

QCoro::Task<OvJson> OvApiClient::searchForum(QString text)
{
    return m_forums->searchForum(std::move(text));
}

QCoro::Task<bool> OvApiClient::removePost(qint64 uid, QString password, qint64 forumId, qint64 postId)
{
    return m_forums->removePost(uid, std::move(password), forumId, postId);
}

QCoro::Task<bool> OvApiClient::joinForum(qint64 uid, QString password, qint64 forumId)
{
    return m_forums->joinForum(uid, std::move(password), forumId);
}

QCoro::Task<bool> OvApiClient::pinPost(qint64 uid, QString password, qint64 forumId, qint64 postId)
{
    return m_forums->pinPost(uid, std::move(password), forumId, postId);
}

QCoro::Task<bool> OvApiClient::editForum(qint64 uid, QString password, qint64 forumId, QString name,
                                         QString introduction)
{
    return m_forums->editForum(uid, std::move(password), forumId, std::move(name), std::move(introduction));
}

QCoro::Task<bool> OvApiClient::addMember(qint64 uid, QString password, qint64 forumId, qint64 memberUid)
{
    return m_forums->addMember(uid, std::move(password), forumId, memberUid);
}

QCoro::Task<bool> OvApiClient::removeMember(qint64 uid, QString password, qint64 forumId, qint64 memberUid)
{
    return m_forums->removeMember(uid, std::move(password), forumId, memberUid);
}

QCoro::Task<bool> OvApiClient::changeMemberRole(qint64 uid, QString password, qint64 forumId, qint64 memberUid,
                                                qint64 role)
{
    return m_forums->changeMemberRole(uid, std::move(password), forumId, memberUid, role);
}

QCoro::Task<bool> OvApiClient::sendPost(qint64 uid, QString password, qint64 forumId, QString title, QString content,
                                        QStringList attachments)
{
    return m_forums->sendPost(uid, std::move(password), forumId, std::move(title), std::move(content),
                              std::move(attachments));
}

QCoro::Task<bool> OvApiClient::addComment(qint64 uid, QString password, qint64 forumId, qint64 postId, QString comment)
{
    return m_forums->addComment(uid, std::move(password), forumId, postId, std::move(comment));
}

QCoro::Task<QList<ForumComment>> OvApiClient::getAllComments(qint64 forumId, qint64 postId)
{
    return m_forums->getAllComments(forumId, postId);
}

QCoro::Task<std::optional<QList<ForumComment>>> OvApiClient::getAllCommentsOrFailure(qint64 forumId, qint64 postId)
{
    return m_forums->getAllCommentsOrFailure(forumId, postId);
}

QCoro::Task<bool> OvApiClient::removeComment(qint64 uid, QString password, qint64 forumId, qint64 postId,
                                             QString commentId)
{
    return m_forums->removeComment(uid, std::move(password), forumId, postId, std::move(commentId));
}

QCoro::Task<bool> OvApiClient::createForum(qint64 uid, QString password, QString name, QString introduction,
                                           QString requestId)
{
    return m_forums->createForum(uid, std::move(password), std::move(name), std::move(introduction),
                                 std::move(requestId));
}

QCoro::Task<bool> OvApiClient::approveForum(qint64 uid, QString password, qint64 queueId)
{
    return m_forums->approveForum(uid, std::move(password), queueId);
}

QCoro::Task<bool> OvApiClient::rejectForum(qint64 uid, QString password, qint64 queueId, std::optional<QString> reason)
{
    return m_forums->rejectForum(uid, std::move(password), queueId, std::move(reason));
}

QCoro::Task<QList<OvJson>> OvApiClient::infoGroup(qint64 gid)
{
    return m_groups->infoGroup(gid);
}

QCoro::Task<QList<OvJson>> OvApiClient::searchGroup(QString groupname)
{
    return m_groups->searchGroup(std::move(groupname));
}

QCoro::Task<GroupSearchPage> OvApiClient::searchGroups(qint64 uid, QString password, QString keyword, qint64 offset)
{
    return m_groups->searchGroups(uid, std::move(password), std::move(keyword), offset);
}

QCoro::Task<std::optional<OvGroupPreview>> OvApiClient::previewGroup(qint64 uid, QString password, qint64 gid)
{
    return m_groups->previewGroup(uid, std::move(password), gid);
}

QCoro::Task<std::optional<OvJson>> OvApiClient::joinGroup(qint64 uid, QString password, qint64 gid, QString message)
{
    return m_groups->joinGroup(uid, std::move(password), gid, std::move(message));
}

QCoro::Task<std::optional<OvJson>> OvApiClient::getGroupMembers(qint64 uid, QString password, qint64 gid)
{
    return m_groups->getGroupMembers(uid, std::move(password), gid);
}

QCoro::Task<std::optional<qint64>> OvApiClient::createGroup(qint64 uid, QString password, QString groupname,
                                                            QString introduction, QString enterHint,
                                                            bool allowDirectJoin, bool requireReview)
{
    return m_groups->createGroup(uid, std::move(password), std::move(groupname), std::move(introduction),
                                 std::move(enterHint), allowDirectJoin, requireReview);
}

QCoro::Task<std::optional<OvJson>> OvApiClient::inviteToGroup(qint64 uid, QString password, qint64 gid,
                                                              qint64 invitedUid, QString message)
{
    return m_groups->inviteToGroup(uid, std::move(password), gid, invitedUid, std::move(message));
}

QCoro::Task<bool> OvApiClient::updateGroupSettings(qint64 uid, QString password, qint64 gid, OvJson settings)
{
    return m_groups->updateGroupSettings(uid, std::move(password), gid, std::move(settings));
}

QCoro::Task<QList<OvJson>> OvApiClient::getJoinRequests(qint64 uid, QString password, qint64 gid)
{
    return m_groups->getJoinRequests(uid, std::move(password), gid);
}

QCoro::Task<bool> OvApiClient::handleJoinRequest(qint64 uid, QString password, qint64 rid, bool approved)
{
    return m_groups->handleJoinRequest(uid, std::move(password), rid, approved);
}

QCoro::Task<bool> OvApiClient::leaveGroup(qint64 uid, QString password, qint64 gid)
{
    return m_groups->leaveGroup(uid, std::move(password), gid);
}

QCoro::Task<bool> OvApiClient::deleteGroup(qint64 uid, QString password, qint64 gid)
{
    return m_groups->deleteGroup(uid, std::move(password), gid);
}

QCoro::Task<bool> OvApiClient::transferGroupOwner(qint64 uid, QString password, qint64 gid, qint64 newOwner)
{
    return m_groups->transferGroupOwner(uid, std::move(password), gid, newOwner);
}

QCoro::Task<bool> OvApiClient::removeGroupMember(qint64 uid, QString password, qint64 gid, qint64 memberUid)
{
    return m_groups->removeGroupMember(uid, std::move(password), gid, memberUid);
}

QCoro::Task<bool> OvApiClient::setGroupAdmin(qint64 uid, QString password, qint64 gid, qint64 memberUid, bool isAdmin)
{
    return m_groups->setGroupAdmin(uid, std::move(password), gid, memberUid, isAdmin);
}

QCoro::Task<bool> OvApiClient::uploadGroupAvatar(qint64 uid, QString password, qint64 gid, QByteArray picture)
{
    return m_groups->uploadGroupAvatar(uid, std::move(password), gid, std::move(picture));
}

QCoro::Task<bool> OvApiClient::addEssence(qint64 uid, QString password, qint64 gid, qint64 mid)
{
    return m_groups->addEssence(uid, std::move(password), gid, mid);
}

QCoro::Task<bool> OvApiClient::removeEssence(qint64 uid, QString password, qint64 gid, qint64 mid)
{
    return m_groups->removeEssence(uid, std::move(password), gid, mid);
}

QCoro::Task<std::optional<EssenceResult>> OvApiClient::queryEssence(qint64 uid, QString password, qint64 gid)
{
    return m_groups->queryEssence(uid, std::move(password), gid);
}

QCoro::Task<OvSendMessageResult> OvApiClient::sendMessage(qint64 uid, QString password, QString recipient,
                                                          QString content, OvSendMessageOptions options)
{
    return m_messages->sendMessage(uid, std::move(password), std::move(recipient), std::move(content),
                                   std::move(options));
}

QCoro::Task<OvMessageSyncBatch> OvApiClient::syncMessages(qint64 uid, QString password, QString roomId,
                                                          std::optional<qint64> lastMid, qint64 lastSeq, int limit,
                                                          QList<OvSequenceRange> missingRanges,
                                                          QList<qint64> missingSequences)
{
    return m_messages->syncMessages(uid, std::move(password), std::move(roomId), std::move(lastMid), lastSeq, limit,
                                    std::move(missingRanges), std::move(missingSequences));
}

QCoro::Task<QList<ChatMessage>> OvApiClient::queryMessageHistory(qint64 uid, QString password, qint64 targetUid,
                                                                 qint64 beforeMid, std::optional<qint64> groupId)
{
    return m_messages->queryMessageHistory(uid, std::move(password), targetUid, beforeMid, std::move(groupId));
}

QCoro::Task<QList<PinnedMessage>> OvApiClient::getPinnedMessages(qint64 uid, QString password, qint64 gid)
{
    return m_messages->getPinnedMessages(uid, std::move(password), gid);
}

QCoro::Task<bool> OvApiClient::pinMessage(qint64 uid, QString password, qint64 gid, qint64 mid)
{
    return m_messages->pinMessage(uid, std::move(password), gid, mid);
}

QCoro::Task<bool> OvApiClient::unpinMessage(qint64 uid, QString password, qint64 gid, qint64 pinId)
{
    return m_messages->unpinMessage(uid, std::move(password), gid, pinId);
}

QCoro::Task<std::optional<OvJson>> OvApiClient::redirectMessages(qint64 uid, QString password, QString recipient,
                                                                 QList<qint64> mids, QString clientMid)
{
    return m_messages->redirectMessages(uid, std::move(password), std::move(recipient), std::move(mids),
                                        std::move(clientMid));
}

QCoro::Task<std::optional<OvJson>> OvApiClient::recallMessage(qint64 uid, QString password, qint64 mid)
{
    return m_messages->recallMessage(uid, std::move(password), mid);
}

QCoro::Task<std::optional<OvJson>> OvApiClient::getRecalledOriginal(qint64 uid, QString password, qint64 mid)
{
    return m_messages->getRecalledOriginal(uid, std::move(password), mid);
}

QCoro::Task<std::optional<OvReadReceipt>> OvApiClient::queryReadReceipt(qint64 uid, QString password, QString roomId,
                                                                        qint64 mid)
{
    return m_messages->queryReadReceipt(uid, std::move(password), std::move(roomId), mid);
}

QCoro::Task<std::optional<QList<OvChatListItem>>> OvApiClient::queryChatList(qint64 uid, QString password)
{
    return m_messages->queryChatList(uid, std::move(password));
}

QCoro::Task<bool> OvApiClient::updateChatPreference(qint64 uid, QString password, QString roomId,
                                                    OvChatPreferenceUpdate update)
{
    return m_messages->updateChatPreference(uid, std::move(password), std::move(roomId), std::move(update));
}

QCoro::Task<QList<OvJson>> OvApiClient::getMentionCandidates(qint64 uid, QString password)
{
    return m_messages->getMentionCandidates(uid, std::move(password));
}

QCoro::Task<qint64> OvApiClient::unreadNotificationCount(qint64 uid, QString password)
{
    return m_notifications->unreadNotificationCount(uid, std::move(password));
}

QCoro::Task<std::optional<QList<NotificationInfo>>> OvApiClient::queryNotificationsAfter(qint64 uid, QString password,
                                                                                         double timeStamp)
{
    return m_notifications->queryNotificationsAfter(uid, std::move(password), timeStamp);
}

QCoro::Task<std::optional<QList<NotificationInfo>>> OvApiClient::queryAllNotifications(qint64 uid, QString password)
{
    return m_notifications->queryAllNotifications(uid, std::move(password));
}

QCoro::Task<std::optional<QList<NotificationInfo>>> OvApiClient::queryNotificationsBefore(qint64 uid, QString password,
                                                                                          double timeStamp)
{
    return m_notifications->queryNotificationsBefore(uid, std::move(password), timeStamp);
}

QCoro::Task<bool> OvApiClient::deleteNotificationsByIds(qint64 uid, QString password, QList<qint64> ids)
{
    return m_notifications->deleteNotificationsByIds(uid, std::move(password), std::move(ids));
}

QCoro::Task<bool> OvApiClient::markNotificationsRead(qint64 uid, QString password, QList<qint64> ids)
{
    return m_notifications->markNotificationsRead(uid, std::move(password), std::move(ids));
}

QCoro::Task<QList<Announcement>> OvApiClient::getAnnouncements()
{
    return m_notifications->getAnnouncements();
}

QCoro::Task<bool> OvApiClient::createAnnouncement(qint64 uid, QString password, QString content)
{
    return m_notifications->createAnnouncement(uid, std::move(password), std::move(content));
}

QCoro::Task<bool> OvApiClient::editAnnouncement(qint64 uid, QString password, QString key, QString content)
{
    return m_notifications->editAnnouncement(uid, std::move(password), std::move(key), std::move(content));
}

QCoro::Task<bool> OvApiClient::deleteAnnouncement(qint64 uid, QString password, QString key)
{
    return m_notifications->deleteAnnouncement(uid, std::move(password), std::move(key));
}

void OvApiClient::setOnFeatureFlags(std::function<void(const OvFeatureFlags&)> hook)
{
    return m_server->setOnFeatureFlags(std::move(hook));
}

QCoro::Task<std::optional<OvServerConfig>> OvApiClient::fetchServerInfo()
{
    return m_server->fetchServerInfo();
}

QCoro::Task<std::optional<OvServerConfig>> OvApiClient::refreshServerInfo()
{
    return m_server->refreshServerInfo();
}

QCoro::Task<int> OvApiClient::resolveTcpPort()
{
    return m_server->resolveTcpPort();
}

const OvServerConfig* OvApiClient::cachedServerConfig() const
{
    return m_server->cachedServerConfig();
}

QCoro::Task<QList<StickerPack>> OvApiClient::getCreatedStickerPacks(qint64 uid, QString password)
{
    return m_stickers->getCreatedStickerPacks(uid, std::move(password));
}

QCoro::Task<QList<OwnedStickerPack>> OvApiClient::getMyStickerPacks(qint64 uid, QString password)
{
    return m_stickers->getMyStickerPacks(uid, std::move(password));
}

QCoro::Task<OvJson> OvApiClient::getStickerMarket(QString order, QString query)
{
    return m_stickers->getStickerMarket(std::move(order), std::move(query));
}

QCoro::Task<bool> OvApiClient::setStickerOwnership(qint64 uid, QString password, QString packId, bool owned)
{
    return m_stickers->setStickerOwnership(uid, std::move(password), std::move(packId), owned);
}

QCoro::Task<bool> OvApiClient::reorderStickerOwnership(qint64 uid, QString password, QStringList packIds)
{
    return m_stickers->reorderStickerOwnership(uid, std::move(password), std::move(packIds));
}

QCoro::Task<std::optional<OvJson>> OvApiClient::createStickerPack(qint64 uid, QString password, QString name,
                                                                  QString prefix, QString description)
{
    return m_stickers->createStickerPack(uid, std::move(password), std::move(name), std::move(prefix),
                                         std::move(description));
}

QCoro::Task<bool> OvApiClient::reorderStickerItems(qint64 uid, QString password, QString packId, QStringList stickerIds)
{
    return m_stickers->reorderStickerItems(uid, std::move(password), std::move(packId), std::move(stickerIds));
}

QCoro::Task<std::optional<StickerPack>> OvApiClient::getStickerPack(QString packId)
{
    return m_stickers->getStickerPack(std::move(packId));
}

QCoro::Task<bool> OvApiClient::deleteStickerItem(qint64 uid, QString password, QString packId, QString stickerId)
{
    return m_stickers->deleteStickerItem(uid, std::move(password), std::move(packId), std::move(stickerId));
}

QCoro::Task<std::optional<OvJson>> OvApiClient::createStickerItem(qint64 uid, QString password, QString packId,
                                                                  QString slug, QString fileHash)
{
    return m_stickers->createStickerItem(uid, std::move(password), std::move(packId), std::move(slug),
                                         std::move(fileHash));
}

QCoro::Task<std::optional<OvJson>> OvApiClient::uploadSticker(qint64 uid, QString password, QString fileName,
                                                              QString fileBase64)
{
    return m_stickers->uploadSticker(uid, std::move(password), std::move(fileName), std::move(fileBase64));
}

QCoro::Task<bool> OvApiClient::deleteStickerPack(qint64 uid, QString password, QString packId)
{
    return m_stickers->deleteStickerPack(uid, std::move(password), std::move(packId));
}

QCoro::Task<std::optional<StickerItem>> OvApiClient::lookupSticker(QString code)
{
    return m_stickers->lookupSticker(std::move(code));
}

QCoro::Task<QList<SupportTicket>> OvApiClient::listMyTickets(qint64 uid, QString password)
{
    return m_tickets->listMyTickets(uid, std::move(password));
}

QCoro::Task<QList<SupportTicket>> OvApiClient::listTicketQueue(qint64 uid, QString password,
                                                               std::optional<qint64> creatorUid, bool allTickets,
                                                               std::optional<TicketPriority> priority, QString sort,
                                                               std::optional<TicketType> type)
{
    return m_tickets->listTicketQueue(uid, std::move(password), std::move(creatorUid), allTickets, std::move(priority),
                                      std::move(sort), std::move(type));
}

QCoro::Task<qint64> OvApiClient::getTicketUnreadCount(qint64 uid, QString password)
{
    return m_tickets->getTicketUnreadCount(uid, std::move(password));
}

QCoro::Task<qint64> OvApiClient::getTicketPendingCount(qint64 uid, QString password)
{
    return m_tickets->getTicketPendingCount(uid, std::move(password));
}

QCoro::Task<std::optional<SupportTicket>> OvApiClient::getTicketDetail(qint64 uid, QString password, qint64 ticketId)
{
    return m_tickets->getTicketDetail(uid, std::move(password), ticketId);
}

QCoro::Task<std::optional<QString>> OvApiClient::sendTicketMessage(qint64 uid, QString password, qint64 ticketId,
                                                                   QString content, QStringList attachmentHashes)
{
    return m_tickets->sendTicketMessage(uid, std::move(password), ticketId, std::move(content),
                                        std::move(attachmentHashes));
}

QCoro::Task<std::optional<QString>> OvApiClient::handleTicket(qint64 uid, QString password, qint64 ticketId,
                                                              QString status)
{
    return m_tickets->handleTicket(uid, std::move(password), ticketId, std::move(status));
}

QCoro::Task<std::optional<QString>> OvApiClient::updateTicketMeta(qint64 uid, QString password, qint64 ticketId,
                                                                  std::optional<qint64> assigneeUid, bool clearAssignee,
                                                                  std::optional<TicketPriority> priority)
{
    return m_tickets->updateTicketMeta(uid, std::move(password), ticketId, std::move(assigneeUid), clearAssignee,
                                       std::move(priority));
}

QCoro::Task<std::optional<qint64>> OvApiClient::createTicket(qint64 uid, QString password, TicketType type,
                                                             QString title, QString content, TicketPriority priority,
                                                             std::optional<QString> targetType,
                                                             std::optional<QString> targetId,
                                                             QStringList attachmentHashes)
{
    return m_tickets->createTicket(uid, std::move(password), std::move(type), std::move(title), std::move(content),
                                   std::move(priority), std::move(targetType), std::move(targetId),
                                   std::move(attachmentHashes));
}

QCoro::Task<QList<Punishment>> OvApiClient::listPunishments(qint64 uid, QString password, qint64 targetUid)
{
    return m_tickets->listPunishments(uid, std::move(password), targetUid);
}

QCoro::Task<std::optional<QString>> OvApiClient::createPunishment(qint64 uid, QString password,
                                                                  std::optional<qint64> durationSeconds,
                                                                  PunishmentKind kind, QString reason, qint64 targetUid)
{
    return m_tickets->createPunishment(uid, std::move(password), std::move(durationSeconds), std::move(kind),
                                       std::move(reason), targetUid);
}

QCoro::Task<bool> OvApiClient::revokePunishment(qint64 uid, QString password, qint64 punishmentId)
{
    return m_tickets->revokePunishment(uid, std::move(password), punishmentId);
}

QCoro::Task<std::optional<OvJson>> OvApiClient::instantUpload(std::optional<qint64> uid,
                                                              std::optional<QString> password, QString fileName,
                                                              QString fileHash)
{
    return m_uploads->instantUpload(std::move(uid), std::move(password), std::move(fileName), std::move(fileHash));
}

QCoro::Task<std::optional<OvJson>> OvApiClient::uploadFile(std::optional<qint64> uid, std::optional<QString> password,
                                                           QString fileName, QByteArray fileB64)
{
    return m_uploads->uploadFile(std::move(uid), std::move(password), std::move(fileName), std::move(fileB64));
}

QCoro::Task<std::optional<OvJson>> OvApiClient::uploadChunk(QByteArray chunkB64, int chunkIndex, int chunkTotal,
                                                            QString expectedHash, std::optional<QString> fileId,
                                                            QString fileName, UploadProgress onSendProgress,
                                                            std::optional<QString> password, std::optional<qint64> uid)
{
    return m_uploads->uploadChunk(std::move(chunkB64), chunkIndex, chunkTotal, std::move(expectedHash),
                                  std::move(fileId), std::move(fileName), std::move(onSendProgress),
                                  std::move(password), std::move(uid));
}

OvHttpClient* OvApiClient::uploadClient()
{
    return m_uploads->uploadClient();
}

QCoro::Task<std::optional<UserProfile>> OvApiClient::getUserByUid(qint64 uid, int avatarVersion)
{
    return m_users->getUserByUid(uid, avatarVersion);
}

QCoro::Task<std::optional<UserProfile>> OvApiClient::getUserByUsername(QString username, bool* unreachable)
{
    return m_users->getUserByUsername(std::move(username), unreachable);
}

QCoro::Task<QMap<qint64, std::optional<UserProfile>>> OvApiClient::getUsersByUids(QList<qint64> uids)
{
    return m_users->getUsersByUids(std::move(uids));
}

QCoro::Task<QList<UserSearchEntry>> OvApiClient::searchUsers(qint64 uid, QString password, QString keyword)
{
    return m_users->searchUsers(uid, std::move(password), std::move(keyword));
}

QCoro::Task<std::optional<QList<qint64>>> OvApiClient::getFriendList(qint64 uid, QString password)
{
    return m_users->getFriendList(uid, std::move(password));
}

QCoro::Task<std::optional<OvRelationship>> OvApiClient::queryRelationship(qint64 uid, QString password, qint64 target)
{
    return m_users->queryRelationship(uid, std::move(password), target);
}

QCoro::Task<OvAddFriendResult> OvApiClient::addFriend(qint64 uid, QString password, qint64 added, QString requestWord)
{
    return m_users->addFriend(uid, std::move(password), added, std::move(requestWord));
}

QCoro::Task<bool> OvApiClient::dealFriendShip(qint64 uid, QString password, qint64 dealt, QString stat)
{
    return m_users->dealFriendShip(uid, std::move(password), dealt, std::move(stat));
}

QCoro::Task<std::optional<QList<FriendRequestEntry>>> OvApiClient::queryFriendRequests(qint64 uid, QString password)
{
    return m_users->queryFriendRequests(uid, std::move(password));
}

QCoro::Task<bool> OvApiClient::blockUser(qint64 uid, QString password, qint64 target)
{
    return m_users->blockUser(uid, std::move(password), target);
}

QCoro::Task<bool> OvApiClient::unblockUser(qint64 uid, QString password, qint64 target)
{
    return m_users->unblockUser(uid, std::move(password), target);
}

QCoro::Task<std::optional<QList<qint64>>> OvApiClient::getBlockedUsers(qint64 uid, QString password)
{
    return m_users->getBlockedUsers(uid, std::move(password));
}

std::optional<QList<qint64>> OvApiClient::decodeBlockedUsersResponse(int status, const std::optional<QString>& text)
{
    return OvUserEndpoints::decodeBlockedUsersResponse(status, text);
}

QCoro::Task<std::optional<QMap<qint64, QString>>> OvApiClient::queryFriendPresence(qint64 uid, QString password,
                                                                                   std::optional<QList<qint64>> uids)
{
    return m_users->queryFriendPresence(uid, std::move(password), std::move(uids));
}

QCoro::Task<std::optional<UserProfile>> OvApiClient::getSelfProfile(std::optional<qint64> uid,
                                                                    std::optional<QString> password, int avatarVersion)
{
    return m_users->getSelfProfile(std::move(uid), std::move(password), avatarVersion);
}

QCoro::Task<bool> OvApiClient::uploadUserAvatar(qint64 uid, QString password, QByteArray picture)
{
    return m_users->uploadUserAvatar(uid, std::move(password), std::move(picture));
}

QCoro::Task<bool> OvApiClient::changePrivacy(qint64 uid, QString password, std::optional<bool> showReadStatus,
                                             std::optional<bool> showOnlineStatus)
{
    return m_users->changePrivacy(uid, std::move(password), std::move(showReadStatus), std::move(showOnlineStatus));
}

QCoro::Task<bool> OvApiClient::changePublicEmail(qint64 uid, QString password, bool publicEmail)
{
    return m_users->changePublicEmail(uid, std::move(password), publicEmail);
}

QCoro::Task<bool> OvApiClient::changeEmail(qint64 uid, QString password, QString newEmail)
{
    return m_users->changeEmail(uid, std::move(password), std::move(newEmail));
}

QCoro::Task<bool> OvApiClient::changeIntroduction(qint64 uid, QString password, QString newIntroduction)
{
    return m_users->changeIntroduction(uid, std::move(password), std::move(newIntroduction));
}

QCoro::Task<bool> OvApiClient::changeSign(qint64 uid, QString password, QString newSign)
{
    return m_users->changeSign(uid, std::move(password), std::move(newSign));
}
