#pragma once

#include "models/user_profile.h"

#include <QFrame>

#include <functional>

class AccountRoleBadge;
class AccountNameWidget;
class ProfilePictureWidget;
class QLabel;
class QVBoxLayout;
class SignatureEditorWidget;

// The gradient banner over the card of a profile with an avatar: 16:7 of the
// width, rounded at the top, with the avatar over its lower left edge.
class AccountProfileBanner : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kAvatarRadius = 32;
    static constexpr int kAvatarOverhang = 24;

    explicit AccountProfileBanner(ProfilePictureWidget* avatar, QWidget* parent = nullptr);

    int bannerHeight() const;
    // The banner's height with the avatar's overhang for a width.
    static int heightFor(int width);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ProfilePictureWidget* m_avatar;
};

// The account page's profile card: avatar (with the banner when the profile
// has an avatar), the user name, "@" and the name with the role badge, and the
// signature editor.
class AccountProfileCard : public QFrame
{
    Q_OBJECT
public:
    AccountProfileCard(const UserProfile& profile, std::function<void(const QString&)> onSaveSignature,
                       QWidget* parent = nullptr);

    void setProfile(const UserProfile& profile);

    bool hasBanner() const { return m_banner != nullptr; }
    AccountProfileBanner* banner() const { return m_banner; }
    ProfilePictureWidget* avatar() const { return m_avatar; }
    AccountNameWidget* nameLabel() const { return m_name; }
    QLabel* handleLabel() const { return m_handle; }
    AccountRoleBadge* roleBadge() const { return m_badge; }
    SignatureEditorWidget* signatureEditor() const { return m_signature; }

Q_SIGNALS:
    void avatarTapped();

private:
    void build();
    QWidget* buildTextBlock(QWidget* parent);

    UserProfile m_profile;
    std::function<void(const QString&)> m_onSave;
    bool m_builtWithAvatar = false;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_body = nullptr;
    AccountProfileBanner* m_banner = nullptr;
    ProfilePictureWidget* m_avatar = nullptr;
    AccountNameWidget* m_name = nullptr;
    QLabel* m_handle = nullptr;
    AccountRoleBadge* m_badge = nullptr;
    SignatureEditorWidget* m_signature = nullptr;
};
