/*
 * Builds a tab bar whose look comes from one style sheet, with colours looked up for the parent.
 */
#include "ui/kit_tab_bar.h"

#include "ui/kit_style.h"

#include <QTabBar>

QTabBar* createKitTabBar(QWidget* parent)
{
    auto* tabs = new QTabBar(parent);
    tabs->setDrawBase(false);
    tabs->setExpanding(true);
    // The colours are written in as text when the bar is built; %2 fills both the selected label
    // and its underline.
    tabs->setStyleSheet(QStringLiteral("QTabBar::tab { font-size: 14px; padding: 10px 16px 8px 16px; border: none;"
                                       " background: transparent; color: %1; }"
                                       "QTabBar::tab:selected { font-weight: bold; color: %2;"
                                       " border-bottom: 2px solid %2; }")
                            .arg(KitStyle::color(parent, KitRole::onSurfaceVariant).name(),
                                 KitStyle::color(parent, KitRole::primary).name()));
    return tabs;
}
