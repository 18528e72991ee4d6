#pragma once

#include <QPointer>
#include <QWidget>

class QListWidget;

// The friends of the chat data, each opening the user's profile; the empty
// state when there are none. Follows every change of the chat data.
class ContactListWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ContactListWidget(QWidget* parent = nullptr);

    QListWidget* listWidget() const { return m_list; }
    // "/user/<uid>" for a contact's room id ("U12" gives 12; the whole id when it has no "U").
    static QString profileLocation(const QString& contactId);

private:
    void refresh();

    QListWidget* m_list = nullptr;
    QPointer<QWidget> m_empty;
};
