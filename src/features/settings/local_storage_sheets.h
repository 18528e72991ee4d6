#pragma once

#include "storage/local_message_store.h"

#include <QHash>
#include <QWidget>

#include <functional>

class HoldToConfirmButton;

// The body of the reset sheet: the figures of what a reset deletes, a
// hold-to-confirm button and Cancel.
class DatabaseResetSheet : public QWidget
{
    Q_OBJECT
public:
    DatabaseResetSheet(qint64 roomCount, qint64 messageCount, const QString& databaseSize,
                       std::function<void()> onConfirm, std::function<void()> onCancel, QWidget* parent = nullptr);

    HoldToConfirmButton* holdButton() const { return m_hold; }

private:
    HoldToConfirmButton* m_hold = nullptr;
};

// The body of the per-conversation sheet: one row per room in the order of the
// statistics, named from `names` (the room id when the list has no such room),
// each with a delete button; a centred note when there are none.
QWidget* buildChatStorageList(const QList<RoomStorageStats>& stats, const QHash<QString, QString>& names,
                              const std::function<void(const QString& roomId)>& onDelete);
