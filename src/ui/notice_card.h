#pragma once

#include <QFrame>
#include <QIcon>

#include <functional>

class QLabel;
class QToolButton;

// A security notice: a card in the error-container colour with an icon, a
// title, a message and a compact close button that runs the dismiss action.
class NoticeCard : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 560;

    NoticeCard(const QIcon& icon, const QString& title, const QString& message, const QString& dismissLabel,
               std::function<void()> onDismiss, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    QToolButton* dismissButton() const { return m_dismiss; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QToolButton* m_dismiss = nullptr;
};
