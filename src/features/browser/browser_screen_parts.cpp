/*
 * Builds and paints the widgets a tabbed browser is put together from: a turning ring, a tab chip,
 * a letter avatar, a start page and a load-error page. They hold display state only: it comes in
 * through constructors and setters such as setState and setError, and clicks go back out as
 * signals for the owner to act on. The chip holds a ring and tints it like its text, and the start
 * page puts an avatar in front of each recent entry. Both pages stand on the same scrolling
 * surface helper, which hands back the inner widget for them to lay out.
 */
#include "features/browser/browser_screen_parts.h"

#include "base/app_localizations.h"
#include "features/browser/browser_glyphs.h"
#include "features/browser/browser_list_screen.h"
#include "features/browser/browser_screen_rules.h"
#include "ui/elided_label.h"
#include "ui/kit_button.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Starts from the widget's own font, so family and other traits carry over and only size and
// weight change. The size is in pixels, to match the fixed pixel heights used in these widgets.
QFont browserPixelFont(const QWidget* widget, int pixels, bool bold = false)
{
    QFont font = widget->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

// ---- BrowserSpinner --------------------------------------------------------

BrowserSpinner::BrowserSpinner(int size, QWidget* parent) : QWidget(parent), m_animation(this)
{
    setFixedSize(size, size);
    // Clicks on the ring go to the widget under it, so a chip can be tapped there too.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // There is no progress value to show; painting reads only the sweep phase.
    m_animation.setTarget(std::nullopt);
    // QWidget::update has several overloads; qOverload<> picks the one without arguments, which
    // repaints the whole ring.
    connect(&m_animation, &ProgressAnimation::changed, this, qOverload<>(&QWidget::update));
}

void BrowserSpinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void BrowserSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = 1.5;
    // The pen is centred on the path, so half its width falls outside it. Insetting by the full
    // stroke keeps the antialiased edge from being cut off at the widget's border.
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    painter.setPen(QPen(m_color, stroke, Qt::SolidLine, Qt::RoundCap));
    // QPainter counts angles in sixteenths of a degree, counter-clockwise from three o'clock, so
    // the minus sign makes the ring turn clockwise. A phase of 0.25 gives -1440, which is -90
    // degrees: the arc then starts at six o'clock. Its length stays at 270 degrees, leaving a
    // quarter open.
    const int start = static_cast<int>(-m_animation.sweepPhase() * 360.0 * 16.0);
    painter.drawArc(ring, start, 270 * 16);
}

void BrowserSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The animation runs only between a show and a hide event, so rings in chips that are not
    // loading cause no repaints.
    m_animation.setRunning(true);
}

void BrowserSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_animation.setRunning(false);
}

// ---- BrowserTabChip --------------------------------------------------------

BrowserTabChip::BrowserTabChip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("browserTabChip"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(36);
    auto* row = new QHBoxLayout(this);
    // No right margin: the close button brings its own space, as its 16 px icon in a 36 px square
    // leaves 10 px free on each side.
    row->setContentsMargins(12, 0, 0, 0);
    row->setSpacing(6);
    m_spinner = new BrowserSpinner(10, this);
    // Hidden explicitly, or it would appear along with the chip. The layout gives a hidden widget
    // no room, so the label sits at the left edge until a load starts.
    m_spinner->hide();
    row->addWidget(m_spinner);
    m_label = new ElidedLabel(this);
    m_label->setFont(browserPixelFont(this, 12));
    m_label->setMaximumWidth(120);
    row->addWidget(m_label);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("browserTabClose"));
    m_close->setAutoRaise(true);
    m_close->setFixedSize(36, 36);
    m_close->setIconSize(QSize(16, 16));
    m_close->setToolTip(AppLocalizations::forContext(this).browserScreenCloseTab());
    // A half-transparent mid grey shows on light and dark chips alike, so the hover style need not
    // follow the colours given to setState.
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 18px; background: transparent; }"
                                          "QToolButton:hover { background: rgba(127,127,127,0.2); }"));
    connect(m_close, &QToolButton::clicked, this, &BrowserTabChip::closeRequested);
    row->addWidget(m_close);
}

