#pragma once

#include "ui/load_state_body.h"

#include "api/ov_group_records.h"
#include "models/chat_message.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The page of one group at "/group/:gid". A member sees the group's card and a
// button into the conversation; anyone else sees its public face: owner,
// introduction, join hint, members the server shows, a read-only preview of
// public messages and the join control (direct, by reviewed request, or none).
class GroupProfileScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPreviewPageSize = 50;
    using State = LoadStateBody::State;

    // gid: as the route received it. initialData: a search row shown before the
    // server answers; groupName: the name to show until then.
    GroupProfileScreen(QString gid, std::optional<QVariantMap> initialData, std::optional<QString> groupName,
                       QWidget* parent = nullptr);
    ~GroupProfileScreen() override;

    // The group id of every request and route: a positive decimal id, else 0
    // (then the page reports "Group not found" without asking the server).
    qint64 numericGid() const { return m_numericGid; }
    QString gidText() const { return m_gid; }
    State state() const;
    QString displayName() const { return m_displayName; }
    QString ownerName() const { return m_ownerName; }
    std::optional<qint64> ownerUid() const { return m_ownerUid; }
    QString introduction() const { return m_introduction; }
    QString enterHint() const { return m_enterHint; }
    std::optional<qint64> memberCount() const { return m_memberCount; }
    std::optional<bool> requireReview() const { return m_requireReview; }
    bool isMember() const { return m_isMember; }
    bool isJoining() const { return m_joining; }
    bool requestPending() const { return m_requestPending; }
    bool allowDirectJoin() const { return m_allowDirectJoin; }
    bool publicMessages() const { return m_publicMessages; }
    const QList<OvGroupPreviewMember>& previewMembers() const { return m_previewMembers; }
    const std::optional<QList<ChatMessage>>& previewMessages() const { return m_previewMessages; }
    bool isPreviewLoading() const { return m_previewLoading; }
    std::optional<qint64> oldestPreviewMid() const { return m_oldestPreviewMid; }
    bool hasOlderPreview() const { return m_hasOlderPreview; }
    QString groupAvatarUrl() const { return m_groupAvatarUrl; }

    // The sender line of a preview row; empty for a missing or negative uid.
    QString previewSenderName(std::optional<qint64> uid) const;
    // The body line of a preview row.
    QString previewBody(const ChatMessage& message) const;

    QPushButton* actionButton() const { return m_action; }
    QPushButton* olderButton() const { return m_older; }
    QToolButton* closeButton() const { return m_close; }
    // The collapsed band over the top while the page is scrolled past its header.
    QWidget* pinnedBand() const { return m_pinnedBand; }
    QToolButton* copyButton() const { return m_copy; }
    QPushButton* retryButton() const { return m_retry; }
    // The preview rows' texts as shown, top first ("name\nbody", or the body alone).
    QStringList shownPreviewRows() const;
    // The member chips' names as shown.
    QStringList shownMemberChips() const;

    QCoro::Task<> load();
    QCoro::Task<> joinGroup();
    QCoro::Task<> loadOlderPreviewMessages();
    // Leaves the page: back when something lies below it, else to "/chat".
    void close();

Q_SIGNALS:
    // A load finished (loaded or failed).
    void loadFinished();
    // The message preview changed (a page arrived or failed).
    void previewChanged();
    // A join attempt settled.
    void joinFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> loadPreviewMessages(qint64 uid, QString password);
    void applyPreviewPage(const QList<ChatMessage>& page, bool replace);
    void prefetchPreviewSenders(const QList<ChatMessage>& messages);
    QCoro::Task<> copyText(QString text, QString success);
    void showSnack(const QString& message, bool error = false);
    void openConversation();
    void render();
    QWidget* buildLoaded();
    QWidget* card(const QString& title, QVBoxLayout** body);

    const QString m_gid;
    const qint64 m_numericGid;
    const std::optional<QVariantMap> m_initialData;
    const std::optional<QString> m_groupName;

    bool m_loading = true;
    std::optional<QString> m_errorCode;
    QString m_displayName;
    std::optional<qint64> m_ownerUid;
    QString m_ownerName;
    QString m_introduction;
    QString m_enterHint;
    std::optional<qint64> m_memberCount;
    std::optional<bool> m_requireReview;
    bool m_isMember = false;
    bool m_joining = false;
    bool m_requestPending = false;
    bool m_allowDirectJoin = false;
    bool m_publicMessages = false;
    QList<OvGroupPreviewMember> m_previewMembers;
    std::optional<QList<ChatMessage>> m_previewMessages;
    bool m_previewLoading = false;
    std::optional<qint64> m_oldestPreviewMid;
    bool m_hasOlderPreview = false;
    QString m_groupAvatarUrl;
    QString m_baseUrl;
    std::optional<qint64> m_authUid;
    std::optional<QString> m_authPassword;

    LoadStateBody* m_pages = nullptr;
    QScrollArea* m_scroll = nullptr;
    QPushButton* m_retry = nullptr;
    QToolButton* m_close = nullptr;
    QWidget* m_pinnedBand = nullptr;
    QPushButton* m_action = nullptr;
    QPushButton* m_older = nullptr;
    QToolButton* m_copy = nullptr;
    QList<QLabel*> m_previewRowLabels;
    QList<QLabel*> m_chipLabels;
};
