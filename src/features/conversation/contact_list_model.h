#pragma once

#include "features/conversation/keyed_list_model.h"
#include "models/chat_room.h"

#include <QList>
#include <QString>

// The friends as rows, keyed by room id: Qt::DisplayRole is the name,
// RoomIdRole the friend's room id ("U" + uid). A new list moves, inserts and
// removes rows one by one and redraws the rows whose friend differs.
class ContactListModel : public KeyedListModel<Contact>
{
    Q_OBJECT
public:
    enum Role { RoomIdRole = Qt::UserRole };

    explicit ContactListModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;

    void setContacts(const QList<Contact>& contacts);
    // The friend of a row; null outside the list.
    const Contact* contactAt(int row) const;
    int rowOfRoom(const QString& roomId) const;

protected:
    QString keyOf(const Contact& contact) const override { return contact.roomId; }
    bool sameContent(const Contact& a, const Contact& b) const override;
};
