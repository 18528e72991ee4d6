#pragma once

#include <QPointer>
#include <QWidget>

class QListView;
class ContactListModel;
class SessionHolder;
struct ChatChanges;

// The friends of the chat data, each opening the user's profile; the empty
// state when there are none. Follows the chat data's deliveries that change
// the friends, and redraws the online dots when the current session's
// presence changes.
class ContactListWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ContactListWidget(const SessionHolder& sessions, QWidget* parent = nullptr);

    QListView* listView() const { return m_view; }
    ContactListModel* contactModel() const { return m_model; }
    // The shown names, top to bottom.
    QStringList names() const;
    // "/user/<uid>" for a contact's room id ("U12" gives 12; the whole id when it has no "U").
    static QString profileLocation(const QString& contactId);

private:
    void onChanges(const ChatChanges& changes);
    void refresh();

    ContactListModel* m_model = nullptr;
    QListView* m_view = nullptr;
    QPointer<QWidget> m_empty;
};
