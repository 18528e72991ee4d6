#pragma once

#include "models/chat_room.h"

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class AnimatedProgressBar;
class EmptyState;
class ErrorState;
class LoadMoreFooter;
class OVSearchField;
class QListWidget;
class QStackedWidget;
class QTabBar;
class QToolButton;
class TextController;

// One query over three sources: users and public groups on the server (groups
// page further as the list nears its end) and the messages stored on this
// device. Typing waits for a pause; a query shorter than the server's minimum
// sends nothing; the results of a search that is no longer the newest, or whose
// query was edited away, are dropped.
class UniversalSearchScreen : public QWidget
{
    Q_OBJECT
public:
    enum class Tab { users, groups, messages };
    static constexpr int kDebounceMs = 350;
    static constexpr int kUserCapNote = 20;
    static constexpr int kLoadMoreDistance = 200;

    explicit UniversalSearchScreen(QWidget* parent = nullptr);
    ~UniversalSearchScreen() override;

    // Runs a search with raw at once (the field's submit and the pull).
    QCoro::Task<> search(QString raw);
    QCoro::Task<> loadMoreGroups();
    // Leaves the screen; false when there is nothing to go back to.
    bool closeScreen();

    int minQueryLength() const { return m_minQueryLength; }
    const QString& query() const { return m_query; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    const QList<UserSearchEntry>& users() const { return m_users; }
    const QList<GroupSearchEntry>& groups() const { return m_groups; }
    bool groupsHasMore() const { return m_groupsHasMore; }
    bool isLoadingMoreGroups() const { return m_loadingMoreGroups; }
    const QList<LocalMessageSearchResult>& localResults() const { return m_localResults; }
    int searchSeq() const { return m_searchSeq; }
    bool isConfigLoaded() const { return m_configLoaded; }

    OVSearchField* searchField() const { return m_search; }
    QTabBar* tabBar() const { return m_tabs; }
    QList<Tab> shownTabs() const;
    void selectTab(Tab tab);
    AnimatedProgressBar* progressBar() const { return m_progress; }
    QToolButton* backButton() const { return m_back; }
    QListWidget* list(Tab tab) const;
    // The placeholder a view shows, or null while it shows its list.
    EmptyState* emptyState(Tab tab) const;
    ErrorState* errorState(Tab tab) const;
    LoadMoreFooter* groupsFooter() const { return m_groupsFooter; }
    // The note under 20 or more users, or null.
    QWidget* userCapNote() const { return m_userCapNote; }

Q_SIGNALS:
    // A search applied its results (or dropped them).
    void searchSettled();

private:
    struct TabView {
        QStackedWidget* stack = nullptr;
        QWidget* placeholderPage = nullptr;
        QString placeholderKey;
        EmptyState* empty = nullptr;
        ErrorState* error = nullptr;
        QWidget* listPage = nullptr;
        QListWidget* list = nullptr;
    };

    QCoro::Task<> initConfig();
    void onQueryChanged(const QString& text);
    void refresh();
    void clearResults(const QString& query);
    void rebuildTabs();
    void renderAll();
    void renderUsers();
    void renderGroups();
    void appendGroupRows(qsizetype from);
    void renderMessages();
    void showPlaceholder(TabView& view, bool serverBacked);
    void onListClicked(Tab tab, int row);
    TabView& view(Tab tab);
    const TabView& view(Tab tab) const;

    TextController* m_controller = nullptr;
    QTimer m_debounce;
    QString m_pendingText;
    int m_minQueryLength = 2;
    bool m_configLoaded = false;
    QString m_query;
    bool m_loading = false;
    std::optional<QString> m_baseUrl;
    int m_searchSeq = 0;
    std::optional<QString> m_error;
    QList<UserSearchEntry> m_users;
    QList<GroupSearchEntry> m_groups;
    bool m_groupsHasMore = false;
    bool m_loadingMoreGroups = false;
    bool m_rebuildingGroups = false;
    QList<LocalMessageSearchResult> m_localResults;

    QToolButton* m_back = nullptr;
    OVSearchField* m_search = nullptr;
    QTabBar* m_tabs = nullptr;
    QList<Tab> m_tabOrder;
    AnimatedProgressBar* m_progress = nullptr;
    QStackedWidget* m_views = nullptr;
    TabView m_userView;
    TabView m_groupView;
    TabView m_messageView;
    QWidget* m_userCapNote = nullptr;
    LoadMoreFooter* m_groupsFooter = nullptr;
};
