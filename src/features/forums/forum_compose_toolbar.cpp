/*
 * Lays out the composer's formatting buttons and turns each press into a signal; it holds no text
 * and changes none. Formatting buttons send the markdown marks along, as a pair to put around a
 * text or as a prefix, and the listener applies them. The buttons sit on a strip inside a scroll
 * area, with the hint outside it so that it stays put while the strip scrolls. The order of the
 * calls in the constructor is the order of the buttons on screen.
 */
#include "features/forums/forum_compose_toolbar.h"

#include "base/app_localizations.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>

namespace {

// The button is made without a parent; adding it to the strip's layout hands it over. As it shows
// only an icon, the tip doubles as its accessible name.
QToolButton* composeToolButton(const QString& name, const QString& tip, KitGlyph glyph)
{
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFixedSize(36, 36);
    button->setIconSize(QSize(22, 22));
    button->setIcon(kitGlyphIcon(glyph, KitRole::onSurfaceVariant));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setFocusPolicy(Qt::NoFocus); // the caret stays in the content field
    return button;
}

} // namespace

ForumComposeToolbar::ForumComposeToolbar(bool withAttachments, QWidget* parent) : QFrame(parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(parent);
    setObjectName(QStringLiteral("forumComposeToolbar"));
    auto* dockRow = new QHBoxLayout(this);
    dockRow->setContentsMargins(8, 4, 12, 4);
    dockRow->setSpacing(8);

    // Owned by the scroll area from setWidget on.
    auto* strip = new QWidget;
    auto* buttons = new QHBoxLayout(strip);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    // The outer lambda may capture by reference because it is used only inside this constructor.
    // The connected one copies prefix and suffix, as it runs on later clicks. Bold, for example,
    // emits wrapRequested("**", "**").
    auto addWrap = [&](const QString& name, const QString& tip, KitGlyph glyph, QString prefix, QString suffix) {
        QToolButton* button = composeToolButton(name, tip, glyph);
        connect(button, &QToolButton::clicked, this, [this, prefix, suffix] { Q_EMIT wrapRequested(prefix, suffix); });
        buttons->addWidget(button);
    };
    // The counterpart for marks that stand in front and have no closing part: the heading button
    // emits prefixRequested("## ").
    auto addPrefix = [&](const QString& name, const QString& tip, KitGlyph glyph, QString prefix) {
        QToolButton* button = composeToolButton(name, tip, glyph);
        connect(button, &QToolButton::clicked, this, [this, prefix] { Q_EMIT prefixRequested(prefix); });
        buttons->addWidget(button);
    };
    addWrap(QStringLiteral("forumComposeBold"), l10n.forumComposeBold(), KitGlyph::formatBold, QStringLiteral("**"),
            QStringLiteral("**"));
    // Without attachments both members stay null, so users of attachButton() and attachBusy() have
    // to check them.
    if (withAttachments) {
        m_attach =
            composeToolButton(QStringLiteral("forumComposeAttach"), l10n.forumComposeAttach(), KitGlyph::attachFile);
        connect(m_attach, &QToolButton::clicked, this, &ForumComposeToolbar::attachRequested);
        buttons->addWidget(m_attach);
        auto* ring = new InlineLoadingIndicator(20, 0);
        ring->setObjectName(QStringLiteral("forumComposeAttachBusy"));
        // The same 36 by 36 as the button, so swapping one for the other does not shift the rest
        // of the row.
        ring->setFixedSize(36, 36);
        // It starts hidden and is not toggled in this class; the swap is made from outside through
        // the two accessors.
        ring->hide();
        buttons->addWidget(ring);
        m_attachBusy = ring;
    }
    addWrap(QStringLiteral("forumComposeItalic"), l10n.forumComposeItalic(), KitGlyph::formatItalic,
            QStringLiteral("*"), QStringLiteral("*"));
    addWrap(QStringLiteral("forumComposeStrike"), l10n.forumComposeStrike(), KitGlyph::strikethroughS,
            QStringLiteral("~~"), QStringLiteral("~~"));
    addPrefix(QStringLiteral("forumComposeHeading"), l10n.forumComposeHeading(), KitGlyph::title,
              QStringLiteral("## "));
    addPrefix(QStringLiteral("forumComposeList"), l10n.forumComposeList(), KitGlyph::formatListBulleted,
              QStringLiteral("- "));
    addPrefix(QStringLiteral("forumComposeQuote"), l10n.forumComposeQuote(), KitGlyph::formatQuote,
              QStringLiteral("> "));
    addWrap(QStringLiteral("forumComposeCode"), l10n.forumComposeCode(), KitGlyph::code, QStringLiteral("`"),
            QStringLiteral("`"));
    // A listener that puts the pair around "docs" gets "[docs](url)", with "url" left as the part
    // to fill in.
    addWrap(QStringLiteral("forumComposeLink"), l10n.forumComposeLink(), KitGlyph::link, QStringLiteral("["),
            QStringLiteral("](url)"));
    QToolButton* stickers = composeToolButton(QStringLiteral("forumComposeStickers"), l10n.forumComposeStickers(),
                                              KitGlyph::sentimentSatisfied);
    connect(stickers, &QToolButton::clicked, this, &ForumComposeToolbar::stickersRequested);
    buttons->addWidget(stickers);
    QToolButton* drafts =
        composeToolButton(QStringLiteral("forumComposeDrafts"), l10n.draftBoxTitle(), KitGlyph::draft);
    connect(drafts, &QToolButton::clicked, this, &ForumComposeToolbar::draftsRequested);
    buttons->addWidget(drafts);
    buttons->addStretch(1);

    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    // Lets the strip grow to the width of the view, which gives the stretch at its end room to
    // work; a view narrower than the buttons scrolls instead.
    scroller->setWidgetResizable(true);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setWidget(strip);
    // Has to come after the buttons are added, because the height is read from the finished strip:
    // 36 for the buttons plus 4 makes 40.
    scroller->setFixedHeight(strip->sizeHint().height() + 4);
    dockRow->addWidget(scroller, 1);

    auto* hint = new QLabel(l10n.forumComposeMarkdownHint(), this);
    hint->setObjectName(QStringLiteral("forumComposeMarkdownHint"));
    hint->setTextFormat(Qt::PlainText);
    QFont small = hint->font();
    small.setPixelSize(12);
    hint->setFont(small);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(KitStyle::color(this, KitRole::onSurfaceVariant).name()));
    dockRow->addWidget(hint);
}
