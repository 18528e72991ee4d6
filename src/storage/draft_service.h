#pragma once

#include "base/ov_json.h"
#include "models/file_attachment.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class SignedInUidSource;

// One listed draft.
struct DraftRecord {
    QString type;
    QString id;
    OvJson data = OvJson::object();
    std::optional<QDateTime> updatedAt;

    QString title() const;   // the data's "title" trimmed, or ""
    QString content() const; // the data's "content" trimmed, or ""
    QList<FileAttachment> attachments() const;
};

// Unfinished texts (message input, forum posts, comments, new forums) and
// one-time acknowledgements (a dismissed group entry hint), kept in the
// preferences store per server base address and signed-in user. Holds no
// state: every call reads and writes the preferences store. Without a
// signed-in user nothing is stored and every read is empty. A preferences
// write that fails throws std::runtime_error.
class DraftService
{
public:
    static DraftService& instance();

    static const QString kDraftPrefix; // "orvane_draft_"
    static const QString kMetaPrefix;  // "orvane_draftmeta_"

    // Where the signed-in uid comes from (registered by the session, which
    // lives above storage); nobody is signed in without one.
    static void setUidSource(SignedInUidSource* source);
    static SignedInUidSource* installedUidSource();

    QCoro::Task<void> saveDraft(QString type, QString id, OvJson data);
    QCoro::Task<std::optional<OvJson>> loadDraft(QString type, QString id);
    QCoro::Task<void> clearDraft(QString type, QString id);
    QCoro::Task<void> clearDraftGroup(QString group);
    QCoro::Task<QList<DraftRecord>> listDrafts();
    QCoro::Task<void> acknowledge(QString id, QString value);
    QCoro::Task<bool> isAcknowledged(QString id, QString value);

    static QString _draftGroup(const QString& type); // "chat" or "forum"
    static bool _isEnabled(const QString& type);
    // "orvane_" + kind + "_" + scope + "_" + type + "_" + base64url(id); nullopt without a signed-in uid.
    QCoro::Task<std::optional<QString>> _scopedKey(QString kind, QString type, QString id);
    // base64url and UTF-8 decoded; the text itself when either step fails.
    static QString _decodeId(const QString& text);
    // base64url of the UTF-8 bytes, "=" kept.
    static QString _encode(const QString& text);

    // Test-only: the clock of the updated times (milliseconds since the epoch).
    void setClockForTests(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }

private:
    DraftService() = default;
    QCoro::Task<std::optional<QString>> _scopePart();
    static void removeKey(const QString& key);
    static QString metaKeyOf(const QString& draftKey);

    std::function<qint64()> m_nowMs;
};
