/*
 * Builds one member row and turns clicks into two signals: tapped for the row itself, menuChosen
 * for a menu entry. The constructor settles the name, role line and menu or symbol from its
 * arguments, and there is no setter for them, so a changed role needs a new tile. Hovering is a
 * flag kept by the enter and leave handlers and read by paintEvent().
 */
#include "features/people/group_member_tile.h"

#include "base/app_localizations.h"
#include "features/people/profile_picture_widget.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

GroupMemberTile::GroupMemberTile(qint64 uid, const QString& name, const QString& role, std::optional<QString> avatarUrl,
                                 GroupRoles::MemberRowActions actions, QWidget* parent)
    : QWidget(parent), m_uid(uid)
{
    setObjectName(QStringLiteral("groupMember-%1").arg(uid));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 8, 4, 8);
    row->setSpacing(12);
    m_avatar = new ProfilePictureWidget(avatarUrl, 20, this);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_name = new QLabel(name, this);
    // Keeps a name that contains tags from being read as rich text.
    m_name->setTextFormat(Qt::PlainText);
    texts->addWidget(m_name);
    m_role = new QLabel(this);
    m_role->setTextFormat(Qt::PlainText);
    QFont small = m_role->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_role->setFont(small);
    QPalette palette = m_role->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::primary));
    m_role->setPalette(palette);
    if (role == u"owner")
        m_role->setText(l10n.groupManageOwner());
    else if (role == u"admin")
        m_role->setText(l10n.groupManageAdmin());
    // Hidden for plain members, so the name is not paired with an empty line.
    m_role->setVisible(!m_role->text().isEmpty());
    texts->addWidget(m_role);
    row->addLayout(texts, 1);

    if (actions.menu) {
        m_menuButton = new QToolButton(this);
        m_menuButton->setObjectName(QStringLiteral("groupMemberMenu"));
        m_menuButton->setAutoRaise(true);
        m_menuButton->setIcon(kitGlyphIcon(KitGlyph::moreVert, KitRole::onSurfaceVariant));
        m_menuButton->setIconSize(QSize(22, 22));
        m_menuButton->setToolTip(l10n.groupManageMoreActions());
        m_menuButton->setAccessibleName(l10n.groupManageMoreActions());
        const auto add = [this](const QString& text, const QString& value, bool destructive) {
            // The tile owns the entries, so they outlast the menus they are shown in. The slot
            // copies value, since the reference ends with this call.
            auto* action = new QAction(text, this);
            action->setData(value);
            if (destructive) action->setProperty("ovDestructive", true);
            connect(action, &QAction::triggered, this, [this, value] { Q_EMIT menuChosen(m_uid, value); });
            m_actions.append(action);
        };
        // Both directions carry the same "admin" data, so the receiver of menuChosen has to work
        // out from the member's role whether to grant or withdraw it.
        add(actions.setAdmin ? l10n.groupManageSetAdmin() : l10n.groupManageRemoveAdmin(), QStringLiteral("admin"),
            false);
        add(l10n.groupManageTransfer(), QStringLiteral("owner"), false);
        add(l10n.groupManageRemoveMember(), QStringLiteral("remove"), true);
        connect(m_menuButton, &QToolButton::clicked, this, [this] {
            // A fresh menu for each click, deleted when it closes. addAction() does not take
            // ownership, so m_actions stays usable. popup() returns at once, which is why the menu
            // lives on the heap.
            auto* menu = new QMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            for (QAction* action : std::as_const(m_actions))
                menu->addAction(action);
            menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
        });
        row->addWidget(m_menuButton, 0, Qt::AlignVCenter);
    } else if (actions.ownerStar || actions.adminShield) {
        // The star wins if both flags are set, though rowActions() sets one at most.
        m_badge = actions.ownerStar ? QStringLiteral("owner") : QStringLiteral("admin");
        auto* icon = new KitIcon(kitGlyphIcon(actions.ownerStar ? KitGlyph::star : KitGlyph::shield), 20,
                                 KitRole::primary, this);
        icon->setObjectName(QStringLiteral("groupMemberBadge"));
        row->addWidget(icon, 0, Qt::AlignVCenter);
    }
}

// A release counts as a tap while the pointer is still inside the row, so dragging out cancels it.
// The menu button takes its own left clicks, which therefore do not open the profile.
void GroupMemberTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT tapped(m_uid);
    QWidget::mouseReleaseEvent(event);
}

void GroupMemberTile::paintEvent(QPaintEvent*)
{
    if (!m_hovered) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitStyle::withAlpha(KitStyle::color(this, KitRole::onSurface), 0.06));
    painter.drawRoundedRect(rect(), 8, 8);
}

void GroupMemberTile::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    // paintEvent() reads the flag, so a repaint has to be requested.
    update();
    QWidget::enterEvent(event);
}

void GroupMemberTile::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}
