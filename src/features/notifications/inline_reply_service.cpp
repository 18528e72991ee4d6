/*
 * Sends the text typed into a notification as a message to the room named in its payload. handle
 * checks the activation and the room id, gets the account from resolveCredentials and waits for
 * the server's answer. Whatever is missing on the way ends in false, and the caller then leaves
 * the notification in place.
 */
#include "features/notifications/inline_reply_service.h"

#include "api/ov_api_client.h"
#include "models/notification_records.h"
#include "platform/desktop_notifier.h"
#include "session/auth_state.h"

#include <QDateTime>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcInlineReply, "InlineReplyService")

QCoro::Task<bool> InlineReplyService::handle(ToastActivation activation)
{
    const QString text = activation.input.value_or(QString()).trimmed();
    if (activation.actionId != u"reply" || text.isEmpty() || activation.payload.isEmpty()) co_return false;
    const std::optional<QString> roomId = AppNotification::parsePayload(activation.payload).first;
    // Only ids that start with U or G can be replied to.
    if (!roomId || !(roomId->startsWith(u'U') || roomId->startsWith(u'G'))) co_return false;

    const std::optional<Credentials> credentials = co_await resolveCredentials();
    if (!credentials) co_return false;

    OvSendMessageOptions options;
    options.clientMid = QStringLiteral("c%1").arg(QDateTime::currentMSecsSinceEpoch() * 1000);
    const QString room = *roomId;
    const OvSendMessageResult result = co_await OvApiClient::instance().messages().sendMessage(
        credentials->uid, credentials->password, room, text, options);
    // A refused send is no success: the server must have taken the message.
    if (!result.sent()) co_return false;
    co_return true;
}

QCoro::Task<std::optional<InlineReplyService::Credentials>> InlineReplyService::resolveCredentials()
{
    AuthState& auth = AuthState::instance();
    // A reply may come before the session is loaded, so init runs first, but only when neither uid
    // is known.
    if (!auth.uid() && !auth.savedUid()) {
        try {
            co_await auth.init();
        } catch (const std::exception& error) {
            qCWarning(lcInlineReply) << "InlineReplyService: AuthState.init failed:" << error.what();
            co_return std::nullopt;
        }
    }
    const std::optional<qint64> uid = auth.uid() ? auth.uid() : auth.savedUid();
    if (!uid) co_return std::nullopt;
    const QString password = auth.password().value_or(QString());
    // A token session may go on with an empty password; otherwise an empty one means there is
    // nothing to sign in with.
    const bool tokenSession = auth.authMode() == OvAuthMode::jwt && auth.token().has_value();
    if (!tokenSession && password.isEmpty()) co_return std::nullopt;
    co_return Credentials{password, *uid};
}
