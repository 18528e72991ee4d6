/*
 * Builds the widgets that make up the forum page's frame and finds the text for action outcomes.
 * The header is put together from the small button and label helpers, on a background that Banner
 * or TopBar paints beneath the child widgets. The functions keep no state between calls: a header
 * shows the inputs it was built with, so a changed forum or look needs a new one. Widgets made
 * here belong to the parent passed in, and clearLayout serves to empty a layout before it is
 * filled again.
 */
#include "features/forums/forum_detail_parts.h"

#include "base/app_localizations.h"
#include "features/people/profile_picture_widget.h"
#include "ui/kit_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace ForumDetailParts {

// The button shows no text, so the tip doubles as the name that screen readers announce.
QToolButton* iconButton(KitGlyph glyph, KitRole role, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(kitGlyphIcon(glyph, role));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The format is fixed before the text is set. By default QLabel guesses the format, and a forum
// name such as "<b>x</b>" would be rendered as markup instead of shown literally.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// The frame takes over the content, which must not be null, and deletes it along with itself. The
// callback may be empty; it hears of later toggles, not of the starting state.
QWidget* expandable(const QString& title, const QIcon& icon, QWidget* content, bool expanded,
                    std::function<void(bool)> onToggled, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("forumPageSection"));
    frame->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 4, 12, 8);
    column->setSpacing(6);
    auto* header = new QToolButton(frame);
    header->setObjectName(QStringLiteral("forumPageSectionHeader"));
    header->setAutoRaise(true);
    header->setCheckable(true);
    // Set before the toggled signal is connected, so the starting state does not reach onToggled.
    header->setChecked(expanded);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->setText(title);
    // A null icon falls back to the expandMore glyph. The icon stays the same whether the section
    // is open or closed.
    header->setIcon(icon.isNull() ? kitGlyphIcon(KitGlyph::expandMore, KitRole::onSurfaceVariant) : icon);
    QFont font = header->font();
    font.setWeight(QFont::DemiBold);
    header->setFont(font);
    column->addWidget(header);
    content->setParent(frame);
    // Must follow setParent, which hides the widget as part of the move; an expanded section would
    // otherwise start out empty.
    content->setVisible(expanded);
    column->addWidget(content);
    QObject::connect(header, &QToolButton::toggled, frame, [content, onToggled](bool open) {
        // The content changes first, so the callback already finds the section in its new state.
        content->setVisible(open);
        if (onToggled) onToggled(open);
    });
    return frame;
}

// Removes the widgets placed directly in the layout and frees the layout's items, spacers
// included; the layout itself stays usable.
void clearLayout(QLayout* layout)
{
    while (layout->count() > 0) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so the widget is hidden at once to keep it from
            // showing beside its replacements. Waiting also matters when the widget is the button
            // whose click led here.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the item over to the caller. Deleting it does not delete the widget it
        // held.
        delete item;
    }
}

QString noticeText(ForumDetailController::Notice notice, const AppLocalizations& l10n)
{
    using Notice = ForumDetailController::Notice;
    // There is no default case, so a compiler can warn when a new Notice has no text here. The
    // empty string below covers values outside the enum.
    switch (notice) {
    case Notice::joined:
        return l10n.forumPageJoined();
    case Notice::joinFailed:
        return l10n.forumPageJoinFailed();
    case Notice::pinned:
        // Success reuses the label of the action, the same text that titles the pin sheet; edited
        // does likewise with the title of the edit dialog.
        return l10n.forumPagePinPost();
    case Notice::pinFailed:
        return l10n.forumPagePinFailed();
    case Notice::edited:
        return l10n.forumPageEditForum();
    case Notice::editFailed:
        return l10n.forumPageEditFailed();
    case Notice::postDeleted:
        return l10n.forumPagePostDeleted();
    case Notice::deleteFailed:
        return l10n.forumPageDeletePostFailed();
    }
    return QString();
}

