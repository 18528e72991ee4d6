#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QToolButton>

class ForumPostPaneScope;

// The post page's switch between the split view and a post filling the forum
// section. Shown only while the page stands in a post pane scope; its icon and
// hint follow the scope's state, and a press runs the scope's toggle.
class ForumPostPaneButton : public QToolButton
{
    Q_OBJECT
public:
    explicit ForumPostPaneButton(QWidget* parent = nullptr);

    // Looks for the enclosing scope again (the page may have moved into or out
    // of one) and shows the matching state.
    void refresh();
    // refresh() for every such button inside root (root included).
    static void refreshAllIn(QWidget* root);

private:
    void showState();

    QPointer<ForumPostPaneScope> m_scope;
    QMetaObject::Connection m_watch;
};
