#pragma once

#include "features/messages/bubble/message_action.h"
#include "features/messages/message_theme.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QMenu;
class QTextEdit;

// The text of one painted message row made selectable: laid over the row's
// content with the same font, colours and width, so the words stay where the
// painted row drew them. Its context menu holds the selection's own entries
// (copy, select all) followed by the message's actions.
class SelectableMessageText : public QWidget
{
    Q_OBJECT
public:
    // actions: built when the menu opens (the menu set of the message's actions).
    SelectableMessageText(const QString& text, bool markdown, const MessageTheme& theme, const QColor& textColor,
                          std::function<QList<MessageAction>()> actions, QWidget* parent = nullptr);

    // The text views that take the pointer (one per markdown block, or the plain view).
    QList<QTextEdit*> textViews() const;
    // The selected text of every view, in order.
    QString selectedText() const;
    // Lays the text out now (pointer events may follow before the next event loop turn).
    void settle();
    // The text-selection menu of a view at a global position.
    QMenu* buildMenu(QWidget* view, const QPoint& globalPos) const;

Q_SIGNALS:
    // A menu was opened (tests read it).
    void menuShown(QMenu* menu);

private:
    std::function<QList<MessageAction>()> m_actions;
    QWidget* m_content = nullptr;
};
