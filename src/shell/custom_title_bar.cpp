/*
 * Draws a bar with a logo, a title and three caption buttons, and turns clicks and drags on it
 * into calls on the top-level window around it. The maximised look travels the other way:
 * watchWindow puts an event filter on that window, and a state change seen there updates
 * m_isMaximized, the middle button's symbol and the tooltips. A click therefore only asks the
 * window to change, and the bar follows once the window has done so. Showing or reparenting the
 * bar runs watchWindow again, because window() may then return a different widget.
 */
#include "shell/custom_title_bar.h"

#include "base/app_localizations.h"
#include "ui/kit_glyphs.h"
#include "ui/packaged_image.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace {

// Maximize and Restore are two faces of the same button; setMaximizedShown picks between them.
enum class Caption { Minimize, Maximize, Restore, Close };

// A 46 by 40 caption button with an 18-pixel symbol and a hover background
// (the text colour at 10 %, red at 90 % for close).
class CaptionButton : public QAbstractButton
{
public:
    CaptionButton(Caption caption, bool isClose, QWidget* parent) : QAbstractButton(parent), m_isClose(isClose)
    {
        setFixedSize(46, CustomTitleBar::kHeight);
        setCaption(caption);
        // Hover makes Qt repaint on enter and leave; without it the underMouse() test in
        // paintEvent would not be rerun when the pointer comes or goes.
        setAttribute(Qt::WA_Hover);
        // A click on a caption button leaves the keyboard focus where it was in the page.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }
    void setCaption(Caption caption)
    {
        m_caption = caption;
        update();
    }
    Caption caption() const { return m_caption; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fg = palette().color(QPalette::WindowText);
        if (underMouse() || isDown()) {
            QColor bg = m_isClose ? QColor(255, 0, 0) : fg;
            bg.setAlphaF(m_isClose ? 0.9 : 0.1);
            p.fillRect(rect(), bg);
            if (m_isClose) fg = Qt::white;
        }
        // Centres the symbol: in a 46 by 40 button its box starts at ((46 - 18) / 2, (40 - 18) /
        // 2) = (14, 11).
        const QRectF box(QPointF((width() - 18) / 2.0, (height() - 18) / 2.0), QSizeF(18, 18));
        paintKitGlyph(p, box, glyphFor(m_caption), fg);
    }

private:
    static KitGlyph glyphFor(Caption caption)
    {
        switch (caption) {
        case Caption::Minimize:
            return KitGlyph::minimize;
        case Caption::Maximize:
            return KitGlyph::fullscreen;
        case Caption::Restore:
            return KitGlyph::fullscreenExit;
        case Caption::Close:
            return KitGlyph::close;
        }
        // Reached only by a value outside the enum; it gives every path a return value.
        return KitGlyph::close;
    }

    Caption m_caption;
    bool m_isClose;
};

// The 20 by 20 logo; a drawn mark when the program has no logo image.
class SmallLogo : public QWidget
{
public:
    explicit SmallLogo(QWidget* parent) : QWidget(parent) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPixmap logo = packagedPixmap(QStringLiteral(":/assets/logo.png"));
        if (!logo.isNull()) {
            p.drawPixmap(rect(), logo);
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Highlight));
        p.drawRoundedRect(QRectF(rect()), 5, 5);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette().color(QPalette::HighlightedText), 2.2));
        p.drawEllipse(QRectF(5, 5, 10, 10));
    }
};

} // namespace

