#pragma once

#include "models/user_profile.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class FormField;
class KitButton;
class KitSwitch;
class ProfilePictureWidget;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The signed-in user's own profile: e-mail, whether it is public, the two
// privacy switches, the signature, the introduction and the avatar. Edits a
// copy of the session's profile as it was when the page opened and, on save,
// sends only what changed, one request per kind of change in a fixed order,
// then reloads the own profile.
class ProfileEditScreen : public QWidget
{
    Q_OBJECT
public:
    explicit ProfileEditScreen(QWidget* parent = nullptr);

    const std::optional<UserProfile>& loadedProfile() const { return m_loaded; }
    bool isSaving() const { return m_saving; }
    bool hasPickedAvatar() const { return m_pickedPath.has_value() || m_pickedBytes.has_value(); }

    FormField* emailField() const { return m_email; }
    QLineEdit* bioField() const { return m_bio; }
    QPlainTextEdit* introductionField() const { return m_introduction; }
    KitSwitch* publicEmailSwitch() const { return m_publicEmail; }
    KitSwitch* readStatusSwitch() const { return m_readStatus; }
    KitSwitch* onlineStatusSwitch() const { return m_onlineStatus; }
    KitButton* saveButton() const { return m_save; }
    KitButton* changePasswordButton() const { return m_changePassword; }
    QWidget* avatarBlock() const { return m_avatarBlock; }

    // The avatar dialog: "Change Avatar" (the file selector) and, when there is
    // something to remove, "Remove Avatar".
    QCoro::Task<> selectAvatar();
    // Takes the image file at path as the picked avatar; false when unreadable.
    bool pickAvatarFile(const QString& path);
    // Drops the picked file; nothing is sent.
    void removePickedAvatar();
    QCoro::Task<> saveProfile();

Q_SIGNALS:
    // A save finished (whatever its outcome) while the page was still shown.
    void saveFinished(bool allSaved);

private:
    void onAuthChanged();
    void setSaving(bool saving);
    void refreshAvatar();
    void leave();

    std::optional<UserProfile> m_loaded;
    bool m_saving = false;
    std::optional<QString> m_pickedPath;
    std::optional<QByteArray> m_pickedBytes;

    QWidget* m_avatarBlock = nullptr;
    ProfilePictureWidget* m_avatar = nullptr;
    QLabel* m_pickedPreview = nullptr;
    FormField* m_email = nullptr;
    QLineEdit* m_bio = nullptr;
    QPlainTextEdit* m_introduction = nullptr;
    KitSwitch* m_publicEmail = nullptr;
    KitSwitch* m_readStatus = nullptr;
    KitSwitch* m_onlineStatus = nullptr;
    KitButton* m_changePassword = nullptr;
    KitButton* m_save = nullptr;
};
