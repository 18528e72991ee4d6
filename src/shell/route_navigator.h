#pragma once

#include "shell/route_table.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QStackedLayout;
class QVariantAnimation;

// One navigation stack on screen: every page of the stack stays alive, the top
// one is shown. A page that comes in on top plays its transition over a
// snapshot, so heavy pages are not repainted for every frame of it.
class RouteNavigator : public QWidget
{
    Q_OBJECT
public:
    explicit RouteNavigator(QWidget* parent = nullptr);

    // The stack, bottom first. Pages not in the list any more are taken out
    // (the caller deletes them); transition: how the new top page comes in.
    void setPages(const QList<QWidget*>& pages, const PageTransition& transition = {});
    QList<QWidget*> pages() const;
    QWidget* currentPage() const;
    // The transition last started (kind none when the top page changed without one).
    const PageTransition& lastTransition() const { return m_lastTransition; }
    bool isAnimating() const;

private:
    void startTransition(const QPixmap& previous, QWidget* page, const PageTransition& transition);

    QStackedLayout* m_layout;
    QList<QPointer<QWidget>> m_pages;
    PageTransition m_lastTransition;
    QPointer<QWidget> m_overlay;
};
