/*
 * Supplies pieces the group profile page is put together from: a gradient band, an avatar with a
 * ring, and a grid of member chips. The band and the ring look up their colours whenever they
 * paint, while the grid's role labels get theirs once, when built. The grid function hands back a
 * layout and appends its labels to the caller's list, so the caller has to clear that list before
 * building again.
 */
#include "features/people/group_profile_parts.h"

#include "base/app_localizations.h"
#include "features/people/profile_picture_widget.h"
#include "ui/kit_style.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kMemberGridColumns = 7;

QLabel* memberGridLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText); // server and user text is never markup
    label->setText(text);
    label->setWordWrap(false);
    return label;
}

} // namespace

GroupProfileBanner::GroupProfileBanner(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(kHeight);
}

void GroupProfileBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, KitStyle::color(this, KitRole::primaryContainer));
    gradient.setColorAt(1, KitStyle::color(this, KitRole::tertiaryContainer));
    painter.fillRect(rect(), gradient);
}

GroupAvatarRing::GroupAvatarRing(const QString& url, qreal radius, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_picture = new ProfilePictureWidget(url, radius, this);
    m_picture->setObjectName(QStringLiteral("groupProfileAvatar"));
    layout->addWidget(m_picture);
    // Radius 72 gives 144 + 8 = 152, which leaves the picture 144 px inside the 4 px margins.
    const int side = int(radius * 2) + 8;
    setFixedSize(side, side);
}

void GroupAvatarRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(KitStyle::color(this, KitRole::surface), 4));
    painter.setBrush(Qt::NoBrush);
    // The 4 px pen is centred on its path, so an inset of 2 puts the stroke in the outer 4 px,
    // around the picture.
    painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
}

// Returns a layout that has no parent yet, so the caller must add it to one. The chips are
// children of parent, which should be the widget that layout sits on.
QLayout* groupProfileMemberGrid(const QList<OvGroupPreviewMember>& members, const QString& baseUrl,
                                const QWidget* themed, QWidget* parent, QList<QLabel*>& nameLabels)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(themed);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(12);
    int index = 0;
    for (const OvGroupPreviewMember& member : members) {
        auto* chip = new QWidget(parent);
        chip->setFixedWidth(72);
        auto* chipColumn = new QVBoxLayout(chip);
        chipColumn->setContentsMargins(0, 0, 0, 0);
        chipColumn->setSpacing(2);
        // Without a base the path alone would be no usable address, so the picture gets an empty
        // one.
        const QString url = baseUrl.isEmpty()
                                ? QString()
                                : baseUrl + QStringLiteral("/avatar/get_avatar/user/") + QString::number(member.uid);
        chipColumn->addWidget(new ProfilePictureWidget(url, 24, chip), 0, Qt::AlignHCenter);
        const QString full =
            member.username.isEmpty() ? QStringLiteral("U") + QString::number(member.uid) : member.username;
        auto* chipName = memberGridLabel(QString(), chip);
        // The label's own text is shortened to the chip's 72 px below, so readers of the whole
        // name use this property.
        chipName->setProperty("fullName", full);
        chipName->setText(chipName->fontMetrics().elidedText(full, Qt::ElideRight, 72));
        chipName->setToolTip(full.toHtmlEscaped()); // a tooltip may read markup
        chipName->setAlignment(Qt::AlignCenter);
        chipColumn->addWidget(chipName);
        nameLabels << chipName;
        const QString role = member.role == u"owner"   ? l10n.groupProfileOwner()
                             : member.role == u"admin" ? l10n.groupProfileAdmin()
                                                       : QString();
        if (!role.isEmpty()) {
            auto* roleLabel = memberGridLabel(role, chip);
            roleLabel->setAlignment(Qt::AlignCenter);
            QPalette muted = roleLabel->palette();
            muted.setColor(QPalette::WindowText, KitStyle::color(themed, KitRole::primary));
            roleLabel->setPalette(muted);
            chipColumn->addWidget(roleLabel);
        }
        chipColumn->addStretch();
        // Index 9 lands in row 9 / 7 = 1, column 9 % 7 = 2.
        grid->addWidget(chip, index / kMemberGridColumns, index % kMemberGridColumns, Qt::AlignTop);
        ++index;
    }
    // Column 7 is one past the chips and takes the spare width, which keeps a short row packed to
    // the left.
    grid->setColumnStretch(kMemberGridColumns, 1);
    return grid;
}
