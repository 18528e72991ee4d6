/*
 * Turns the data of a forwarded conversation into the names, count and avatar shown for it. The
 * lookups answer at once from the session's own profile or the user cache, while the prefetch
 * starts the loading of what is missing. A view therefore prefetches first and asks for the names
 * again when users change.
 */
#include "features/messages/bubble/redirect_names.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "session/auth_state.h"

#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcRedirect, "RedirectMessageView")

namespace {

// The signed-in user's profile comes from the session first, so it is found even if the cache
// lacks it. Others are looked up under "U" plus the number, such as "U42".
std::optional<UserProfile> resolveProfile(std::optional<qint64> uid)
{
    if (!uid || *uid < 0) return std::nullopt;
    const AuthState& auth = AuthState::instance();
    if (auth.uid() == *uid && auth.profile()) return auth.profile();
    return ChatDataService::instance().users().get(QStringLiteral("U") + QString::number(*uid));
}

} // namespace

QString redirectRoomDisplayName(const AppLocalizations& l10n, const MergedForwardPreview& preview)
{
    if (preview.sourceRoomName && !preview.sourceRoomName->trimmed().isEmpty())
        return preview.sourceRoomName->trimmed();
    return preview.sourceIsGroup ? l10n.bubbleRedirectGroupChat() : l10n.bubbleRedirectChat();
}

// A blank name counts as missing: "  " with uid 42 and no cached profile gives "UID:42", while "
// Ann " gives "Ann".
QString redirectSenderName(std::optional<qint64> uid, const AppLocalizations& l10n,
                           const std::optional<QString>& senderName)
{
    if (senderName && !senderName->trimmed().isEmpty()) return senderName->trimmed();
    if (!uid || *uid < 0) return l10n.bubbleUnknown();
    if (const std::optional<UserProfile> profile = resolveProfile(uid);
        profile && !profile->username.trimmed().isEmpty())
        return profile->username.trimmed();
    return QStringLiteral("UID:") + QString::number(*uid);
}

std::optional<QString> redirectSenderAvatar(std::optional<qint64> uid)
{
    if (!uid || *uid < 0) return std::nullopt;
    const std::optional<UserProfile> profile = resolveProfile(uid);
    return profile ? profile->avatar() : std::nullopt;
}

QString redirectCountText(const AppLocalizations& l10n, qint64 count)
{
    return count == 1 ? l10n.bubbleRedirectOneMessage() : l10n.bubbleRedirectMessages(QString::number(count));
}

void prefetchRedirectSenders(const MergedForwardPreview& preview)
{
    // A set, so that a sender of several messages is asked for once.
    QSet<qint64> uids;
    for (const MergedForwardEntry& entry : preview.messages) {
        if (entry.senderUid && *entry.senderUid >= 0) uids.insert(*entry.senderUid);
    }
    for (const qint64 uid : std::as_const(uids)) {
        if (resolveProfile(uid)) continue;
        // The uid is a parameter, not a capture: parameters are copied into the coroutine's frame,
        // while captures would die with this temporary lambda at the first suspension. Nobody
        // awaits the task, so failures are caught and logged here.
        [](qint64 uid) -> QCoro::Task<void> {
            try {
                co_await ChatDataService::instance().profiles().ensureUserProfile(uid);
            } catch (const std::exception& error) {
                qCDebug(lcRedirect) << "Failed to prefetch sender profile for uid=" << uid << ":" << error.what();
            }
        }(uid);
    }
}
