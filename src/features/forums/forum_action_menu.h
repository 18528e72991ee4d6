#pragma once

#include "models/forum_records.h"

#include <QList>
#include <QToolButton>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QMenu;

// The three-dot menu at the end of the forum page's header: the forum
// management the viewer's rank allows. Editing and pinning go back to the page;
// leaving and deleting are done here, after which the page is told to reload.
class ForumActionMenu : public QToolButton
{
    Q_OBJECT
public:
    enum class Item { edit, pin, deleteForum, leave };

    struct Inputs {
        Forum forum;
        std::optional<ForumMember> ownMembership;
        bool isMember = false;
        std::function<void()> onChanged; // after a leave or a deletion
        std::function<void()> onEdit;
        std::function<void()> onPin;
    };

    explicit ForumActionMenu(Inputs inputs, QWidget* parent = nullptr);

    void setInputs(Inputs inputs) { m_inputs = std::move(inputs); }

    // What a viewer of that rank (0 without a membership) is offered, in menu order.
    static QList<Item> itemsFor(qint64 role, bool isMember);
    QList<Item> items() const;

    // The menu as it opens now; null when nothing is allowed. The caller owns it.
    QMenu* buildMenu();

    QCoro::Task<> handleLeave();
    QCoro::Task<> handleDelete();

private:
    void openMenu();

    Inputs m_inputs;
};
