#pragma once

#include <QWidget>

class KitIcon;
class ProfilePictureWidget;
class QToolButton;

// The group's avatar at the top of the management page: a circle of radius 48
// with the group symbol while no picture shows, and a camera badge at its lower
// right that asks for a new picture.
class GroupAvatarHeader : public QWidget
{
    Q_OBJECT
public:
    explicit GroupAvatarHeader(const QString& imageUrl, QWidget* parent = nullptr);

    ProfilePictureWidget* picture() const { return m_picture; }
    QToolButton* cameraButton() const { return m_camera; }

Q_SIGNALS:
    void changeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ProfilePictureWidget* m_picture = nullptr;
    KitIcon* m_symbol = nullptr;
    QToolButton* m_camera = nullptr;
};
