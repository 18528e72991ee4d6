/*
 * Shows the open tabs as a row of chips followed by an add button, and turns clicks into signals.
 * showTabs takes in the tab list: it compares the ids with those of the last build, has
 * rebuildChips replace the chips when they differ, then gives each chip its label, loading flag,
 * selection and colours. No tab pointer is kept between calls, so the signals name a tab by its
 * id.
 */
#include "features/browser/browser_tab_strip.h"

#include "base/app_localizations.h"
#include "features/browser/browser_glyphs.h"
#include "features/browser/browser_screen_parts.h"
#include "features/browser/browser_screen_rules.h"
#include "features/browser/browser_session.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QToolButton>

QToolButton* browserBarButton(QWidget* parent, const QString& name, const QString& tooltip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setFixedSize(40, 40);
    button->setIconSize(QSize(22, 22));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

BrowserTabStrip::BrowserTabStrip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("browserTabStrip"));
    setFixedHeight(48);
    auto* stripRow = new QHBoxLayout(this);
    stripRow->setContentsMargins(0, 0, 0, 0);
    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->viewport()->setAutoFillBackground(false);
    // The strip's colour is the page's: the scroller and its row stay see-through.
    scroller->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* chips = new QWidget(scroller);
    chips->setAutoFillBackground(false);
    m_chipRow = new QHBoxLayout(chips);
    m_chipRow->setContentsMargins(8, 6, 8, 6);
    m_chipRow->setSpacing(6);
    m_addTab = browserBarButton(chips, QStringLiteral("browserStripNewTab"),
                                AppLocalizations::forContext(parent).browserScreenNewTab());
    connect(m_addTab, &QToolButton::clicked, this, &BrowserTabStrip::newTabRequested);
    m_chipRow->addWidget(m_addTab);
    // The stretch takes the width left over, so the chips and the button stay packed at the start
    // of the row.
    m_chipRow->addStretch(1);
    scroller->setWidget(chips);
    stripRow->addWidget(scroller);
}

void BrowserTabStrip::showTabs(const QList<BrowserTab*>& tabs, int activeIndex, const QColor& selected,
                               const QColor& foreground)
{
    QList<int> ids;
    for (const BrowserTab* tab : tabs)
        ids.append(tab->id);
    // The lists compare in order, so a moved tab also forces a rebuild. With ids {3, 5}, a new
    // title on tab 5 keeps both chips, while closing tab 3 leaves {5} and makes the row anew.
    if (ids != m_chipTabIds) rebuildChips(ids);
    m_addTab->setIcon(browserGlyphIcon(BrowserGlyph::add, foreground));
    const QString newTab = AppLocalizations::forContext(this).browserScreenNewTab();
    for (int i = 0; i < m_chips.size() && i < tabs.size(); ++i) {
        const BrowserTab* tab = tabs.at(i);
        m_chips.at(i)->setState(BrowserScreenRules::chipLabel(tab->title, tab->url, newTab), tab->isLoading,
                                i == activeIndex, selected, foreground);
    }
}

void BrowserTabStrip::rebuildChips(const QList<int>& ids)
{
    m_chipTabIds = ids;
    // A chip may be the sender of the click that got here: let it go later.
    for (BrowserTabChip* chip : std::as_const(m_chips)) {
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    QWidget* row = m_addTab->parentWidget();
    for (int i = 0; i < ids.size(); ++i) {
        auto* chip = new BrowserTabChip(row);
        // The id is captured by value: a position would go stale once tabs before it close.
        const int tabId = ids.at(i);
        connect(chip, &BrowserTabChip::tapped, this, [this, tabId] { Q_EMIT tabTapped(tabId); });
        connect(chip, &BrowserTabChip::closeRequested, this, [this, tabId] { Q_EMIT tabCloseRequested(tabId); });
        // Old chips stay in the layout, hidden, until they are deleted. Inserting at i puts the
        // new ones ahead of them and of the button: with two old and three new chips, the new take
        // 0 to 2 and the button sits at 5.
        m_chipRow->insertWidget(i, chip);
        m_chips.append(chip);
    }
}
