#pragma once

#include "api/ov_account_records.h"

#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class EmptyState;
class LoadStateBody;
class QAbstractButton;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

// "/session-devices": where an account is signed in, as a Devices tab (one row
// per device) and a Sessions tab (one row per sign-in), with renaming, removal
// and signing out every other session.
//
// Administrators may open it for another user (the route's uid and username);
// for anyone else such a request shows the own account. For another user the
// rows offer no renaming: the server renames only the caller's own devices.
class SessionDevicesScreen : public QWidget
{
    Q_OBJECT
public:
    enum Tab { devicesTab = 0, sessionsTab = 1 };

    SessionDevicesScreen(std::optional<qint64> uid, std::optional<QString> username, QWidget* parent = nullptr);

    // The user the page shows when it is not the signed-in one.
    std::optional<qint64> targetUid() const { return m_targetUid; }
    bool isAdminMode() const { return m_targetUid.has_value(); }
    const std::optional<OvTokenListResult>& sessions() const { return m_sessions; }
    const std::optional<OvDeviceListResult>& devices() const { return m_devices; }
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }

    QLabel* titleLabel() const { return m_title; }
    QToolButton* refreshButton() const { return m_refresh; }
    QTabBar* tabBar() const { return m_tabs; }
    // The content of a tab as built from the last load.
    QWidget* tabContent(Tab tab) const;
    // The "Sign out all other sessions" button; null when it is not offered.
    KitButton* signOutOthersButton() const { return m_signOutOthers; }
    QLabel* usageLabel() const { return m_usage; }
    // The row widgets of a tab, in the order shown.
    QList<QWidget*> rows(Tab tab) const;
    // A row's rename and remove buttons (rename is null in administrator mode).
    static QAbstractButton* renameButtonOf(QWidget* row);
    static QAbstractButton* removeButtonOf(QWidget* row);

    QCoro::Task<void> load();
    QCoro::Task<void> confirmRemoveSession(OvAuthTokenInfo session);
    QCoro::Task<void> confirmRevokeDevice(OvDeviceInfo device);
    QCoro::Task<void> confirmRevokeAllOthers();
    QCoro::Task<void> renameSessionDevice(OvAuthTokenInfo session);
    QCoro::Task<void> renameDevice(OvDeviceInfo device);
    QCoro::Task<void> renameBySession(OvAuthTokenInfo session);

Q_SIGNALS:
    // A load stored its results (or was dropped for a newer one).
    void loadFinished();

private:
    QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel, bool destructive);
    // The rename dialog: the trimmed text on "Save", none otherwise.
    QCoro::Task<std::optional<QString>> askLabel(QString current);
    void setBusy(bool busy);
    void setLoading(bool loading);
    void rebuild();
    // A tab's list as built from the last load; null when the tab shows no list.
    QWidget* buildDevicesTab(QWidget* parent);
    QWidget* buildSessionsTab(QWidget* parent);
    // Swaps a tab's list for a new one and shows the tab's state.
    void showTab(LoadStateBody* body, QWidget* holder, QPointer<QWidget>& list, QWidget* newList);
    QWidget* buildEmpty(QWidget* parent);
    QWidget* buildUnsupported(QWidget* parent);
    QWidget* buildSessionRow(const OvAuthTokenInfo& session, QWidget* parent);
    QWidget* buildDeviceRow(const OvDeviceInfo& device, int sessionCount, bool current, QWidget* parent);
    QWidget* buildRow(QWidget* parent, KitGlyph symbol, const QString& title, bool current,
                      const QStringList& subtitles, bool removable, std::function<void()> onRename,
                      std::function<void()> onRemove);
    QWidget* buildCurrentBadge(QWidget* parent);
    QWidget* wrapList(QWidget* column, QWidget* parent);
    void showSnack(const QString& text);

    std::optional<qint64> m_targetUid;
    std::optional<OvTokenListResult> m_sessions;
    std::optional<OvDeviceListResult> m_devices;
    bool m_loading = true;
    bool m_busy = false;
    quint64 m_loadGeneration = 0;

    QLabel* m_title = nullptr;
    QToolButton* m_refresh = nullptr;
    QTabBar* m_tabs = nullptr;
    // One body per tab: loading, the failure (sessions only), empty, or the list.
    QStackedWidget* m_tabBodies = nullptr;
    LoadStateBody* m_devicesBody = nullptr;
    LoadStateBody* m_sessionsBody = nullptr;
    QWidget* m_devicesHolder = nullptr;
    QWidget* m_sessionsHolder = nullptr;
    QPointer<QWidget> m_devicesList;
    QPointer<QWidget> m_sessionsList;
    QPointer<KitButton> m_signOutOthers;
    QPointer<QLabel> m_usage;
    // Buttons that busy disables; the flag marks those disabled for good.
    QList<QPair<QPointer<QAbstractButton>, bool>> m_actions;
};
