#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class ForumDetailScreen;
class ForumPostPaneScope;
class ForumScreen;
class SectionTwoPaneShell;
class SessionHolder;

// The frame of the forum section. On an expanded window a forum page stays on
// the left while its posts open on the right, and a post can be widened to
// fill the section; elsewhere (narrow window, single-page style, the search
// page) the routed page fills the section alone. The routed page is the view
// of the section's navigator, handed in once; the location is updated by the
// router at every navigation.
class ForumSectionShell : public QWidget
{
    Q_OBJECT
public:
    struct Location {
        std::optional<QString> forumId;
        bool isSearch = false;
        std::optional<QString> postId;
        bool operator==(const Location&) const = default;
    };

    // What each pane holds.
    enum class Pane { routePage, forumList, forumPage, selectPostPlaceholder };

    struct Layout {
        bool twoPane = false;
        bool postPaneShown = false;
        bool fullScreen = false;
        bool bothPanes = false;
        Pane left = Pane::routePage;
        Pane right = Pane::routePage;
        bool compactList = false; // the forum list, when it is on the left
        bool scope = false;       // the routed page is framed by a post pane scope
        bool operator==(const Layout&) const = default;
    };

    static constexpr double kSidebarWidth = 320;
    static constexpr double kSidebarMinWidth = 260;
    static constexpr double kSidebarMaxWidth = 520;
    static constexpr double kCollapseThreshold = 200;
    static constexpr double kCollapsedWidth = 72;

    // child: the page of the current route (the nested navigator's view).
    ForumSectionShell(QWidget* child, SessionHolder& sessions, QWidget* parent = nullptr);
    ~ForumSectionShell() override;

    // The three fields of a location's path; anything but a forum location
    // gives the empty record.
    static Location parseLocation(const QString& location);
    // The layout for a parsed location: forumTwoPane and forumHideEmptyPane
    // are the settings' answers of the moment; the last two are the shell's
    // full-screen state.
    static Layout decideLayout(const Location& location, bool forumTwoPane, bool hideEmptyPane, bool postFullScreen,
                               const std::optional<QString>& fullScreenPostId);

    // A new location (no query): another post id returns to the split view.
    void setLocation(const QString& location);
    const QString& location() const { return m_location; }

    // The full-screen switch of post postId.
    void toggleFullScreen(const QString& postId);
    bool postFullScreen() const { return m_postFullScreen; }
    const std::optional<QString>& fullScreenPostId() const { return m_fullScreenPostId; }

    const Layout& layout() const { return m_layout; }
    SectionTwoPaneShell* frame() const { return m_frame; }
    QWidget* child() const { return m_child; }
    ForumPostPaneScope* scope() const { return m_scope; }
    // The shell's own pages, while in use.
    ForumDetailScreen* forumPage() const;
    ForumScreen* forumList() const;
    QWidget* placeholder() const { return m_placeholder; }
    // The widget in each pane now (null when nothing is there).
    QWidget* leftWidget() const;
    QWidget* rightWidget() const;

    // Lays the section out again for the location, the window width and the settings.
    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* widgetFor(Pane pane, const Location& location);
    void putInto(QWidget* holder, QWidget* widget);
    void dropUnused();

    QString m_location;
    Location m_parsed;
    bool m_postFullScreen = false;
    std::optional<QString> m_fullScreenPostId;
    std::optional<QString> m_lastPostId;
    Layout m_layout;
    bool m_rebuilding = false;

    QPointer<QWidget> m_child;
    SectionTwoPaneShell* m_frame = nullptr;
    QWidget* m_listHolder = nullptr;
    QWidget* m_contentHolder = nullptr;
    ForumPostPaneScope* m_scope = nullptr;
    QPointer<ForumDetailScreen> m_forumPage;
    SessionHolder& m_sessions;
    QPointer<ForumScreen> m_forumList;
    QPointer<QWidget> m_placeholder;
};
