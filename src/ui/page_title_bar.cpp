/*
 * Builds the title row in one of two forms, fixed at construction: with a back button of its own,
 * or with free space for the router's. The own button only emits backClicked; the page decides
 * what happens then. The title takes all spare width, so trailing widgets gather at the right in
 * the order they are added.
 */
#include "ui/page_title_bar.h"

#include "ui/kit_glyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

PageTitleBar::PageTitleBar(const QString& title, Back back, const QString& backText, QWidget* parent) : QWidget(parent)
{
    m_row = new QHBoxLayout(this);
    m_title = new QLabel(title, this);
    // A title containing markup characters is shown literally.
    m_title->setTextFormat(Qt::PlainText);
    QFont font = m_title->font();
    font.setPixelSize(18);
    if (back == Back::own) {
        setFixedHeight(56);
        m_row->setContentsMargins(8, 0, 16, 0);
        m_row->setSpacing(12);
        m_back = new QToolButton(this);
        m_back->setAutoRaise(true);
        m_back->setFixedSize(36, 36);
        m_back->setIconSize(QSize(22, 22));
        m_back->setIcon(kitGlyphIcon(KitGlyph::arrowBack, KitRole::onSurface));
        m_back->setToolTip(backText);
        m_back->setAccessibleName(backText);
        connect(m_back, &QToolButton::clicked, this, &PageTitleBar::backClicked);
        m_row->addWidget(m_back);
        font.setWeight(QFont::DemiBold);
    } else {
        // Room for the router's back control, which it lays over this corner.
        m_row->setContentsMargins(56, 8, 8, 8);
        // With margins of 8 above and below this gives at least 56, the fixed height of the other
        // form.
        m_title->setMinimumHeight(40);
        font.setWeight(QFont::Medium);
    }
    m_title->setFont(font);
    m_row->addWidget(m_title, 1);
}

void PageTitleBar::addTrailing(QWidget* widget)
{
    widget->setParent(this);
    m_row->addWidget(widget);
}
