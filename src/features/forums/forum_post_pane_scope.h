#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

// The frame around a post page shown in the forum section's post pane. It
// tells the page whether the post fills the section and lets it switch
// between that and the split view. Dependents learn of a switch through
// fullScreenChanged, which fires only when the value really changes.
class ForumPostPaneScope : public QWidget
{
    Q_OBJECT
public:
    explicit ForumPostPaneScope(QWidget* parent = nullptr);

    // The nearest scope among the widget's parents (the widget itself
    // included), or null outside any.
    static ForumPostPaneScope* maybeOf(const QWidget* widget);

    // The framed page; the old one is handed back to the caller's care (its
    // parent is left unchanged).
    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }

    bool isFullScreen() const { return m_fullScreen; }
    void setFullScreen(bool fullScreen);
    // A new action alone does not tell the dependents anything.
    void setOnToggleFullScreen(std::function<void()> action) { m_onToggle = std::move(action); }
    void toggleFullScreen();

Q_SIGNALS:
    void fullScreenChanged(bool fullScreen);

private:
    QPointer<QWidget> m_child;
    bool m_fullScreen = false;
    std::function<void()> m_onToggle;
};
