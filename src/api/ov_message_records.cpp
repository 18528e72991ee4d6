/*
 * Turns the replies of the message endpoints into typed records. The receipt and chat row
 * conversions fill gaps with defaults but throw on values of the wrong type, so their callers must
 * be ready to catch. The conversion of a send reply instead puts failures into the result's error
 * code, so that a sender can tell a lost connection from a refusal or an unusable answer.
 */
#include "api/ov_message_records.h"

#include "api/ov_api_transport.h"
#include "models/api_error.h"
#include "models/record_readers.h"

using namespace record_json;

OvReadReceipt OvReadReceipt::fromJson(const OvJson& reply)
{
    OvReadReceipt receipt;
    receipt.hidden = isTrue(reply, "hidden");
    receipt.readCount = strictInt(reply, "read_count").value_or(0);
    receipt.readerLastSeq = strictInt(reply, "reader_last_seq").value_or(0);
    return receipt;
}

// Fields with a fallback hide whether the key was there; the optional ones keep "not sent"
// distinct, so a missing is_pinned stays unset and does not become false.
OvChatListItem OvChatListItem::fromJson(const OvJson& row)
{
    if (!row.is_object()) throwTypeError("chat list row", "an object");
    OvChatListItem item;
    item.roomId = strictText(row, "room_id").value_or(QString());
    item.roomType = strictText(row, "room_type").value_or(QStringLiteral("direct"));
    item.partnerUid = strictInt(row, "partner_uid").value_or(0);
    item.username = strictText(row, "username").value_or(QString());
    item.avatar = strictText(row, "avatar");
    item.lastContent = strictText(row, "last_content");
    item.lastTime = strictNumber(row, "last_time");
    item.lastMid = strictInt(row, "last_mid");
    item.lastSeq = strictInt(row, "last_seq");
    item.lastDeleted = strictBool(row, "last_deleted").value_or(false);
    item.isFriend = strictBool(row, "is_friend").value_or(false);
    item.isPinned = strictBool(row, "is_pinned");
    item.notifyLevel = strictInt(row, "notify_level");
    item.alias = strictText(row, "alias");
    item.description = strictText(row, "description");
    item.unreadCount = strictInt(row, "unread_count").value_or(0);
    item.lastContentType = strictText(row, "last_content_type");
    strictNumber(row, "last_sender_uid");
    return item;
}

OvSendMessageResult OvSendMessageResult::fromReplyText(const std::optional<QString>& text)
{
    OvSendMessageResult result;
    if (!text) {
        result.errorCode = QStringLiteral("network");
        return result;
    }
    try {
        result.reply = OvApiTransport::parseJsonMap(text);
    } catch (const OvJson::exception&) {
        result.reply.reset();
    }
    if (!result.reply) {
        result.errorCode = QStringLiteral("invalid_response");
        return result;
    }
    // Read before the checks below, so that a refused message carries its restriction beside the
    // error code.
    result.restrictionCode = OvApiTransport::readRestrictionError(text);
    const OvJson& reply = *result.reply;
    const OvJson* success = present(reply, "success");
    // An "error" refuses the message even next to "success": true. With neither key, the mid
    // decides.
    const bool refused =
        present(reply, "error") != nullptr || (success && success->is_boolean() && !success->get<bool>());
    if (refused) {
        result.errorCode = ApiError::fromResponse(reply).error;
        return result;
    }
    const std::optional<qint64> mid = LenientReaders::_notificationInt(present(reply, "mid"));
    // An id must be positive: a mid of 0 counts as no acceptance, though the reply stays in the
    // result.
    if (!mid || *mid <= 0) {
        result.errorCode = QStringLiteral("invalid_response");
        return result;
    }
    result.mid = mid;
    return result;
}
