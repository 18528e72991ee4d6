#pragma once

#include "models/server_info.h"
#include "ui/sheet_scaffold.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class InlineLoadingIndicator;
class QLabel;
class QPushButton;
class SessionHolder;

// The server chip of the sign-in screen: the selected saved server with its
// reachability, and the owner of the saved-server list. It carries out every
// change the server sheet asks for (select, add, edit, delete), each in one
// order: sign-out when needed, save, forget the old server's caches, probe,
// then the change callback.
class ServerSelector : public QWidget
{
    Q_OBJECT
public:
    enum class ProbeStatus { loading, connected, failed };

    // sessions: the signed-in session whose connection stops before a switch signs out.
    ServerSelector(SessionHolder& sessions, std::function<void()> onServerChanged, QWidget* parent = nullptr);

    const QList<ServerInfo>& servers() const { return m_servers; }
    int selectedIndex() const { return m_selectedIndex; }
    bool isLoading() const { return m_isLoading; }
    ProbeStatus probeStatus() const { return m_probeStatus; }
    QPushButton* chip() const { return m_chip; }
    // The open server sheet, null when none.
    SheetScaffold* openSheet() const { return m_sheet; }

    QCoro::Task<void> showServerDialog();

    // The sheet's handlers.
    QCoro::Task<void> selectServer(int index);
    QCoro::Task<void> addServer(ServerInfo entry);
    QCoro::Task<void> editServer(int index, ServerInfo entry);
    QCoro::Task<void> deleteServer(int index);

    // Starts a probe of the selected server; only the newest one sets the status.
    QCoro::Task<void> probeSelectedServer();

Q_SIGNALS:
    void probeStatusChanged(ServerSelector::ProbeStatus status);

private:
    void loadServers();
    void saveServers();
    void afterSwitch();
    QCoro::Task<void> signOutBeforeSwitch();
    void updateChip();

    SessionHolder& m_sessions;
    std::function<void()> m_onServerChanged;
    QList<ServerInfo> m_servers;
    int m_selectedIndex = 0;
    bool m_isLoading = true;
    ProbeStatus m_probeStatus = ProbeStatus::loading;
    int m_probeGeneration = 0;
    QPushButton* m_chip = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_statusIcon = nullptr;
    InlineLoadingIndicator* m_spinner = nullptr;
    QPointer<SheetScaffold> m_sheet;
};
