/*
 * Draws the account page's profile card in one of two shapes, chosen by whether the profile has an
 * avatar. With one, a gradient banner sits on top with the avatar over its lower edge; without
 * one, a placeholder picture stands beside the text. build creates the whole body and sets the
 * child pointers, and buildTextBlock supplies the part both shapes share. setProfile updates these
 * children in place while the shape stays the same and calls build again when it changes, so
 * pointers taken from the accessors hold only until then.
 */
#include "features/account/account_profile_card.h"

#include "features/account/account_role_badge.h"
#include "features/people/account_name_widget.h"
#include "features/people/profile_picture_widget.h"
#include "features/people/signature_editor_widget.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int kCardCorner = 12;
constexpr int kPlaceholderRadius = 24;

} // namespace

// Takes over the avatar as its child. Changing a widget's parent hides it, hence the explicit
// show. The starting height comes from the 400-wide size hint, 175 for the banner plus 24 of
// overhang, 199 in all, and resizeEvent corrects it once the real width is known.
AccountProfileBanner::AccountProfileBanner(ProfilePictureWidget* avatar, QWidget* parent)
    : QWidget(parent), m_avatar(avatar)
{
    setObjectName(QStringLiteral("accountBanner"));
    m_avatar->setParent(this);
    m_avatar->show();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(heightFor(sizeHint().width()));
}

// Height of the painted part alone, without the overhang; integer division rounds down, so a width
// of 410 gives 179.
int AccountProfileBanner::bannerHeight() const
{
    return width() * 7 / 16;
}

int AccountProfileBanner::heightFor(int width)
{
    return width * 7 / 16 + kAvatarOverhang;
}

QSize AccountProfileBanner::sizeHint() const
{
    return {400, heightFor(400)};
}

void AccountProfileBanner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // 16:7 of whatever width the card gives it.
    if (height() != heightFor(width())) setFixedHeight(heightFor(width()));
    // The avatar's bottom edge meets the widget's. At a width of 400 its top is at 175 + 24 - 64 =
    // 135, so 40 of its 64 pixels lie on the gradient and 24 hang below.
    const int side = 2 * kAvatarRadius;
    m_avatar->move(16, bannerHeight() + kAvatarOverhang - side);
    m_avatar->raise();
}

void AccountProfileBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the banner part is filled; the overhang strip stays unpainted and shows the card behind
    // it. The path rounds the two upper corners, using each corner point as the control point of
    // its curve, and keeps the lower ones square.
    const QRectF area(0, 0, width(), bannerHeight());
    QPainterPath path;
    path.moveTo(area.bottomLeft());
    path.lineTo(area.left(), area.top() + kCardCorner);
    path.quadTo(area.topLeft(), QPointF(area.left() + kCardCorner, area.top()));
    path.lineTo(area.right() - kCardCorner, area.top());
    path.quadTo(area.topRight(), QPointF(area.right(), area.top() + kCardCorner));
    path.lineTo(area.bottomRight());
    path.closeSubpath();
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0, KitStyle::color(this, KitRole::primaryContainer));
    gradient.setColorAt(1, KitStyle::color(this, KitRole::secondaryContainer));
    painter.fillPath(path, gradient);
}

AccountProfileCard::AccountProfileCard(const UserProfile& profile, std::function<void(const QString&)> onSaveSignature,
                                       QWidget* parent)
    : QFrame(parent), m_profile(profile), m_onSave(std::move(onSaveSignature))
{
    setObjectName(QStringLiteral("accountProfileCard"));
    setProperty("ovRole", QStringLiteral("card"));
    setAttribute(Qt::WA_StyledBackground, true);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    build();
}

// The shape on screen is compared with the one the new profile needs. m_profile is replaced before
// build runs, because build reads everything from it.
void AccountProfileCard::setProfile(const UserProfile& profile)
{
    const bool hadAvatar = m_builtWithAvatar;
    m_profile = profile;
    if (profile.avatar().has_value() != hadAvatar) {
        build();
        return;
    }
    m_avatar->setImageUrl(profile.avatar());
    m_name->setProfile(profile);
    m_handle->setText(QStringLiteral("@") + profile.username);
    m_badge->setRole(profile.normalizedStat());
    m_signature->setSignature(profile.personalSign);
}

void AccountProfileCard::build()
{
    // The old body leaves the column at once but is deleted later, from the event loop, so a
    // rebuild set off by a signal of one of its children doesn't destroy the sender while it is
    // still running.
    if (m_body) {
        m_column->removeWidget(m_body);
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    m_builtWithAvatar = m_profile.avatar().has_value();
    auto* bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    if (m_builtWithAvatar) {
        // Created without a parent because the banner adopts it in its constructor.
        m_avatar = new ProfilePictureWidget(m_profile.avatar(), AccountProfileBanner::kAvatarRadius);
        m_banner = new AccountProfileBanner(m_avatar, m_body);
        bodyColumn->addWidget(m_banner);
        auto* text = buildTextBlock(m_body);
        // The text starts 32 below the banner, under the avatar's overhang.
        text->setContentsMargins(16, 32 - AccountProfileBanner::kAvatarOverhang, 16, 12);
        bodyColumn->addWidget(text);
    } else {
        // hasBanner tests this pointer, and after a rebuild the previous banner is due for
        // deletion, so it must be cleared here.
        m_banner = nullptr;
        auto* row = new QHBoxLayout();
        row->setContentsMargins(16, 16, 16, 12);
        row->setSpacing(16);
        m_avatar = new ProfilePictureWidget(std::nullopt, kPlaceholderRadius, m_body);
        row->addWidget(m_avatar, 0, Qt::AlignTop);
        auto* text = buildTextBlock(m_body);
        text->setContentsMargins(0, 0, 0, 0);
        row->addWidget(text, 1);
        bodyColumn->addLayout(row);
    }
    m_avatar->setObjectName(QStringLiteral("accountAvatar"));
    m_avatar->setCursor(Qt::PointingHandCursor);
    // Each build makes a new avatar, so the connection is made again here for both shapes.
    connect(m_avatar, &ProfilePictureWidget::clicked, this, &AccountProfileCard::avatarTapped);
    m_column->addWidget(m_body);
}

// Creates the name, the handle row and the signature editor, and points the members at them. The
// block's outer margins are left to the caller, as the two shapes need different ones.
QWidget* AccountProfileCard::buildTextBlock(QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setSpacing(4);
    m_name = new AccountNameWidget(m_profile, AccountNameWidget::accountPageStyle(font()), block);
    m_name->setObjectName(QStringLiteral("accountName"));
    column->addWidget(m_name);

    auto* handleRow = new QHBoxLayout();
    handleRow->setSpacing(8);
    m_handle = new QLabel(QStringLiteral("@") + m_profile.username, block);
    m_handle->setObjectName(QStringLiteral("accountHandle"));
    m_handle->setTextFormat(Qt::PlainText);
    QFont handleFont = m_handle->font();
    handleFont.setPixelSize(11);
    m_handle->setFont(handleFont);
    QPalette muted = m_handle->palette();
    muted.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    m_handle->setPalette(muted);
    handleRow->addWidget(m_handle);
    m_badge = new AccountRoleBadge(m_profile.normalizedStat(), block);
    handleRow->addWidget(m_badge);
    // Takes up the spare width, keeping the badge right next to the handle.
    handleRow->addStretch(1);
    column->addLayout(handleRow);

    // m_onSave stays a member because every rebuild has to give it to a new editor.
    m_signature = new SignatureEditorWidget(m_profile.personalSign, m_onSave, block);
    column->addWidget(m_signature);
    return block;
}
