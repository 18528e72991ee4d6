// Every record reader fed arbitrary JSON. The first byte picks the reader, the
// rest is the JSON text. A reader may refuse a value of the wrong kind with its
// documented exception; anything else escaping, or a memory or undefined
// behaviour fault, is a crash. What a cache writer (toJson) wrote must read
// back through the cache reader.

#include "fuzz_support.h"

#include "api/ip_override_service.h"
#include "api/ov_account_records.h"
#include "api/ov_admin_records.h"
#include "api/ov_group_records.h"
#include "api/ov_message_records.h"
#include "api/ov_user_records.h"
#include "chat/chat_room_preference.h"
#include "features/messages/stickers/recent_stickers.h"
#include "models/api_error.h"
#include "models/chat_message.h"
#include "models/chat_room.h"
#include "models/external_auth_config.h"
#include "models/file_attachment.h"
#include "models/forum_records.h"
#include "models/friend_request_entry.h"
#include "models/lenient_readers.h"
#include "models/merged_forward_preview.h"
#include "models/notification_records.h"
#include "models/pinned_message.h"
#include "models/quoted_message_preview.h"
#include "models/sticker_records.h"
#include "models/ticket_records.h"
#include "models/user_profile.h"
#include "storage/stored_payload.h"
#include "storage/upload_session.h"

#include <QDateTime>

#include <functional>
#include <iterator>
#include <stdexcept>

