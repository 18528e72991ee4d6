#pragma once

#include "api/ov_admin_records.h"
#include "features/admin/account_dialogs.h"
#include "models/user_profile.h"

#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class AdminPageScaffold;
class InlineLoadingIndicator;
class KitButton;
class LoadStateBody;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;
class TextController;

// "/admin/account-management": every account of the server, 50 to a page,
// filtered by a search over the loaded page. Each row offers editing, the role,
// ban or unban, punishments, devices and deletion; the toolbar creates
// accounts. Anybody without administrator access sees a notice and sends
// nothing; the role is checked again right before every request. A failed load
// keeps the page shown before and says so; only the newest load is applied.
class AccountManagementScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxContentWidth = 960;

    // The entries of a row's menu, in menu order.
    enum class MenuEntry { edit, role, ban, punish, devices, remove };

    explicit AccountManagementScreen(QWidget* parent = nullptr);
    ~AccountManagementScreen() override;

    const QList<UserProfile>& users() const { return m_users; }
    // The loaded users the search text lets through, in their order.
    QList<UserProfile> visibleUsers() const;
    const std::optional<UserManagePagination>& pagination() const { return m_pagination; }
    qint64 page() const { return m_page; }
    bool isLoading() const { return m_loading; }
    bool isCreating() const { return m_creating; }
    // "loadFailed" or "unauthorized"; none otherwise.
    std::optional<QString> error() const { return m_error; }
    QString searchText() const { return m_search; }
    void setSearchText(const QString& text);

    AdminPageScaffold* scaffold() const { return m_scaffold; }
    // The view shown now: "noAccess", "loading", "error" or "content".
    QString shownView() const;
    QWidget* paginationBar() const { return m_paginationBar; }
    QToolButton* previousPageButton() const { return m_previous; }
    QToolButton* nextPageButton() const { return m_next; }
    QLabel* paginationLabel() const { return m_paginationLabel; }
    QLabel* countLabel() const { return m_count; }
    KitButton* createButton() const { return m_create; }
    QLabel* emptyMessage() const;
    // The row of an account on screen; null when it is not shown.
    QWidget* rowFor(const QString& uid) const;

    // The row menu of an account as it would open now. The caller owns it.
    QMenu* buildRowMenu(const UserProfile& account);
    // Whether ban, delete and role change are withheld for the account.
    bool isProtected(const UserProfile& account) const;
    // The creation time as shown on a row: the local date (year-month-day) of
    // a whole number of seconds, or of milliseconds above 10^11; any other
    // text as it is.
    static QString formatCreateTime(const QString& createTime);
    // What "View Devices" hands to "/session-devices".
    static QVariantMap devicesExtra(const UserProfile& account);
    // The icon-set symbols this page and its dialogs name as text.
    static QStringList symbolNames();

    QCoro::Task<void> loadUsers(qint64 page = 1);
    QCoro::Task<void> changeUserStat(UserProfile account, QString role);
    QCoro::Task<void> showRoleSheet(UserProfile account);
    QCoro::Task<void> banUser(UserProfile account);
    QCoro::Task<void> deleteUser(UserProfile account);
    QCoro::Task<void> showCreateDialog();
    QCoro::Task<void> showEditDialog(UserProfile account);
    QCoro::Task<void> openPunishments(UserProfile account);
    void openDevices(const UserProfile& account);

Q_SIGNALS:
    // After each load that was applied (or failed), once the view shows it.
    void loadFinished();
    // After each action ran its course, whether or not it sent anything.
    void actionFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildPages();
    QWidget* buildToolbar();
    void sync();
    void rebuildList();
    void syncPagination();
    void syncCreateButton();
    QWidget* buildRow(const UserProfile& account, bool wide, QWidget* parent);
    void runEntry(MenuEntry entry, const UserProfile& account);

    AdminPageScaffold* m_scaffold = nullptr;
    LoadStateBody* m_pages = nullptr;
    QStackedWidget* m_listHolder = nullptr;
    QWidget* m_paginationBar = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QLabel* m_paginationLabel = nullptr;
    QLabel* m_count = nullptr;
    KitButton* m_create = nullptr;
    InlineLoadingIndicator* m_createSpinner = nullptr;
    TextController* m_searchController = nullptr;

    QList<UserProfile> m_users;
    std::optional<UserManagePagination> m_pagination;
    bool m_loading = true;
    bool m_creating = false;
    bool m_loadedOnce = false;
    bool m_wide = false;
    std::optional<QString> m_error;
    QString m_search;
    qint64 m_page = 1;
    quint64 m_loadGeneration = 0;
};
