/*
 * Stacks a group's picture, a fallback symbol and a camera button in a fixed 96 px square, centred
 * in the row. The three overlap and are placed by hand. The symbol follows the picture through its
 * paint events, and a click on the camera comes out as changeRequested().
 */
#include "features/people/group_avatar_header.h"

#include "base/app_localizations.h"
#include "features/people/profile_picture_widget.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

GroupAvatarHeader::GroupAvatarHeader(const QString& imageUrl, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("groupAvatarHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    auto* holder = new QWidget(this);
    holder->setFixedSize(96, 96);
    m_picture =
        new ProfilePictureWidget(imageUrl.isEmpty() ? std::nullopt : std::optional<QString>(imageUrl), 48, holder);
    m_picture->move(0, 0);
    m_picture->installEventFilter(this);
    m_symbol = new KitIcon(kitGlyphIcon(KitGlyph::groups), 44, KitRole::onPrimaryContainer, holder);
    m_symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Centred in the square: (96 - 44) / 2 = 26.
    m_symbol->setGeometry(26, 26, 44, 44);
    m_camera = new QToolButton(holder);
    m_camera->setObjectName(QStringLiteral("groupAvatarCamera"));
    m_camera->setCursor(Qt::PointingHandCursor);
    m_camera->setFixedSize(36, 36);
    m_camera->setIconSize(QSize(20, 20));
    m_camera->setIcon(kitGlyphIcon(KitGlyph::photoCamera, KitStyle::color(this, KitRole::onPrimary), 20));
    const QColor fill = KitStyle::color(this, KitRole::primary);
    const QColor ring = KitStyle::color(this, KitRole::surface);
    // Radius 18 is half the button's 36 px, so the badge is round.
    m_camera->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 2px solid %2; border-radius: 18px; }")
                                .arg(fill.name(), ring.name()));
    const QString tip = AppLocalizations::forContext(this).groupManageChangeAvatar();
    m_camera->setToolTip(tip);
    m_camera->setAccessibleName(tip);
    // At 60, 60 the 36 px badge ends flush with the square's lower right corner.
    m_camera->move(96 - 36, 96 - 36);
    connect(m_camera, &QToolButton::clicked, this, &GroupAvatarHeader::changeRequested);
    row->addStretch(1);
    row->addWidget(holder);
    row->addStretch(1);
}

// The base result is returned, so the picture still paints. Changing the symbol may cause another
// paint, but that one sets the same visibility again, which does nothing, so the two do not loop.
bool GroupAvatarHeader::eventFilter(QObject* watched, QEvent* event)
{
    // The group symbol stands in for the picture until one has loaded.
    if (watched == m_picture && event->type() == QEvent::Paint) m_symbol->setVisible(!m_picture->hasImage());
    return QWidget::eventFilter(watched, event);
}
