#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class PlainPageOverlay;
class RoutePageCompleter;

// The administration page of one group: its avatar, settings, members with
// their roles, join requests, and the transfer, leave and dissolve actions.
// It has no route: the conversation settings lay it over the window.
class GroupManagementScreen : public QWidget
{
    Q_OBJECT
public:
    GroupManagementScreen(qint64 groupId, QString groupName, QWidget* parent = nullptr);
    ~GroupManagementScreen() override;

    // Shows the page over context's window and waits for it to close.
    static QCoro::Task<> open(QWidget* context, qint64 groupId, QString groupName);

    qint64 groupId() const { return m_groupId; }
    // Leaves the page.
    void leave();

private:
    qint64 m_groupId = 0;
    QString m_groupName;
    QPointer<PlainPageOverlay> m_overlay;
    std::shared_ptr<RoutePageCompleter> m_completer;
    bool m_closed = false;
};
