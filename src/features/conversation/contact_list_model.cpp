/*
 * Holds the contact list as rows identified by room id. setContacts() removes duplicates and
 * passes the result to reconcile() of the base class, which relies on keyOf() and sameContent() to
 * match and compare rows.
 */
#include "features/conversation/contact_list_model.h"

ContactListModel::ContactListModel(QObject* parent) : KeyedListModel<Contact>(parent) {}

QVariant ContactListModel::data(const QModelIndex& index, int role) const
{
    const Contact* contact = index.isValid() ? contactAt(index.row()) : nullptr;
    if (!contact) return {};
    switch (role) {
    case Qt::DisplayRole:
        return contact->name;
    case RoomIdRole:
        return contact->roomId;
    default:
        return {};
    }
}

bool ContactListModel::sameContent(const Contact& a, const Contact& b) const
{
    // The avatar counts although data() has no role for it, so a changed avatar alone makes the
    // contact differ.
    return a.roomId == b.roomId && a.name == b.name && a.avatar == b.avatar;
}

void ContactListModel::setContacts(const QList<Contact>& contacts)
{
    // One row per friend even when the list names one twice.
    QList<Contact> unique;
    QSet<QString> seen;
    for (const Contact& contact : contacts) {
        // The first entry wins: U1, U2, U1 becomes U1, U2. Keys must be unique for rows to be
        // matched by them.
        if (seen.contains(contact.roomId)) continue;
        seen.insert(contact.roomId);
        unique.append(contact);
    }
    reconcile(unique);
}

const Contact* ContactListModel::contactAt(int row) const
{
    if (row < 0 || row >= rows().size()) return nullptr;
    // Points into the model's own rows, so do not keep it past the next setContacts().
    return &rows()[row];
}

int ContactListModel::rowOfRoom(const QString& roomId) const
{
    for (qsizetype i = 0; i < rows().size(); ++i) {
        if (rows()[i].roomId == roomId) return static_cast<int>(i);
    }
    return -1;
}
