#pragma once

#include "ui/load_state_body.h"

#include "models/forum_records.h"
#include "models/user_profile.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class AppLocalizations;
class QAbstractButton;
class QToolButton;
class QVBoxLayout;
class SheetScaffold;

// The members of one forum with their names, pictures and roles, in a bottom
// sheet. Anyone may invite a user by uid (the server decides); moderators
// remove members ranked below them, and the owner also sets their roles. Every
// change goes to the server at once and the list reloads after each success.
class ForumMemberListSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kProfileBatch = 8;
    static constexpr double kMaxHeightFraction = 0.8;

    struct Inputs {
        QString forumId;                          // decimal
        std::optional<ForumMember> ownMembership; // none when the viewer is no member
        QList<ForumMember> members;               // as the forum page last loaded them
    };

    // What a row offers the viewer.
    struct Rights {
        bool editRole = false;
        bool remove = false;
        bool operator==(const Rights&) const = default;
    };

    explicit ForumMemberListSheet(Inputs inputs, QWidget* parent = nullptr);
    ~ForumMemberListSheet() override;

    // Opens the sheet over context's window; completes once it is closed.
    static QCoro::Task<void> open(QWidget* context, Inputs inputs);

    static QString roleLabel(qint64 role, const AppLocalizations& l10n);
    // viewerUid: the signed-in uid; viewerRole: 0 without a membership.
    static Rights rightsFor(qint64 viewerRole, std::optional<qint64> viewerUid, const ForumMember& row);

    // --- state ---
    const QList<ForumMember>& members() const { return m_members; }
    const QHash<QString, UserProfile>& profiles() const { return m_profiles; }
    bool isLoading() const { return m_loading; }
    bool isClosed() const { return m_closed; }
    QString displayName(const ForumMember& member) const;
    QString headerTitle() const;

    // --- parts, for tests ---
    QAbstractButton* inviteButton() const { return m_invite; }
    QAbstractButton* refreshButton() const { return m_refresh; }
    QWidget* rowFor(const QString& uid) const;
    QAbstractButton* editButtonFor(const QString& uid) const;
    QAbstractButton* removeButtonFor(const QString& uid) const;
    QWidget* emptyView() const { return m_stack->view(LoadStateBody::State::empty); }

    // --- actions ---
    QCoro::Task<> fetchMembers();
    QCoro::Task<> removeMember(ForumMember member);
    QCoro::Task<> editRole(ForumMember member);
    QCoro::Task<> inviteMember();
    // The sheet closed: replies that arrive later change nothing.
    void markClosed();

Q_SIGNALS:
    // After each batch of profiles was taken in; count is the size of the map shown.
    void profilesShown(int count);
    void membersReloaded();
    // A remove, role change or invitation ended (whatever the outcome).
    void actionFinished();

private:
    QCoro::Task<> loadProfiles();
    void rebuild();
    QWidget* buildRow(const ForumMember& member, QWidget* parent);
    qint64 viewerRole() const;

    QString m_forumId;
    std::optional<ForumMember> m_own;
    QList<ForumMember> m_members;
    QHash<QString, UserProfile> m_profiles;
    bool m_loading = false;
    bool m_closed = false;
    quint64 m_profileLoads = 0;

    QPointer<SheetScaffold> m_frame;
    QToolButton* m_invite = nullptr;
    QToolButton* m_refresh = nullptr;
    LoadStateBody* m_stack = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_rows = nullptr;
};
