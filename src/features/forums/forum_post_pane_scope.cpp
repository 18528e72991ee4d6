/*
 * Lays out one page edge to edge and holds a full-screen flag for the widgets inside it.
 * toggleFullScreen() leaves the flag alone: it runs the installed action, and the flag changes
 * only when setFullScreen() is called.
 */
#include "features/forums/forum_post_pane_scope.h"

#include <QVBoxLayout>

ForumPostPaneScope::ForumPostPaneScope(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("forumPostPaneScope"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
}

ForumPostPaneScope* ForumPostPaneScope::maybeOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* scope = qobject_cast<ForumPostPaneScope*>(const_cast<QWidget*>(w))) return scope;
    }
    return nullptr;
}

void ForumPostPaneScope::setChild(QWidget* child)
{
    if (child == m_child) return;
    // This takes the page out of the layout only. It is neither hidden nor deleted, which is left
    // to the caller.
    if (m_child) layout()->removeWidget(m_child);
    m_child = child;
    if (m_child) {
        layout()->addWidget(m_child);
        m_child->show();
    }
}

void ForumPostPaneScope::setFullScreen(bool fullScreen)
{
    if (fullScreen == m_fullScreen) return;
    m_fullScreen = fullScreen;
    Q_EMIT fullScreenChanged(m_fullScreen);
}

void ForumPostPaneScope::toggleFullScreen()
{
    if (m_onToggle) m_onToggle();
}
