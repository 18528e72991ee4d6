/*
 * Builds the widgets that surround the settings pages: a side list of sections, a dropdown
 * offering the same choice, a bottom bar with undo and save, and a container that fades from one
 * page to the next. None of them holds settings. User input leaves through signals such as
 * sectionChosen and saveClicked, and the owner pushes the resulting state back through setCurrent,
 * setState and setChild. Sections are identified by their position in the entry list, so the rail
 * and the dropdown need lists in the same order for an index to mean the same section in both.
 */
#include "features/server_settings/server_settings_frame.h"

#include "ui/elided_label.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/ov_motion.h"

#include <QComboBox>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Share of the switcher's width by which a new page starts shifted to the right: at 800 pixels
// wide it starts 32 pixels off.
constexpr double kSlideFraction = 0.04;
constexpr int kRailRowHeight = 44;

QColor frameTint(const QWidget* widget, KitRole role, double alpha)
{
    return KitStyle::withAlpha(KitStyle::color(widget, role), alpha);
}

// Formats a colour for a style sheet with its alpha kept, which QColor::name() would drop by
// default. The alpha is written as a fraction with three decimals, so 0.55 becomes "0.550".
QString frameRgba(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

} // namespace

// ---- Section navigation ----------------------------------------------------

ServerSettingsSectionRail::ServerSettingsSectionRail(const QList<ServerSettingsSectionEntry>& entries, int current,
                                                     QWidget* parent)
    : QScrollArea(parent), m_current(current)
{
    setObjectName(QStringLiteral("serverSettingsSectionRail"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setFixedWidth(kWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("serverSettingsRailColumn"));
    column->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the background to the column itself; a bare rule would also be
    // inherited by the rows and labels inside it.
    column->setStyleSheet(QStringLiteral("#serverSettingsRailColumn { background: %1; }")
                              .arg(KitStyle::color(this, KitRole::surfaceContainerLow).name()));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(2);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        auto* row = new QWidget(column);
        // The position in the name makes it unique, and paintRows relies on that to style one row
        // at a time.
        row->setObjectName(QStringLiteral("serverSettingsRailRow%1").arg(i));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setFixedHeight(kRailRowHeight);
        row->setCursor(Qt::PointingHandCursor);
        // Rows are plain widgets, so they need a focus policy before Tab can reach them and key
        // presses can arrive at the event filter.
        row->setFocusPolicy(Qt::StrongFocus);
        row->setAccessibleName(entries.at(i).title);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, 0, 12, 0);
        rowLayout->setSpacing(12);
        rowLayout->addWidget(new KitIcon(entries.at(i).icon, 20, KitRole::onSurfaceVariant, row));
        auto* title = new QLabel(entries.at(i).title, row);
        title->setTextFormat(Qt::PlainText);
        rowLayout->addWidget(title, 1);
        // A plain widget has no clicked signal; eventFilter turns its mouse and key events into
        // sectionChosen.
        row->installEventFilter(this);
        layout->addWidget(row);
        m_rows << row;
    }
    layout->addStretch(1);
    setWidget(column);
    // Must come after the loop, since it styles what is in m_rows and shows the initial selection.
    paintRows();
}

// Moves the highlight without emitting sectionChosen, so the owner can call it in reply to that
// signal without causing a loop. An index outside the list leaves no row highlighted.
void ServerSettingsSectionRail::setCurrent(int index)
{
    if (index == m_current) return;
    m_current = index;
    paintRows();
}

QWidget* ServerSettingsSectionRail::row(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows.at(index) : nullptr;
}

bool ServerSettingsSectionRail::eventFilter(QObject* watched, QEvent* event)
{
    // The cast only serves the pointer lookup. Objects other than rows give -1 and go to the base
    // class, which itself filters the scrolled column to follow its size changes.
    const int index = static_cast<int>(m_rows.indexOf(static_cast<QWidget*>(watched)));
    if (index < 0) return QScrollArea::eventFilter(watched, event);
    bool chosen = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The choice is made on release and only inside the row, so dragging off the row before
        // letting go cancels it.
        chosen = mouse->button() == Qt::LeftButton && m_rows.at(index)->rect().contains(mouse->position().toPoint());
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        chosen = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    }
    if (!chosen) return QScrollArea::eventFilter(watched, event);
    // The highlight stays where it is until the owner calls setCurrent. Returning true ends the
    // handling of the event here.
    Q_EMIT sectionChosen(index);
    return true;
}

void ServerSettingsSectionRail::paintRows()
{
    const QString highlight = frameRgba(frameTint(this, KitRole::primaryContainer, 0.55));
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        QWidget* row = m_rows.at(i);
        const bool selected = i == m_current;
        row->setProperty("selected", selected);
        row->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 8px; }")
                               .arg(row->objectName(), selected ? highlight : QStringLiteral("transparent")));
    }
}

