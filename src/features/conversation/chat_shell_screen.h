#pragma once

#include <QPointer>
#include <QWidget>

class ChatListScreen;
class QHBoxLayout;
class QVariantAnimation;
class SessionHolder;

// The chat branch's frame: on an expanded layout a resizable, collapsible
// conversation sidebar beside the routed page; otherwise the routed page
// alone. The sidebar's width (200-520, 320 at first) and collapsed state are
// kept in the preferences as "chat_sidebar_width" and "chat_list_collapsed".
class ChatShellScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kDefaultWidth = 320;
    static constexpr double kMinWidth = 200;
    static constexpr double kMaxWidth = 520;
    static constexpr double kReexpandWidth = 260;
    static constexpr int kCollapsedWidth = 80;

    ChatShellScreen(SessionHolder& sessions, QWidget* child, QWidget* parent = nullptr);
    ~ChatShellScreen() override;

    double sidebarWidth() const { return m_width; }
    bool isCollapsed() const { return m_collapsed; }
    bool isExpandedLayout() const { return m_expandedLayout; }
    ChatListScreen* sidebar() const { return m_sidebar; }

    // The three handlers of the sidebar.
    void updateDividerPosition(double delta);
    void endResize();
    void toggleCollapse();
    void loadDividerPosition();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void applyWidth();
    void saveDividerPosition();

    SessionHolder& m_sessions;
    QPointer<QWidget> m_child;
    QWidget* m_sidebarBox = nullptr;
    ChatListScreen* m_sidebar = nullptr;
    QHBoxLayout* m_row = nullptr;
    double m_width = kDefaultWidth;
    bool m_collapsed = false;
    bool m_hovered = false;
    bool m_expandedLayout = false;
    bool m_built = false;
};
