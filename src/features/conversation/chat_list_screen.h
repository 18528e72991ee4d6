#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class ChatListWidget;
class ContactListWidget;
class PullToRefresh;
class QProgressBar;
class QStackedWidget;
class QToolButton;
class SessionHolder;

// How the list screen is placed: full-window, or in the chat shell's sidebar with its handlers.
struct ChatListScreenParams {
    bool sidebarMode = false;
    bool collapsed = false;
    bool hovered = false;
    std::function<void()> onToggleCollapse;
    std::function<void(double)> onResizeDrag;
    std::function<void()> onResizeEnd;
};

// The conversation list screen: the conversations and contacts tabs, search,
// invitations and the add menu; full-window on narrow layouts, the content of
// the chat shell's sidebar (expanded or collapsed to round buttons) on wide
// ones. Starts the chat services when created while signed in and follows
// sign-in and sign-out; reads the friends' presence of the current session.
class ChatListScreen : public QWidget
{
    Q_OBJECT
public:
    using Params = ChatListScreenParams;

    explicit ChatListScreen(SessionHolder& sessions, Params params = Params(), QWidget* parent = nullptr);
    ~ChatListScreen() override;

    void setCollapsed(bool collapsed);
    void setHovered(bool hovered);
    int currentTab() const;
    void setCurrentTab(int tab);
    // The process-wide last chosen tab (every list screen opens on it).
    static int lastTab();

    ChatListWidget* chatList() const { return m_chatList; }
    ContactListWidget* contactList() const { return m_contacts; }
    // The pull-to-refresh around each tab's page.
    PullToRefresh* chatsPull() const { return m_chatsPull; }
    PullToRefresh* contactsPull() const { return m_contactsPull; }
    QToolButton* collapseHandle() const { return m_handle; }
    QWidget* resizeStrip() const { return m_strip; }
    QWidget* collapsedView() const { return m_collapsedView; }
    QToolButton* addButton() const { return m_add; }
    QToolButton* invitesButton() const { return m_invites; }

    // Reloads the conversations and contacts and the friends' presence from the server.
    QCoro::Task<> refreshData();
    QCoro::Task<> showAddFriendDialog();
    // Opens the group creation page; the list reloads when a group was created.
    QCoro::Task<> createGroup();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildExpanded();
    void rebuildCollapsed();
    void onAuthChanged();
    void onDataChanged();
    void initRealData();
    void showAddMenu();
    void placeOverlays();
    void refreshTabButtons();

    SessionHolder& m_sessions;
    Params m_params;
    bool m_wasLoggedIn = false;
    bool m_snapshotLoading = false;
    int m_snapshotInvites = 0;
    int m_snapshotFriends = 0;
    QWidget* m_expandedView = nullptr;
    QWidget* m_collapsedView = nullptr;
    QStackedWidget* m_pages = nullptr;
    ChatListWidget* m_chatList = nullptr;
    ContactListWidget* m_contacts = nullptr;
    PullToRefresh* m_chatsPull = nullptr;
    PullToRefresh* m_contactsPull = nullptr;
    QToolButton* m_chatsTab = nullptr;
    QToolButton* m_contactsTab = nullptr;
    QToolButton* m_search = nullptr;
    QToolButton* m_invites = nullptr;
    QToolButton* m_friendRequests = nullptr;
    QProgressBar* m_progress = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_handle = nullptr;
    QWidget* m_strip = nullptr;
    double m_dragX = 0;
};