CustomTitleBar::CustomTitleBar(QString title, QWidget* parent) : QWidget(parent), m_title(std::move(title))
{
    setObjectName(QStringLiteral("customTitleBar"));
    setFixedHeight(kHeight);
    setAutoFillBackground(false);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 1); // the bottom border
    layout->setSpacing(0);

    auto* lead = new QWidget(this);
    // Presses on the logo and title fall through to the bar, so dragging and double-clicking work
    // there too.
    lead->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* leadLayout = new QHBoxLayout(lead);
    leadLayout->setContentsMargins(12, 5, 12, 5);
    leadLayout->setSpacing(8);
    leadLayout->addWidget(new SmallLogo(lead));
    m_titleLabel = new QLabel(m_title, lead);
    m_titleLabel->setObjectName(QStringLiteral("titleBarTitle"));
    QFont font = m_titleLabel->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    m_titleLabel->setFont(font);
    leadLayout->addWidget(m_titleLabel);
    leadLayout->addStretch(1);
    // The stretch gives this part all the spare width, which keeps the buttons at the right edge.
    layout->addWidget(lead, 1);

    m_minimize = new CaptionButton(Caption::Minimize, false, this);
    m_minimize->setObjectName(QStringLiteral("titleBarMinimize"));
    m_maximize = new CaptionButton(Caption::Maximize, false, this);
    m_maximize->setObjectName(QStringLiteral("titleBarMaximize"));
    m_close = new CaptionButton(Caption::Close, true, this);
    m_close->setObjectName(QStringLiteral("titleBarClose"));
    layout->addWidget(m_minimize);
    layout->addWidget(m_maximize);
    layout->addWidget(m_close);

    connect(m_minimize, &QAbstractButton::clicked, this, [this] {
        if (QWidget* w = window()) w->showMinimized();
    });
    connect(m_maximize, &QAbstractButton::clicked, this, &CustomTitleBar::toggleMaximized);
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (QWidget* w = window()) w->close(); // a close request: the lifecycle decides
    });
    // Both calls use the three buttons, so they come after the buttons are made.
    applyTexts();
    watchWindow();
}

// Uses the catalogue found for this widget, or English when there is none. The middle tooltip
// depends on m_isMaximized, so setMaximizedShown calls this again after a change.
void CustomTitleBar::applyTexts()
{
    const AppLocalizations* scoped = AppLocalizations::of(this);
    const AppLocalizations& t = scoped ? *scoped : AppLocalizations::forKind(AppLocalizations::Kind::En);
    m_minimize->setToolTip(t.titleBarMinimize());
    m_maximize->setToolTip(m_isMaximized ? t.titleBarRestore() : t.titleBarMaximize());
    m_close->setToolTip(t.titleBarClose());
}

// Moves the event filter to the current top-level window. It can be called repeatedly: an
// unchanged window returns early, and m_watched turns null by itself when the window is destroyed.
void CustomTitleBar::watchWindow()
{
    QWidget* w = window();
    if (w == m_watched) return;
    if (m_watched) m_watched->removeEventFilter(this);
    m_watched = w;
    // A bar without a parent is its own window(); it gets no filter, and _checkMaximized then
    // reports it as not maximised.
    if (w && w != this) w->installEventFilter(this);
    _checkMaximized();
}

void CustomTitleBar::_checkMaximized()
{
    setMaximizedShown(m_watched && m_watched != this && m_watched->isMaximized());
}

void CustomTitleBar::setMaximizedShown(bool maximized)
{
    if (m_isMaximized == maximized) return;
    m_isMaximized = maximized;
    // The cast holds because the constructor creates m_maximize as a CaptionButton, a type known
    // only in this source file.
    static_cast<CaptionButton*>(m_maximize)->setCaption(maximized ? Caption::Restore : Caption::Maximize);
    applyTexts();
}

void CustomTitleBar::toggleMaximized()
{
    QWidget* w = window();
    if (!w) return;
    if (w->isMaximized())
        w->showNormal();
    else
        w->showMaximized();
}

// Only observes: the base call returns false, so the window still handles its own event.
bool CustomTitleBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watched && event->type() == QEvent::WindowStateChange) _checkMaximized();
    return QWidget::eventFilter(watched, event);
}

void CustomTitleBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange) watchWindow();
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) applyTexts();
}

void CustomTitleBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Moving an ancestor into another window sends this bar no ParentChange, so the window is
    // looked up again on each show.
    watchWindow();
    applyTexts();
}

void CustomTitleBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    QColor border = palette().color(QPalette::Mid);
    border.setAlphaF(0.5);
    p.fillRect(QRect(0, height() - 1, width(), 1), border);
}

void CustomTitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    QWidget* w = window();
    if (!w) return;
    // The window manager moves the window where it can; otherwise follow the pointer.
    if (QWindow* handle = w->windowHandle(); handle && handle->startSystemMove()) return;
    // A maximised window is not dragged by the fallback.
    m_dragging = !w->isMaximized();
    // Distance from the frame's corner to the pointer. Pressing at (500, 310) with the frame at
    // (400, 300) stores (100, 10); moving to (520, 330) then puts the window at (420, 320).
    m_dragOffset = event->globalPosition().toPoint() - w->frameGeometry().topLeft();
}

void CustomTitleBar::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        window()->move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void CustomTitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void CustomTitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Ends a drag still in progress, so moving with the button held cannot shift the window
        // after the toggle.
        m_dragging = false;
        toggleMaximized();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}