namespace {

using Reader = void (*)(const OvJson& json);

// Values the readers take besides the JSON.
constexpr qint64 kUid = 1001;
const QString kServerBase = QStringLiteral("http://127.0.0.1:7001");

void readChatMessage(const OvJson& json)
{
    const ChatMessage live = ChatMessage::fromServerMessage(json, kUid);
    const ChatMessage record = ChatMessage::fromMessageRecord(json, kUid);
    const ChatMessage cached = ChatMessage::fromJson(json, kUid);
    // The store keeps what toJson writes: it must read back.
    for (const ChatMessage* message : {&live, &record, &cached}) {
        const OvJson stored = message->toJson();
        ChatMessage::fromJson(stored, kUid);
        QString error;
        fuzz::check(
            StoredPayload::decode(QByteArray::fromStdString(StoredPayload::compact(stored)), kUid, &error).has_value(),
            "a stored message payload does not decode");
    }
}

// Each reader of a JSON document in the order of the first input byte. Readers
// that throw on the first kind mismatch are called one after another in their own
// entries so that a refusal by one does not hide the next.
const Reader kReaders[] = {
    // 0: the lenient value readers on every value of the document
    [](const OvJson& json) {
        const std::function<void(const OvJson&)> visit = [&visit](const OvJson& value) {
            LenientReaders::_notificationInt(&value);
            LenientReaders::_notificationDouble(&value);
            LenientReaders::notificationDateTime(&value);
            const QString text = LenientReaders::jsonTextForm(value);
            LenientReaders::parseIntText(text);
            LenientReaders::parseIsoDateTime(text);
            LenientReaders::_serverDateTime(text);
            LenientReaders::_parseSenderUid(text);
            if (value.is_structured()) {
                for (const OvJson& child : value)
                    visit(child);
            }
        };
        visit(json);
    },
    readChatMessage,
    [](const OvJson& json) {
        if (json.is_string()) ChatMessage::parseEventEnvelope(fromStd(json.get<std::string>()));
        QString error;
        StoredPayload::decode(dumpJsonBytes(json), kUid, &error);
        StoredPayload::withoutRecalledText(json);
        StoredPayload::searchText(json);
    },
    [](const OvJson& json) { FileAttachment::fromMap(json); },
    [](const OvJson& json) {
        QuotedMessagePreview::fromMap(json, 7);
        QuotedMessagePreview::_quotePreview(&json, std::nullopt);
        QuotedMessagePreview::fromJson(QuotedMessagePreview::fromJson(json).toJson());
    },
    [](const OvJson& json) {
        if (json.is_string()) MergedForwardPreview::parse(fromStd(json.get<std::string>()));
        MergedForwardPreview::fromMap(MergedForwardPreview::fromMap(json).toJson());
    },
    [](const OvJson& json) { MergedForwardEntry::fromMap(json); },
    [](const OvJson& json) { PinnedMessage::fromJson(json); },
    [](const OvJson& json) {
        GroupSearchPage::fromJson(json);
        UserSearchEntry::fromJson(json);
    },
    [](const OvJson& json) { GroupSearchEntry::fromJson(json); },
    [](const OvJson& json) { UserProfile::fromServerJson(json, QStringLiteral("http://127.0.0.1/a.png"), 3).toJson(); },
    [](const OvJson& json) { ApiError::fromResponse(json); },
    [](const OvJson& json) {
        const NotificationInfo info = NotificationInfo::fromServerJson(json);
        NotificationInfo::fromLocalJson(info.toJson());
        AppNotification::fromNotificationInfo(info);
        AppNotification::routeFor(info);
        AppNotification::roomIdFor(info);
    },
    [](const OvJson& json) { NotificationInfo::fromLocalJson(NotificationInfo::fromServerMessageInfo(json).toJson()); },
    [](const OvJson& json) { NotificationInfo::fromLocalJson(NotificationInfo::fromLocalJson(json).toJson()); },
    [](const OvJson& json) {
        if (json.is_string()) AppNotification::parsePayload(fromStd(json.get<std::string>()));
        Announcement::fromJson(QStringLiteral("a1"), json);
    },
    [](const OvJson& json) { Forum::fromServerRow(json, kServerBase).toJson(); },
    [](const OvJson& json) { ForumPost::fromJson(ForumPost::fromJson(json).toJson()); },
    [](const OvJson& json) { ForumPost::fromJson(ForumPost::fromServerRow(QStringLiteral("f1"), json).toJson()); },
    [](const OvJson& json) { ForumMember::fromServerRow(json).toJson(); },
    [](const OvJson& json) { PendingForumApproval::fromQueueEntry(QStringLiteral("q1"), json); },
    [](const OvJson& json) {
        _parseAttachments(json);
        forum_time::fromSecondsValue(&json);
    },
    [](const OvJson& json) { FriendRequestEntry::fromJson(json); },
    [](const OvJson& json) { StickerItem::fromMap(json); },
    [](const OvJson& json) { StickerPack::fromMap(json); },
    [](const OvJson& json) { OwnedStickerPack::fromMap(json); },
    [](const OvJson& json) { TicketMessage::fromJson(json); },
    [](const OvJson& json) { SupportTicket::fromJson(json); },
    [](const OvJson& json) {
        Punishment::fromJson(json);
        _toDateTime(&json);
    },
    [](const OvJson& json) {
        ExternalAuthMethod::tryParse(json);
        ExternalAuthConfig::tryParse(json);
    },
    [](const OvJson& json) { OvLoginResult::fromTokenReply(json); },
    [](const OvJson& json) { OvDeviceInfo::fromJson(json); },
    [](const OvJson& json) { OvAuthTokenInfo::fromJson(json); },
    [](const OvJson& json) { UserManagePagination::fromJson(json); },
    [](const OvJson& json) {
        OvGroupRows::groupObject(json);
        OvGroupRows::memberList(json);
    },
    [](const OvJson& json) { OvGroupPreview::fromJson(json); },
    [](const OvJson& json) { EssenceResult::fromJson(json); },
    [](const OvJson& json) { OvReadReceipt::fromJson(json); },
    [](const OvJson& json) { OvChatListItem::fromJson(json); },
    [](const OvJson& json) { OvRelationship::fromJson(json); },
    [](const OvJson& json) { ChatRoomPreference::fromJson(ChatRoomPreference::fromJson(json).toJson()); },
    [](const OvJson& json) {
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
        if (const std::optional<UploadSession> session = UploadSession::fromJson(json, now))
            fuzz::check(UploadSession::decode(session->encode(), now).has_value(),
                        "an upload session does not read back");
        if (json.is_string()) UploadSession::decode(fromStd(json.get<std::string>()), now);
    },
    [](const OvJson& json) {
        // What the preferences keep must read back.
        const RecentStickerItem item = RecentStickerItem::fromJson(json);
        RecentStickerItem::fromJson(item.toJson());
    },
    [](const OvJson& json) {
        const IpOverrideEntry entry = IpOverrideEntry::fromJson(json);
        const IpOverrideEntry again = IpOverrideEntry::fromJson(entry.toJson());
        fuzz::check(again.ip == entry.ip && again.port == entry.port, "an address override does not read back");
    },
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const Reader reader = kReaders[data[0] % std::size(kReaders)];
    const std::optional<OvJson> json = fuzz::json(data + 1, size - 1);
    if (!json) return 0;
    try {
        reader(*json);
    } catch (const OvJson::exception&) {
        // The readers' documented refusal of a value of the wrong kind.
    } catch (const std::runtime_error&) {
        // The same refusal by the account records, the user profile and the
        // external sign-in configuration.
    } catch (const std::invalid_argument&) {
        // A recent sticker entry that is not seven texts with a time.
    }
    return 0;
}
