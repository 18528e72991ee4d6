/*
 * Lays a title bar and a scrolling body on the page it is given, and arranges the cards in a row
 * or a stack as the width changes. addCard() hands the caller a column to fill and records the
 * frame for styleCards() to colour. An event filter on the scroll viewport turns resizes into
 * calls of applyWidth(), which sets the direction. As a child object of the page, the frame is
 * destroyed with it.
 */
#include "features/debug/debug_console_frame.h"

#include "base/app_localizations.h"
#include "ui/kit_style.h"
#include "ui/page_title_bar.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>

#include <utility>

DebugConsoleFrame::DebugConsoleFrame(QWidget* page, const QString& title, const QString& backObjectName,
                                     std::function<void()> onBack)
    : QObject(page), m_page(page)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new PageTitleBar(title, PageTitleBar::Back::own, AppLocalizations::forContext(page).routeBack(), page);
    m_back = bar->backButton();
    m_back->setObjectName(backObjectName);
    connect(bar, &PageTitleBar::backClicked, this, [onBack = std::move(onBack)] { onBack(); });
    column->addWidget(bar);

    m_scroll = new QScrollArea(page);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget();
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(16, 16, 16, 16);
    auto* centre = new QHBoxLayout();
    centre->setSpacing(0);
    rows->addLayout(centre);
    rows->addStretch(1);
    m_content = new QWidget(body);
    m_content->setMaximumWidth(kMaxContentWidth);
    m_cards = new QBoxLayout(QBoxLayout::TopToBottom, m_content);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(16);
    centre->addStretch(0);
    // The content has all the stretch, so it takes the full width until its maximum; what is left
    // beyond that goes to the empty stretches on both sides and centres it.
    centre->addWidget(m_content, 1);
    centre->addStretch(0);
    m_scroll->setWidget(body);
    column->addWidget(m_scroll, 1);
    // Installed last, since the filter uses m_scroll and m_cards.
    m_scroll->viewport()->installEventFilter(this);
}

QVBoxLayout* DebugConsoleFrame::addCard(const QString& objectName)
{
    auto* card = new QFrame(m_content);
    card->setObjectName(objectName);
    m_cardFrames << card;
    // Equal stretch gives cards in a row the same share of width, and the top alignment keeps a
    // short card from growing to its neighbour's height.
    m_cards->addWidget(card, 1, Qt::AlignTop);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    return layout;
}

bool DebugConsoleFrame::isSideBySide() const
{
    return m_cards->direction() == QBoxLayout::LeftToRight;
}

void DebugConsoleFrame::applyWidth()
{
    // The available width: the scrolled area less its margins, at most the content's maximum.
    const int available = qMin(m_scroll->viewport()->width() - 32, kMaxContentWidth);
    // The 32 above is the body's 16 px margin on both sides. A viewport of 992 leaves 960 and
    // gives a row; 991 leaves 959 and gives a stack.
    const auto direction = available >= kSideBySideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_cards->direction() != direction) m_cards->setDirection(direction);
}

bool DebugConsoleFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) applyWidth();
    // The base class lets the event through, so the scroll area still handles its own resize.
    return QObject::eventFilter(watched, event);
}

void DebugConsoleFrame::styleCards()
{
    const QColor cardColour = KitStyle::color(m_page, KitRole::surfaceContainerLow);
    for (QFrame* card : std::as_const(m_cardFrames)) {
        // The selector names the card because QLabel is a QFrame too; a bare QFrame rule would
        // also paint the labels inside.
        const QString sheet = QStringLiteral("QFrame#%1 { background: %2; border-radius: 16px; }")
                                  .arg(card->objectName(), css(cardColour));
        if (card->styleSheet() != sheet) card->setStyleSheet(sheet);
    }
}

QString DebugConsoleFrame::css(const QColor& color)
{
    // Alpha is written as a fraction with three decimals, so opaque black gives rgba(0,0,0,1.000).
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

QLabel* DebugConsoleFrame::label(const QString& text, QWidget* parent, bool bold, double scale)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setBold(bold);
    // The scale is relative to the inherited size: 1.25 turns 10 pt into 12.5 pt.
    if (scale != 1.0) font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}