// The look decides the background, colours, alignment and sizes, while the height comes from the
// inputs. Without a forum the row has a general title and neither picture nor menu; the new post
// and members buttons depend on their own flags alone.
QWidget* header(HeaderInputs inputs, QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(parent);
    using Look = HeaderInputs::Look;
    QWidget* header = nullptr;
    if (inputs.look == Look::banner)
        header = new Banner(parent);
    else if (inputs.look == Look::topBar)
        header = new TopBar(parent);
    else
        header = new QWidget(parent);
    const bool onDark = inputs.look == Look::banner;
    const KitRole iconRole = onDark ? KitRole::onPrimary : KitRole::onSurface;
    // On the banner the buttons sit at the top and the picture and title at the bottom. The other
    // looks centre everything in one line.
    const Qt::Alignment topAlign = onDark ? Qt::AlignTop : Qt::AlignVCenter;
    const Qt::Alignment bottomAlign = onDark ? Qt::AlignBottom : Qt::AlignVCenter;
    header->setObjectName(QStringLiteral("forumDetailHeader"));
    header->setFixedHeight(inputs.height);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 4, 8, onDark ? 12 : 4);
    row->setSpacing(8);
    auto* back = iconButton(KitGlyph::arrowBack, iconRole, l10n.routeBack(), header);
    back->setObjectName(QStringLiteral("forumDetailBack"));
    QObject::connect(back, &QToolButton::clicked, header, inputs.onBack);
    row->addWidget(back, 0, topAlign);

    if (inputs.forum) {
        const qreal radius = onDark ? 24 : (inputs.look == Look::topBar ? 16 : 14);
        auto* picture = new ProfilePictureWidget(inputs.forum->avatarUrl, radius, header);
        picture->setObjectName(QStringLiteral("forumDetailPicture"));
        picture->setFallbackGlyph(KitGlyph::forum);
        row->addWidget(picture, 0, bottomAlign);
    }
    auto* title = plainLabel(inputs.forum ? inputs.forum->name : l10n.forumPageForum(), header);
    title->setObjectName(QStringLiteral("forumDetailTitle"));
    title->setMinimumWidth(40);
    // The width of the text is ignored, so a long name cannot widen the page. The title gets what
    // the buttons leave, but at least 40 pixels.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont font = title->font();
    // A 10 point font becomes 15 points on the banner and 11.5 elsewhere.
    font.setPointSizeF(font.pointSizeF() * (onDark ? 1.5 : 1.15));
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    if (onDark) {
        QPalette palette = title->palette();
        // The banner is darkened in every theme, so its title is white rather than a theme colour.
        palette.setColor(QPalette::WindowText, Qt::white);
        title->setPalette(palette);
    }
    row->addWidget(title, 1, bottomAlign);

    if (inputs.newPost) {
        auto* write = iconButton(KitGlyph::edit, iconRole, l10n.forumPageNewPost(), header);
        write->setObjectName(QStringLiteral("forumDetailCompactNewPost"));
        QObject::connect(write, &QToolButton::clicked, header, inputs.onNewPost);
        row->addWidget(write, 0, Qt::AlignVCenter);
    }
    if (inputs.members) {
        auto* people = iconButton(KitGlyph::group, iconRole, l10n.forumMembersButton(), header);
        people->setObjectName(QStringLiteral("forumDetailMembers"));
        QObject::connect(people, &QToolButton::clicked, header, inputs.onMembers);
        row->addWidget(people, 0, topAlign);
    }
    if (inputs.forum) {
        // The inputs are this function's own copy, so the menu part can be moved out; it must not
        // be read after this.
        auto* menu = new ForumActionMenu(std::move(inputs.menu), header);
        menu->setIcon(kitGlyphIcon(KitGlyph::moreVert, iconRole));
        row->addWidget(menu, 0, topAlign);
    }
    return header;
}

// Lays a black shade over the primary colour, from about 36 percent opaque at the top (92 of 255)
// to 70 percent at the bottom (179), where the white title needs the most contrast.
void Banner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KitStyle::color(this, KitRole::primary));
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, QColor(0, 0, 0, 92));
    shade.setColorAt(1, QColor(0, 0, 0, 179));
    painter.fillRect(rect(), shade);
}

void TopBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Runs from the top left to the bottom right corner and is rebuilt from the current size on
    // each paint, so it still spans the bar after a resize.
    QLinearGradient fill(0, 0, width(), height());
    fill.setColorAt(0, KitStyle::color(this, KitRole::primaryContainer));
    fill.setColorAt(1, KitStyle::color(this, KitRole::tertiaryContainer));
    painter.fillRect(rect(), fill);
}

} // namespace ForumDetailParts
