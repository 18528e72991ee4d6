#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The strip under the message list that counts the conversation's failed own
// messages and resends them all; it takes no space while the count is 0.
class FailedMessagesBar : public QWidget
{
    Q_OBJECT
public:
    explicit FailedMessagesBar(QWidget* parent = nullptr);

    void setCount(int count);
    int count() const { return m_count; }
    void setOnRetryAll(std::function<void()> onRetryAll) { m_onRetryAll = std::move(onRetryAll); }

    QString countText() const;
    QPushButton* retryAllButton() const { return m_button; }

    // "1 message not sent" / "<n> messages not sent" in the given language.
    static QString countTextFor(int count, const class AppLocalizations& l10n);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_count = 0;
    QLabel* m_text = nullptr;
    QPushButton* m_button = nullptr;
    std::function<void()> m_onRetryAll;
};