// Sets the whole look of the chip in one call, so nothing from an earlier state is left over. The
// foreground counts only for an unselected chip; a selected one has white ink on selectedColor.
void BrowserTabChip::setState(const QString& label, bool loading, bool selected, const QColor& selectedColor,
                              const QColor& foreground)
{
    m_selected = selected;
    const QColor ink = selected ? QColor(Qt::white) : foreground;
    m_background = selected ? selectedColor : QColor(Qt::transparent);
    m_label->setText(label);
    m_label->setColor(ink);
    m_label->setToolTip(label);
    m_spinner->setColor(ink);
    m_spinner->setVisible(loading);
    // The icon is made again on each call because its colour is part of the picture.
    m_close->setIcon(browserGlyphIcon(BrowserGlyph::close, ink));
    update();
}

QString BrowserTabChip::label() const
{
    return m_label->text();
}

bool BrowserTabChip::isLoadingShown() const
{
    // Asks for the ring's own hidden flag. isVisible() would also be false whenever the chip or
    // one of its parents is not on screen, even during a load.
    return !m_spinner->isHidden();
}

void BrowserTabChip::mouseReleaseEvent(QMouseEvent* event)
{
    // A tap counts on release and only if the pointer is still inside, so a press can be called
    // off by dragging away. The close button handles its own left clicks, so closing does not also
    // select the tab.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT tapped();
    QWidget::mouseReleaseEvent(event);
}

void BrowserTabChip::paintEvent(QPaintEvent*)
{
    // An unselected chip has a transparent background and lets the bar behind it show.
    if (m_background.alpha() == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    // Half the height as radius gives round ends: 18 px for the fixed height of 36.
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
}

// ---- BrowserRecentAvatar ---------------------------------------------------

BrowserRecentAvatar::BrowserRecentAvatar(const QString& letter, const QColor& color, QWidget* parent)
    : QWidget(parent), m_letter(letter), m_color(color)
{
    setFixedSize(28, 28);
    // The avatar lies on top of a row button; without this it would keep clicks from reaching it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BrowserRecentAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The disc is a faint tint of the same colour the letter is drawn in at full strength.
    painter.setBrush(KitStyle::withAlpha(m_color, 0.18));
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(m_color);
    painter.setFont(browserPixelFont(this, 12, true));
    painter.drawText(rect(), Qt::AlignCenter, m_letter);
}

// ---- BrowserNewTabPage -----------------------------------------------------

namespace {

// A dense, flat row: the avatar, then the title above the URL.
QPushButton* browserRecentRow(const QVariantMap& entry, QWidget* parent)
{
    // A missing key yields an empty string, so an incomplete entry still gives a row.
    const QString url = entry.value(QStringLiteral("url")).toString();
    const QString title = entry.value(QStringLiteral("title")).toString();
    auto* row = new QPushButton(parent);
    row->setObjectName(QStringLiteral("browserRecentRow"));
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    // A QPushButton takes its size hint from its own text and icon, not from a layout placed in
    // it, so this minimum is what makes room for the two lines: 48 less the 4 px margins leaves
    // 40.
    row->setMinimumHeight(48);
    row->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 8px; text-align: left; }"
                                      "QPushButton:hover { background: rgba(127,127,127,0.12); }"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 4, 8, 4);
    line->setSpacing(12);
    line->addWidget(new BrowserRecentAvatar(BrowserScreenRules::recentLetter(title, url),
                                            BrowserListScreen::avatarColor(url), row));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    auto* titleLabel = new ElidedLabel(row);
    titleLabel->setObjectName(QStringLiteral("browserRecentTitle"));
    // Without a title the URL stands in, and then appears on both lines.
    titleLabel->setText(title.isEmpty() ? url : title);
    auto* urlLabel = new ElidedLabel(row);
    urlLabel->setObjectName(QStringLiteral("browserRecentUrl"));
    urlLabel->setText(url);
    urlLabel->setColor(KitStyle::color(row, KitRole::onSurfaceVariant));
    for (ElidedLabel* label : {titleLabel, urlLabel}) {
        // The labels cover most of the button, so they must let clicks and hover through to it.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(label);
    }
    line->addLayout(texts, 1);
    return row;
}

