#pragma once

#include "ui/load_state_body.h"

#include "models/forum_records.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class AppRouter;
class ErrorState;
class ForumListTile;
class ForumNotificationButton;
class ForumQuickStrip;
class QAbstractButton;
class QTabBar;
class QToolButton;
class QVBoxLayout;
class SessionHolder;

// The entry of the forum section: the forums the user joined and the others to
// explore, the forum search, the forum notifications and the request for a new
// forum. The full style fills the section; the compact style sits in the
// section's sidebar beside an empty content pane and adds a quick strip.
class ForumScreen : public QWidget
{
    Q_OBJECT
public:
    enum class Tab { joined = 0, explore = 1 };

    // The bell shows the forum notifications of the holder's session.
    explicit ForumScreen(SessionHolder& sessions, bool compact = false, QWidget* parent = nullptr);
    ~ForumScreen() override;

    bool isCompact() const { return m_compact; }

    // --- state ---
    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    const std::optional<QList<Forum>>& forums() const { return m_forums; }
    const QSet<QString>& joinedIds() const { return m_joinedIds; }
    QList<Forum> joinedForums() const;
    QList<Forum> exploreForums() const;
    // The joined forums when there is one, else the others.
    QList<Forum> quickStripForums() const;
    bool quickStripShown() const;
    // A profile and a uid are held.
    static bool isSignedIn();

    // --- parts, for the tests and the scenarios ---
    QTabBar* tabBar() const { return m_tabs; }
    QAbstractButton* searchButton() const;
    QAbstractButton* addButton() const; // null while signed out
    ForumNotificationButton* notificationButton() const { return m_bell; }
    ForumQuickStrip* quickStrip() const { return m_strip; }
    QList<ForumListTile*> tiles(Tab tab) const;
    QWidget* tabPage(Tab tab) const;
    ErrorState* errorView() const { return m_errorView; }
    void setTab(Tab tab);

    // --- actions ---
    QCoro::Task<> loadForums(bool showLoading = true);
    QCoro::Task<> openForum(QString forumId);
    QCoro::Task<> createForum();

Q_SIGNALS:
    void loadFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildFullHeader();
    QWidget* buildCompactHeader();
    QToolButton* headerButton(const char* symbol, const QString& hint, const QString& name);
    void attachRouter();
    void onLocationChanged(const QString& location);
    void rebuild();
    void rebuildTab(Tab tab);
    void placeFab();

    bool m_compact;
    std::optional<QList<Forum>> m_forums;
    QSet<QString> m_joinedIds;
    bool m_loading = true;
    std::optional<QString> m_error;
    quint64 m_loadSeq = 0;

    QPointer<AppRouter> m_router;
    bool m_routerAttached = false;
    std::optional<QString> m_lastPath;

    QTabBar* m_tabs = nullptr;
    QToolButton* m_search = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_fab = nullptr;
    ForumNotificationButton* m_bell = nullptr;
    ForumQuickStrip* m_strip = nullptr;
    LoadStateBody* m_body = nullptr;
    ErrorState* m_errorView = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_tabHosts[2] = {nullptr, nullptr};
    QVBoxLayout* m_tabLayouts[2] = {nullptr, nullptr};
};
