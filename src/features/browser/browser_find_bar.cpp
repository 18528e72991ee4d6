/*
 * Builds the find bar as a single row and turns what the user does in it into signals. It searches
 * nothing itself: typing, closing and the two arrow buttons are only reported, and the count comes
 * back as finished text through setCountText. Whoever owns the bar has to connect both directions.
 */
#include "features/browser/browser_find_bar.h"

#include "base/app_localizations.h"
#include "features/browser/browser_glyphs.h"
#include "features/browser/browser_tab_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

BrowserFindBar::BrowserFindBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("browserFindBar"));
    auto* findRow = new QHBoxLayout(this);
    findRow->setContentsMargins(4, 4, 8, 4);
    findRow->setSpacing(4);
    m_close = browserBarButton(this, QStringLiteral("browserFindClose"), QString());
    connect(m_close, &QToolButton::clicked, this, &BrowserFindBar::closeRequested);
    findRow->addWidget(m_close);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("browserFindField"));
    m_field->setPlaceholderText(AppLocalizations::forContext(parent).browserScreenFindHint());
    QFont findFont = m_field->font();
    findFont.setPixelSize(14);
    m_field->setFont(findFont);
    // textEdited fires for the user's typing only, unlike textChanged, so emptying or filling the
    // field from code does not start a search.
    connect(m_field, &QLineEdit::textEdited, this, &BrowserFindBar::textEdited);
    findRow->addWidget(m_field, 1);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("browserFindCount"));
    QFont countFont = m_count->font();
    countFont.setPixelSize(12);
    m_count->setFont(countFont);
    findRow->addWidget(m_count);
    m_up = browserBarButton(this, QStringLiteral("browserFindPrevious"), QString());
    m_down = browserBarButton(this, QStringLiteral("browserFindNext"), QString());
    // The arrows share one signal; its argument is the direction, true for backward (up) and false
    // for forward (down).
    connect(m_up, &QToolButton::clicked, this, [this] { Q_EMIT findAgainRequested(true); });
    connect(m_down, &QToolButton::clicked, this, [this] { Q_EMIT findAgainRequested(false); });
    findRow->addWidget(m_up);
    findRow->addWidget(m_down);
}

void BrowserFindBar::setCountText(const QString& text)
{
    m_count->setText(text);
}

// The constructor gives the buttons no icons, so they get them here, and this has to run again
// whenever the foreground colour changes.
void BrowserFindBar::setColors(const QColor& foreground, const QString& fieldStyle)
{
    m_close->setIcon(browserGlyphIcon(BrowserGlyph::close, foreground));
    m_up->setIcon(browserGlyphIcon(BrowserGlyph::arrowUp, foreground));
    m_down->setIcon(browserGlyphIcon(BrowserGlyph::arrowDown, foreground));
    m_field->setStyleSheet(fieldStyle);
    QPalette countColours = m_count->palette();
    countColours.setColor(QPalette::WindowText, foreground);
    m_count->setPalette(countColours);
}
