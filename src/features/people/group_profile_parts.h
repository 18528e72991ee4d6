#pragma once

#include "api/ov_group_records.h"

#include <QList>
#include <QWidget>

class QLabel;
class ProfilePictureWidget;

// The diagonal two-colour band at the top of a group's profile.
class GroupProfileBanner : public QWidget
{
public:
    static constexpr int kHeight = 160;

    explicit GroupProfileBanner(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The group's avatar inside a 4 px circular border.
class GroupAvatarRing : public QWidget
{
public:
    GroupAvatarRing(const QString& url, qreal radius, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ProfilePictureWidget* m_picture = nullptr;
};

// The members a group shows to visitors, seven to a row: each one's avatar
// (from baseUrl, none while it is empty), name elided under it (the whole name
// in its "fullName" property and tooltip) and role for the owner and admins.
// The name labels are added to nameLabels in order; themed gives the colours.
QLayout* groupProfileMemberGrid(const QList<OvGroupPreviewMember>& members, const QString& baseUrl,
                                const QWidget* themed, QWidget* parent, QList<QLabel*>& nameLabels);
