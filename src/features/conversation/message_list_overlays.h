#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class MessageListModel;
class QAbstractItemView;
class QToolButton;
class QWidget;

// What lies over the painted list: the placeholder that stands in for an empty
// list (loading skeleton, error with retry, or the empty text) and the button
// back to the newest message.
class MessageListOverlays : public QObject
{
    Q_OBJECT
public:
    MessageListOverlays(QAbstractItemView* view, MessageListModel* model);

    void setPlaceholderState(bool loading, const std::optional<QString>& errorText, const QString& emptyText);
    void setOnRetry(std::function<void()> retry) { m_onRetry = std::move(retry); }
    // Shows the placeholder the list's state asks for (none while it has rows).
    void refreshPlaceholder();
    QWidget* placeholder() const { return m_placeholder; }

    QToolButton* backToBottomButton() const { return m_backToBottom; }
    void setBackToBottomVisible(bool visible);

    // Follows the list's size.
    void place();

private:
    QAbstractItemView* m_view;
    MessageListModel* m_model;
    QToolButton* m_backToBottom = nullptr;
    QWidget* m_placeholder = nullptr;
    bool m_loading = false;
    std::optional<QString> m_errorText;
    QString m_emptyText;
    QString m_placeholderKind;
    std::function<void()> m_onRetry;
};