// ---- Section dropdown ------------------------------------------------------

ServerSettingsSectionDropdown::ServerSettingsSectionDropdown(const QList<ServerSettingsSectionEntry>& entries,
                                                             int current, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("serverSettingsSectionDropdown"));
    m_combo->setMinimumHeight(44);
    m_combo->setIconSize(QSize(20, 20));
    m_combo->setStyleSheet(QStringLiteral("QComboBox { background: %1; border: none; border-radius: 8px;"
                                          " padding: 4px 12px; }")
                               .arg(frameRgba(frameTint(this, KitRole::surfaceContainerHighest, 0.55))));
    for (const ServerSettingsSectionEntry& entry : entries)
        m_combo->addItem(entry.icon, entry.title);
    m_combo->setCurrentIndex(current);
    layout->addWidget(m_combo);
    // The activated signal fires only for a choice made by the user, so setCurrentIndex above
    // emits nothing. It also fires when the current entry is picked again.
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) Q_EMIT sectionChosen(index);
    });
}

// ---- Save bar --------------------------------------------------------------

ServerSettingsSaveBar::ServerSettingsSaveBar(Texts texts, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("serverSettingsSaveBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);

    m_note = new QWidget(this);
    m_note->setObjectName(QStringLiteral("serverSettingsUnsavedNote"));
    auto* noteRow = new QHBoxLayout(m_note);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(8);
    auto* dot = new QWidget(m_note);
    dot->setObjectName(QStringLiteral("serverSettingsUnsavedDot"));
    dot->setFixedSize(8, 8);
    dot->setAttribute(Qt::WA_StyledBackground);
    dot->setStyleSheet(QStringLiteral("#serverSettingsUnsavedDot { background: %1; border-radius: 4px; }")
                           .arg(KitStyle::color(this, KitRole::error).name()));
    noteRow->addWidget(dot, 0, Qt::AlignVCenter);
    // Cut with an ellipsis on narrow windows.
    auto* text = new ElidedLabel(m_note);
    text->setObjectName(QStringLiteral("serverSettingsUnsavedText"));
    text->setText(texts.unsaved);
    text->setColor(KitStyle::color(this, KitRole::error));
    noteRow->addWidget(text, 1);
    m_note->hide();
    row->addWidget(m_note, 1);
    // While the note is hidden this spacer fills the free width and keeps the buttons at the right
    // edge. Once the note is shown, its stretch of 1 wins over the 0 here and the note gets that
    // width.
    row->addStretch(0);

    m_undo = new KitButton(KitButton::Kind::text, texts.undo, false, this);
    m_undo->setObjectName(QStringLiteral("serverSettingsUndo"));
    row->addWidget(m_undo);
    m_save = new KitButton(KitButton::Kind::filled, texts.save, false, this);
    m_save->setObjectName(QStringLiteral("serverSettingsSave"));
    m_saveIcon = kitGlyphIcon(KitGlyph::save, KitRole::onPrimary);
    m_save->setLeadingIcon(m_saveIcon);
    row->addWidget(m_save);
    // A child of the save button that no layout manages; setState positions it by hand. It lets
    // mouse events through so that it never blocks the button underneath.
    m_spinner = new InlineLoadingIndicator(18, 0, m_save);
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->hide();

    connect(m_undo, &KitButton::clicked, this, &ServerSettingsSaveBar::undoClicked);
    connect(m_save, &KitButton::clicked, this, &ServerSettingsSaveBar::saveClicked);
    // Starts with no unsaved changes and still loading, so both buttons are disabled until the
    // owner reports another state. All child widgets must exist by now.
    setState(false, true, false);
}

// Applies the whole state at once, so callers pass all three flags each time. Undo needs unsaved
// changes and no running save, whereas Save depends only on loading and saving, not on dirty. For
// example, (true, false, true) shows the note, disables both buttons and shows the spinner.
void ServerSettingsSaveBar::setState(bool dirty, bool loading, bool saving)
{
    m_note->setVisible(dirty);
    m_undo->setEnabled(dirty && !saving);
    m_save->setEnabled(!loading && !saving);
    // The spinner takes the symbol's place; the label stays so the button keeps its width.
    if (saving) {
        // An empty picture rather than no icon keeps the symbol's space reserved for the spinner.
        QPixmap blank(18, 18);
        blank.fill(Qt::transparent);
        m_save->setLeadingIcon(QIcon(blank));
        const QSize hint = m_spinner->sizeHint();
        // Centred vertically from the button's current height: a 40 pixel button and an 18 pixel
        // spinner give y = 11.
        m_spinner->setGeometry(16, (m_save->height() - hint.height()) / 2, hint.width(), hint.height());
        m_spinner->show();
        m_spinner->raise();
    } else {
        m_save->setLeadingIcon(m_saveIcon);
        m_spinner->hide();
    }
}

// Follows Qt's visibility, so it is also false while the bar or one of its parents is hidden.
bool ServerSettingsSaveBar::isSpinning() const
{
    return m_spinner->isVisible();
}

void ServerSettingsSaveBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KitStyle::color(this, KitRole::surfaceContainerLow));
    // Drawn after the background, as a one pixel line along the top edge.
    painter.fillRect(QRect(0, 0, width(), 1), KitStyle::color(this, KitRole::outlineVariant));
}

