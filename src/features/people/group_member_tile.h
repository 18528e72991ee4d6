#pragma once

#include "features/people/group_member_roles.h"

#include <QList>
#include <QWidget>

#include <optional>

class ProfilePictureWidget;
class QAction;
class QLabel;
class QToolButton;

// One row of the group's member list: avatar, name (" (me)" on the own row),
// the role line, and at the end the owner's menu or the role's symbol. A click
// on the row asks for the member's profile.
class GroupMemberTile : public QWidget
{
    Q_OBJECT
public:
    GroupMemberTile(qint64 uid, const QString& name, const QString& role, std::optional<QString> avatarUrl,
                    GroupRoles::MemberRowActions actions, QWidget* parent = nullptr);

    qint64 uid() const { return m_uid; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* roleLabel() const { return m_role; }
    ProfilePictureWidget* avatar() const { return m_avatar; }
    QToolButton* menuButton() const { return m_menuButton; }
    // The menu's entries in order ("admin", "owner", "remove" as their data); empty without a menu.
    QList<QAction*> menuActions() const { return m_actions; }
    // The symbol at the end: "owner", "admin" or empty.
    QString badge() const { return m_badge; }

Q_SIGNALS:
    void tapped(qint64 uid);
    // value: "admin", "owner" or "remove".
    void menuChosen(qint64 uid, const QString& value);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    qint64 m_uid;
    QLabel* m_name = nullptr;
    QLabel* m_role = nullptr;
    ProfilePictureWidget* m_avatar = nullptr;
    QToolButton* m_menuButton = nullptr;
    QList<QAction*> m_actions;
    QString m_badge;
    bool m_hovered = false;
};
