#pragma once

#include "models/server_info.h"

#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class KitButton;
class QScrollArea;
class QVBoxLayout;

// The body of the saved-server sheet: one card per server with the selected
// one marked, edit and (with more than one server) delete buttons, and the
// "Add Server" action. It keeps its own copy of the list for display and
// reports every action to the selector, which owns the real list.
class ServerBottomSheet : public QWidget
{
    Q_OBJECT
public:
    struct Handlers {
        std::function<void(int index)> onSelect;
        std::function<QCoro::Task<void>(ServerInfo entry)> onAdd;
        std::function<QCoro::Task<void>(int index, ServerInfo entry)> onEdit;
        std::function<QCoro::Task<void>(int index)> onDelete;
    };

    ServerBottomSheet(QList<ServerInfo> servers, int selectedIndex, Handlers handlers, QWidget* parent = nullptr);

    const QList<ServerInfo>& servers() const { return m_servers; }
    int selectedIndex() const { return m_selectedIndex; }
    KitButton* addButton() const { return m_addButton; }

    void selectAt(int index);
    void deleteAt(int index);
    // The add and edit flows: show the form, pin or unpin the key, update the
    // list and tell the selector.
    QCoro::Task<void> showAddDialog();
    QCoro::Task<void> showEditDialog(int index);
    // Applies a confirmed form (the dialog has closed by then).
    QCoro::Task<void> applyAdd(ServerInfo entry, QString key);
    QCoro::Task<void> applyEdit(int index, ServerInfo entry, QString key);

private:
    // Lays the rows out again; revealLast scrolls the last row into view once
    // the list has grown.
    void rebuild(bool revealLast = false);

    QList<ServerInfo> m_servers;
    int m_selectedIndex;
    Handlers m_handlers;
    KitButton* m_addButton = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_list = nullptr;
    bool m_revealLast = false;
};