// ---- Pane switcher ---------------------------------------------------------

ServerSettingsPaneSwitcher::ServerSettingsPaneSwitcher(QWidget* parent) : QWidget(parent)
{
    // Runs linearly from 0 to 1; place() applies a separate easing curve to each of the two pages.
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kDurationMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { place(value.toDouble()); });
    connect(m_animation, &QVariantAnimation::finished, this, &ServerSettingsPaneSwitcher::finish);
}

// Takes ownership of the child and schedules the previous page for deletion, so the page already
// shown must not be passed again. The change is animated only if there is a previous page, the key
// differs and animations are enabled; with the same key the page is replaced at once.
void ServerSettingsPaneSwitcher::setChild(QWidget* child, const QString& key)
{
    // Has to be worked out before m_child and m_key are overwritten below.
    const bool animate = m_child && key != m_key && OVMotion::animationsEnabled(this);
    // Stopping early does not emit finished, so a page still fading out is dropped here instead of
    // in finish().
    m_animation->stop();
    // Old children go at the next turn of the loop: the change may come from one of their signals.
    const auto drop = [](QWidget* widget) {
        widget->hide();
        widget->deleteLater();
    };
    if (m_leaving) drop(m_leaving);
    m_leaving = nullptr;
    child->setParent(this);
    if (animate) {
        m_leaving = m_child;
    } else if (m_child) {
        drop(m_child);
    }
    m_child = child;
    m_key = key;
    // Needed because setParent hides a widget.
    child->show();
    if (!animate) {
        finish();
        return;
    }
    auto* incoming = new QGraphicsOpacityEffect(child);
    incoming->setOpacity(0.0);
    child->setGraphicsEffect(incoming);
    // If the previous fade was interrupted, this replaces the page's half-done incoming effect,
    // which Qt then deletes.
    auto* outgoing = new QGraphicsOpacityEffect(m_leaving);
    outgoing->setOpacity(1.0);
    m_leaving->setGraphicsEffect(outgoing);
    // The fading page no longer reacts to clicks while it is still visible.
    m_leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
    child->raise();
    // Sets the starting positions and opacities before the first animation step.
    place(0.0);
    m_animation->start();
}

bool ServerSettingsPaneSwitcher::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void ServerSettingsPaneSwitcher::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout sizes the pages, so each resize must place them again. A running fade keeps its
    // progress; otherwise 1.0 means no offset and full size.
    place(isAnimating() ? m_animation->currentValue().toDouble() : 1.0);
}

// Positions both pages for a progress from 0 to 1. The new page slides in and appears quickly at
// first, while the old one stays put and fades slowly at first. Halfway at 800 pixels wide, the
// new page has opacity 0.875 and an offset of 4 pixels, and the old one also still has opacity
// 0.875.
void ServerSettingsPaneSwitcher::place(double progress)
{
    const QEasingCurve in(QEasingCurve::OutCubic);
    const QEasingCurve out(QEasingCurve::InCubic);
    const double shown = in.valueForProgress(progress);
    if (m_child) {
        const int offset = static_cast<int>(width() * kSlideFraction * (1.0 - shown));
        m_child->setGeometry(offset, 0, width(), height());
        // The effect is null once finish() has removed it; then only the geometry is set.
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_child->graphicsEffect())) effect->setOpacity(shown);
    }
    if (m_leaving) {
        m_leaving->setGeometry(0, 0, width(), height());
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_leaving->graphicsEffect()))
            effect->setOpacity(1.0 - out.valueForProgress(progress));
    }
}

// Ends a switch, whether the animation ran out or setChild skipped it. It copes with either page
// being absent.
void ServerSettingsPaneSwitcher::finish()
{
    if (m_leaving) {
        m_leaving->hide();
        m_leaving->deleteLater();
        m_leaving = nullptr;
    }
    if (m_child) {
        // Removes and deletes the opacity effect, so the settled page is painted directly again.
        m_child->setGraphicsEffect(nullptr);
        m_child->setGeometry(0, 0, width(), height());
    }
}
