/*
 * Keeps drafts and acknowledgements as entries of the preferences store, apart for each server
 * address and signed-in uid. _scopePart() builds that scope, _scopedKey() joins it with kind, type
 * and id to a key, and a twin key from metaKeyOf() holds a draft's time of saving. Saving, loading
 * and clearing one draft go straight to its key; clearDraftGroup() and listDrafts() scan the keys
 * by prefix and take them apart with splitTypeAndId(). Without a signed-in uid there is no key and
 * the operations end quietly, while a failed write to the store throws.
 */
#include "storage/draft_service.h"

#include "api/ov_api_client.h"
#include "base/seam_default.h"
#include "models/settings_service.h"
#include "storage/signed_in_uid_source.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <limits>
#include <stdexcept>

const QString DraftService::kDraftPrefix = QStringLiteral("orvane_draft_");
// Does not begin with kDraftPrefix, because "m" stands where that has "_". Scans for drafts
// therefore pass over the time entries.
const QString DraftService::kMetaPrefix = QStringLiteral("orvane_draftmeta_");

namespace {

// Returns a reference so that setUidSource() can assign through it. The pointer is not owned:
// whoever installs a source must keep it alive until it is replaced or set to null.
SignedInUidSource*& uidSource()
{
    static SignedInUidSource* source = nullptr;
    return source;
}

// The types the program stores, longest first, so that a key splits at the right "_".
const QStringList& knownTypes()
{
    static const QStringList types{QStringLiteral("forum_comment"), QStringLiteral("forum_create"),
                                   QStringLiteral("forum_post"), QStringLiteral("chat")};
    return types;
}

// Every key of the preferences store. The store keeps memory and file equal
// (a failed write is rolled back), so the file's keys are the store's keys.
QStringList preferenceKeys()
{
    QStringList keys;
    QFile file(SettingsService::instance().filePath());
    // An unreadable or malformed file yields no keys, so listing finds nothing and clearing a
    // group removes nothing.
    if (!file.open(QIODevice::ReadOnly)) return keys;
    const std::optional<OvJson> json = parseJson(file.readAll());
    if (!json || !json->is_object()) return keys;
    for (const auto& [key, value] : json->items())
        keys << fromStd(key);
    return keys;
}

// Decides whether a field is worth keeping a draft for. Strings are not trimmed, so a single space
// counts as filled, and so do 0 and false; null, "" and [] do not.
bool isFilled(const OvJson& value)
{
    if (value.is_null()) return false;
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    if (value.is_array()) return !value.empty();
    return true; // numbers, booleans and objects (even empty ones)
}

// A stored key's remainder "type_encodedId" split into type and id.
std::optional<std::pair<QString, QString>> splitTypeAndId(const QString& rest)
{
    for (const QString& type : knownTypes()) {
        // forum_post_NDI= gives the type forum_post and the id 42.
        if (rest.startsWith(type + u'_'))
            return std::make_pair(type, DraftService::_decodeId(rest.mid(type.size() + 1)));
    }
    // Another type: the first split whose remainder is exactly the encoding of an id.
    for (qsizetype at = rest.indexOf(u'_', 1); at > 0; at = rest.indexOf(u'_', at + 1)) {
        const QString encoded = rest.mid(at + 1);
        const QString decoded = DraftService::_decodeId(encoded);
        if (DraftService::_encode(decoded) == encoded) return std::make_pair(rest.left(at), decoded);
    }
    return std::nullopt;
}

void throwIfFailed(bool ok)
{
    if (!ok) throw std::runtime_error("DraftService: the preferences store could not be written");
}

} // namespace

QString DraftRecord::title() const
{
    const auto text = jsonString(data, "title");
    return text ? text->trimmed() : QString();
}

QString DraftRecord::content() const
{
    const auto text = jsonString(data, "content");
    return text ? text->trimmed() : QString();
}

QList<FileAttachment> DraftRecord::attachments() const
{
    QList<FileAttachment> out;
    const auto it = data.find("attachments");
    if (it == data.end() || !it->is_array()) return out;
    for (const OvJson& element : *it) {
        // Elements that are no objects are skipped, so one bad entry does not cost the others.
        if (element.is_object()) out << FileAttachment::fromMap(element);
    }
    return out;
}

DraftService& DraftService::instance()
{
    static DraftService service;
    return service;
}

SignedInUidSource* DraftService::installedUidSource()
{
    return uidSource();
}

void DraftService::setUidSource(SignedInUidSource* source)
{
    uidSource() = source;
}