// Fills the page with the surface colour and a frameless scroll area; returns
// the widget inside it, which the page lays out.
QWidget* browserScrolledSurface(QWidget* page)
{
    // A plain child widget paints no background by itself, and whatever lies beneath the page
    // would show through.
    page->setAutoFillBackground(true);
    QPalette surface = page->palette();
    surface.setColor(QPalette::Window, KitStyle::color(page, KitRole::surface));
    // Child widgets inherit this palette. QScrollArea makes the widget it takes fill its
    // background, so the scrolled part gets the surface colour as well.
    page->setPalette(surface);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder grows with the viewport, which gives the pages' stretches space to centre their
    // content; scrolling starts only when the content needs more than the viewport has.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* holder = new QWidget(scroll);
    // The scroll area now owns the holder and deletes it with itself.
    scroll->setWidget(holder);
    return holder;
}

} // namespace

BrowserNewTabPage::BrowserNewTabPage(const QList<QVariantMap>& recent, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("browserNewTabPage"));
    QWidget* holder = browserScrolledSurface(this);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* centring = new QHBoxLayout(holder);
    centring->setContentsMargins(24, 24, 24, 24);
    auto* column = new QWidget(holder);
    // Beyond this width the column stays centred: in a viewport 1000 px wide the margins leave
    // 952, so 196 px stay free on either side of it.
    column->setMaximumWidth(560);
    centring->addWidget(column);
    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(12);
    // This stretch and the equal one at the end centre the items vertically.
    items->addStretch(1);

    auto* globe = new KitIcon(browserGlyphIcon(BrowserGlyph::globe, QColor()), 52, KitRole::primary, column);
    items->addWidget(globe, 0, Qt::AlignHCenter);

    m_searchPill = new QPushButton(browserGlyphIcon(BrowserGlyph::search, KitStyle::color(this, KitRole::onSurface)),
                                   l10n.browserScreenSearchOrAddress(), column);
    m_searchPill->setObjectName(QStringLiteral("browserSearchPill"));
    m_searchPill->setCursor(Qt::PointingHandCursor);
    m_searchPill->setFixedHeight(48);
    // HexArgb keeps the alpha of the colours, which a plain name() would drop. The radius is half
    // the fixed height, for fully round ends.
    m_searchPill->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 24px; padding: 0 16px; text-align: left;"
                       " background: %1; color: %2; }")
            .arg(KitStyle::color(this, KitRole::surfaceContainerHigh).name(QColor::HexArgb),
                 KitStyle::color(this, KitRole::onSurfaceVariant).name(QColor::HexArgb)));
    connect(m_searchPill, &QPushButton::clicked, this, &BrowserNewTabPage::searchRequested);
    items->addWidget(m_searchPill);

    auto* heading = new QLabel(l10n.browserScreenRecent(), column);
    heading->setObjectName(QStringLiteral("browserRecentHeading"));
    heading->setFont(browserPixelFont(this, 14, true));
    items->addWidget(heading);
    // Takes the first three entries in the order given. mid() copes with shorter lists; an empty
    // one leaves the heading with no rows under it.
    for (const QVariantMap& entry : recent.mid(0, 3)) {
        QPushButton* row = browserRecentRow(entry, column);
        const QString url = entry.value(QStringLiteral("url")).toString();
        // The URL is captured by value, since entry refers to a temporary list that is gone once
        // the loop ends.
        connect(row, &QPushButton::clicked, this, [this, url] { Q_EMIT recentPicked(url); });
        m_recentRows.append(row);
        items->addWidget(row);
    }

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    m_bookmarks = new KitButton(KitButton::Kind::text, l10n.browserScreenBookmarks(), false, column);
    m_bookmarks->setObjectName(QStringLiteral("browserNewTabBookmarks"));
    m_history = new KitButton(KitButton::Kind::text, l10n.browserScreenHistory(), false, column);
    m_history->setObjectName(QStringLiteral("browserNewTabHistory"));
    connect(m_bookmarks, &QPushButton::clicked, this, &BrowserNewTabPage::bookmarksRequested);
    connect(m_history, &QPushButton::clicked, this, &BrowserNewTabPage::historyRequested);
    buttons->addStretch(1);
    buttons->addWidget(m_bookmarks);
    buttons->addWidget(m_history);
    buttons->addStretch(1);
    items->addLayout(buttons);
    items->addStretch(1);
}

