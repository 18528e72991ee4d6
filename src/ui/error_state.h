#pragma once

#include <QIcon>
#include <QWidget>

#include <functional>

class KitButton;
class KitIcon;
class QLabel;

// What a list shows when loading failed: a cloud-off symbol, the title, an
// optional message and a retry button.
class ErrorState : public QWidget
{
    Q_OBJECT
public:
    ErrorState(const QString& title, const QString& message, std::function<void()> onRetry, const QString& retryLabel,
               QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    KitButton* retryButton() const { return m_retry; }

private:
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    KitButton* m_retry = nullptr;
};
