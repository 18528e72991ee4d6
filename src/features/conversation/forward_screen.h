#pragma once

#include "models/chat_message.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class OVSearchField;
class QListWidget;
class QStackedWidget;
class QToolButton;
class TextController;
class EmptyState;

// Forwards one message to a friend or a group: a filtered list of the user's
// friends and groups, a confirmation, the message's content sent again as a
// new message that names the original, its copy shown in the target at once,
// and the choice to stay or to go to the target conversation.
class ForwardScreen : public QWidget
{
    Q_OBJECT
public:
    struct Target {
        QString id; // room id: "U<uid>" or "G<gid>"
        QString name;
        std::optional<QString> avatar;
        bool isGroup = false;
    };

    explicit ForwardScreen(ChatMessage message, QWidget* parent = nullptr);
    ~ForwardScreen() override;

    const ChatMessage& message() const { return m_message; }
    // Friends, then groups, each room once (as the chat data has them now).
    static QList<Target> allTargets();
    // The targets whose name or id contains the trimmed query, ignoring case.
    static QList<Target> filterTargets(const QList<Target>& targets, const QString& query);
    QList<Target> filteredTargets() const { return filterTargets(allTargets(), m_query); }
    const QString& query() const { return m_query; }
    bool isForwarding() const { return m_isForwarding; }

    // Leaves the screen (the back arrow); false when there is nothing to go back to.
    bool closeScreen();
    // A tap on a target row: confirm, forward, then ask where to go.
    QCoro::Task<> onTargetTap(Target target);
    // Sends the message to the target and adds the sent copy there; true when the server took it.
    QCoro::Task<bool> performForward(Target target);

    OVSearchField* searchField() const { return m_search; }
    QListWidget* targetList() const { return m_list; }
    EmptyState* emptyState() const { return m_empty; }
    QToolButton* backButton() const { return m_back; }
    // The body page shown: "list", "empty" or "loading".
    QString bodyPage() const;

private:
    void setQuery(const QString& query);
    void rebuild();

    ChatMessage m_message;
    QString m_query;
    bool m_isForwarding = false;
    TextController* m_controller = nullptr;
    QToolButton* m_back = nullptr;
    OVSearchField* m_search = nullptr;
    QStackedWidget* m_body = nullptr;
    QListWidget* m_list = nullptr;
    EmptyState* m_empty = nullptr;
    QWidget* m_loading = nullptr;
    QList<Target> m_shown;
};