// ---- BrowserErrorOverlay ---------------------------------------------------

BrowserErrorOverlay::BrowserErrorOverlay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("browserErrorOverlay"));
    QWidget* holder = browserScrolledSurface(this);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);

    column->addWidget(
        new KitIcon(browserGlyphIcon(BrowserGlyph::cloudOff, QColor()), 48, KitRole::onSurfaceVariant, holder), 0,
        Qt::AlignHCenter);
    auto* title = new QLabel(l10n.browserScreenLoadFailed(), holder);
    title->setObjectName(QStringLiteral("browserErrorTitle"));
    title->setFont(browserPixelFont(this, 18, true));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    m_url = new QLabel(holder);
    m_url->setObjectName(QStringLiteral("browserErrorUrl"));
    m_url->setAlignment(Qt::AlignCenter);
    // By default QLabel guesses whether a text is rich text; an address must be shown character by
    // character, not rendered as markup.
    m_url->setTextFormat(Qt::PlainText);
    column->addWidget(m_url);

    // The description behind a toggle, at most 420 px wide.
    m_detailBox = new QWidget(holder);
    m_detailBox->setMaximumWidth(420);
    auto* detail = new QVBoxLayout(m_detailBox);
    detail->setContentsMargins(0, 0, 0, 0);
    m_detailsToggle = new KitButton(KitButton::Kind::text, l10n.browserScreenErrorDetails(), false, m_detailBox);
    m_detailsToggle->setObjectName(QStringLiteral("browserErrorDetailsToggle"));
    detail->addWidget(m_detailsToggle, 0, Qt::AlignHCenter);
    m_details = new QLabel(m_detailBox);
    m_details->setObjectName(QStringLiteral("browserErrorDetails"));
    m_details->setTextFormat(Qt::PlainText);
    m_details->setWordWrap(true);
    m_details->setAlignment(Qt::AlignCenter);
    // Lets the user select the description to copy it.
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    m_details->setFont(mono);
    m_details->hide();
    detail->addWidget(m_details);
    // Flips the label's own hidden flag, which also works when the overlay itself is not on
    // screen.
    connect(m_detailsToggle, &QPushButton::clicked, this, [this] { m_details->setVisible(m_details->isHidden()); });
    column->addWidget(m_detailBox, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addStretch(1);
    auto* retry = new KitButton(KitButton::Kind::tonal, l10n.browserScreenRetry(), false, holder);
    retry->setLeadingIcon(browserGlyphIcon(BrowserGlyph::refresh, QColor()));
    m_retry = retry;
    m_retry->setObjectName(QStringLiteral("browserErrorRetry"));
    connect(m_retry, &QPushButton::clicked, this, &BrowserErrorOverlay::retryRequested);
    buttons->addWidget(m_retry);
    m_external = new QPushButton(l10n.browserScreenOpenExternal(), holder);
    m_external->setObjectName(QStringLiteral("browserErrorExternal"));
    m_external->setCursor(Qt::PointingHandCursor);
    m_external->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 18px;"
                       " padding: 8px 18px; background: transparent; color: %2; }")
            .arg(KitStyle::color(this, KitRole::outline).name(), KitStyle::color(this, KitRole::primary).name()));
    connect(m_external, &QPushButton::clicked, this, &BrowserErrorOverlay::externalRequested);
    buttons->addWidget(m_external);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
}

// Fills the overlay for one failure and can be called repeatedly. A missing description and an
// empty one are treated alike: both hide the toggle together with the text.
void BrowserErrorOverlay::setError(const QString& url, const std::optional<QString>& description)
{
    const bool realAddress = !url.isEmpty() && url != u"about:blank";
    m_url->setText(url);
    m_url->setVisible(realAddress);
    const bool hasDetail = description && !description->isEmpty();
    // The comparison must come before setText, as the label's text is the only record of the
    // previous error. With the details open on "A", another call with "A" leaves them open, while
    // a call with "B" folds them.
    if (m_details->text() != description.value_or(QString())) m_details->hide(); // a new error starts folded
    m_details->setText(description.value_or(QString()));
    // Hiding the box takes the toggle away too, so there is no button that would open an empty
    // text.
    m_detailBox->setVisible(hasDetail);
    m_external->setVisible(url != u"about:blank");
}
