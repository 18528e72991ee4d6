#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class BrowserTabChip;
class QHBoxLayout;
class QToolButton;
struct BrowserTab;

// A bar button of the browser screen: 40 px square, a 22 px icon, no frame.
QToolButton* browserBarButton(QWidget* parent, const QString& name, const QString& tooltip);

// The browser's tab strip: a chip per tab in a row that scrolls sideways,
// then "New Tab". The strip itself is see-through: its colour is the bar's.
class BrowserTabStrip : public QWidget
{
    Q_OBJECT
public:
    explicit BrowserTabStrip(QWidget* parent = nullptr);

    // One chip per tab, made again only when the tabs changed; the active one selected.
    void showTabs(const QList<BrowserTab*>& tabs, int activeIndex, const QColor& selected, const QColor& foreground);
    QList<BrowserTabChip*> chips() const { return m_chips; }

Q_SIGNALS:
    void newTabRequested();
    void tabTapped(int tabId);
    void tabCloseRequested(int tabId);

private:
    void rebuildChips(const QList<int>& ids);

    QHBoxLayout* m_chipRow = nullptr;
    QToolButton* m_addTab = nullptr;
    QList<BrowserTabChip*> m_chips;
    QList<int> m_chipTabIds;
};