QString DraftService::_encode(const QString& text)
{
    // The URL-safe alphabet with padding: 42 becomes NDI=. The result is plain ASCII, whatever
    // characters the text has.
    return QString::fromLatin1(text.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

// The reverse of _encode(). Text that is no valid encoding comes back unchanged, so a caller that
// must tell the two cases apart has to encode the result and compare.
QString DraftService::_decodeId(const QString& text)
{
    for (QChar c : text) {
        // toLatin1() below would replace characters it cannot hold, so text beyond ASCII is sorted
        // out first.
        if (c.unicode() > 0x7f) return text;
    }
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64UrlEncoding |
                                                                             QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return text;
    // Stateless, because no further input follows: a sequence cut off at the end is an error now
    // and is not held back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString result = utf8.decode(*decoded);
    if (utf8.hasError()) return text;
    return result;
}

QString DraftService::_draftGroup(const QString& type)
{
    // Every type other than chat belongs to the forum group, unknown ones included.
    return type == u"chat" ? QStringLiteral("chat") : QStringLiteral("forum");
}

bool DraftService::_isEnabled(const QString& type)
{
    const QString key = type == u"chat" ? QStringLiteral("saveChatDrafts") : QStringLiteral("saveForumDrafts");
    // Saving is on as long as the user has not set the preference.
    return SettingsService::instance().getValue<bool>(key, true);
}

QCoro::Task<std::optional<QString>> DraftService::_scopePart()
{
    const SignedInUidSource* source = uidSource();
    if (!source) reportSeamDefault("SignedInUidSource", "signedInUid");
    // The uid is read before the suspension below, so the source is not touched afterwards, when
    // it may have been replaced.
    const std::optional<qint64> uid = source ? source->signedInUid() : std::nullopt;
    if (!uid) co_return std::nullopt;
    const QString base = co_await OvApiClient::instance().transport().getBaseUrl();
    co_return _encode(base + u':' + QString::number(*uid));
}

QCoro::Task<std::optional<QString>> DraftService::_scopedKey(QString kind, QString type, QString id)
{
    const std::optional<QString> scope = co_await _scopePart();
    if (!scope) co_return std::nullopt;
    // With the kind "draft" the key begins with kDraftPrefix, which the scans rely on; the two
    // must change together. The kind "ack" gives orvane_ack_ and stays out of those scans.
    co_return QStringLiteral("orvane_") + kind + u'_' + *scope + u'_' + type + u'_' + _encode(id);
}

// Expects a key that begins with kDraftPrefix, as that many characters are cut off unchecked.
// orvane_draft_ plus a remainder becomes orvane_draftmeta_ plus the same remainder.
QString DraftService::metaKeyOf(const QString& draftKey)
{
    return kMetaPrefix + draftKey.mid(kDraftPrefix.size());
}

void DraftService::removeKey(const QString& key)
{
    auto& settings = SettingsService::instance();
    // A missing key is no error and causes no write; only a removal that fails throws.
    if (settings.contains(key)) throwIfFailed(settings.remove(key));
}

QCoro::Task<void> DraftService::saveDraft(QString type, QString id, OvJson data)
{
    // With saving switched off, a draft stored earlier stays as it is.
    if (!_isEnabled(type)) co_return;
    const std::optional<QString> key = co_await _scopedKey(QStringLiteral("draft"), type, id);
    if (!key) co_return;
    // Data that is no object, or has no filled field, counts as empty. Saving it deletes the
    // stored draft, so clearing the input fields leaves no stale text behind.
    bool empty = true;
    if (data.is_object()) {
        for (const auto& [name, value] : data.items()) {
            if (isFilled(value)) {
                empty = false;
                break;
            }
        }
    }
    if (empty) {
        removeKey(*key);
        removeKey(metaKeyOf(*key));
        co_return;
    }
    auto& settings = SettingsService::instance();
    throwIfFailed(settings.setValue(*key, dumpJson(data)));
    // m_nowMs, when set, replaces the system clock.
    const qint64 now = m_nowMs ? m_nowMs() : QDateTime::currentMSecsSinceEpoch();
    // Written after the draft itself: if this write fails, the text is already stored and merely
    // keeps an older time or none, which listDrafts() copes with.
    throwIfFailed(settings.setValue(metaKeyOf(*key), now));
}

QCoro::Task<std::optional<OvJson>> DraftService::loadDraft(QString type, QString id)
{
    // Switching the preference off hides stored drafts without deleting them.
    if (!_isEnabled(type)) co_return std::nullopt;
    const std::optional<QString> key = co_await _scopedKey(QStringLiteral("draft"), type, id);
    if (!key) co_return std::nullopt;
    const QString text = SettingsService::instance().getValue<QString>(*key, QString());
    if (text.isEmpty()) co_return std::nullopt;
    const std::optional<OvJson> json = parseJson(text);
    // A missing, empty or malformed entry all look the same to the caller: no draft.
    if (!json || !json->is_object()) co_return std::nullopt;
    co_return *json;
}

QCoro::Task<void> DraftService::clearDraft(QString type, QString id)
{
    // The preference is not asked here, so a draft can be removed while saving is off.
    const std::optional<QString> key = co_await _scopedKey(QStringLiteral("draft"), type, id);
    if (!key) co_return;
    removeKey(*key);
    removeKey(metaKeyOf(*key));
}

QCoro::Task<void> DraftService::clearDraftGroup(QString group)
{
    const std::optional<QString> scope = co_await _scopePart();
    if (!scope) co_return;
    const QString prefix = kDraftPrefix + *scope + u'_';
    const QStringList keys = preferenceKeys();
    for (const QString& key : keys) {
        if (!key.startsWith(prefix)) continue;
        const QString rest = key.mid(prefix.size());
        const auto split = splitTypeAndId(rest);
        // A key that cannot be split still has to be assigned to a group, so the text before its
        // first underscore stands in for the type. Anything but chat is then cleared with the
        // forum group.
        const QString type = split ? split->first : rest.section(u'_', 0, 0);
        if (_draftGroup(type) != group) continue;
        removeKey(key);
        removeKey(metaKeyOf(key));
    }
}

QCoro::Task<QList<DraftRecord>> DraftService::listDrafts()
{
    QList<DraftRecord> records;
    const std::optional<QString> scope = co_await _scopePart();
    if (!scope) co_return records;
    const QString prefix = kDraftPrefix + *scope + u'_';
    auto& settings = SettingsService::instance();
    const QStringList keys = preferenceKeys();
    for (const QString& key : keys) {
        if (!key.startsWith(prefix)) continue;
        const QString rest = key.mid(prefix.size());
        const qsizetype underscore = rest.indexOf(u'_', 1);
        // Keeps the types that start with forum_, such as forum_post and forum_create; chat drafts
        // are not listed.
        if (underscore < 0 || rest.left(underscore) != u"forum") continue;
        const QString text = settings.getValue<QString>(key, QString());
        if (text.isEmpty()) continue;
        const std::optional<OvJson> json = parseJson(text);
        if (!json || !json->is_object()) continue;
        const auto split = splitTypeAndId(rest);
        if (!split) continue;
        DraftRecord record;
        record.type = split->first;
        record.id = split->second;
        record.data = *json;
        const QString metaKey = metaKeyOf(key);
        if (settings.contains(metaKey)) {
            // The smallest qint64 stands for "no value", so that a stored time of 0 remains a real
            // time.
            constexpr qint64 kMissing = std::numeric_limits<qint64>::min();
            const qint64 ms = settings.getValue<qint64>(metaKey, kMissing);
            if (ms != kMissing) record.updatedAt = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        }
        records << record;
    }
    // Newest first, then the drafts without a time, ordered by id. Times 100, none (b), 200, none
    // (a) come out as 200, 100, a, b. Drafts with equal times keep the order of the keys.
    std::stable_sort(records.begin(), records.end(), [](const DraftRecord& a, const DraftRecord& b) {
        if (a.updatedAt && b.updatedAt) return *a.updatedAt > *b.updatedAt;
        if (a.updatedAt.has_value() != b.updatedAt.has_value()) return a.updatedAt.has_value();
        return a.id < b.id;
    });
    co_return records;
}

// Remembers one value per id, and a later value overwrites it. isAcknowledged() compares the value
// too, so a hint confirmed as "v1" counts as unconfirmed when asked for "v2".
QCoro::Task<void> DraftService::acknowledge(QString id, QString value)
{
    const std::optional<QString> key =
        co_await _scopedKey(QStringLiteral("ack"), QStringLiteral("group_enter_hint"), id);
    if (!key) co_return;
    throwIfFailed(SettingsService::instance().setValue(*key, value));
}

QCoro::Task<bool> DraftService::isAcknowledged(QString id, QString value)
{
    const std::optional<QString> key =
        co_await _scopedKey(QStringLiteral("ack"), QStringLiteral("group_enter_hint"), id);
    if (!key) co_return false;
    auto& settings = SettingsService::instance();
    // Without this check an empty value would match the default of a missing entry and count as
    // acknowledged.
    if (!settings.contains(*key)) co_return false;
    co_return settings.getValue<QString>(*key, QString()) == value;
}
