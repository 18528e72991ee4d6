#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

// The about page's own floating snackbars: laid over the bottom of the page,
// 16 pixels from its sides and its bottom. One shows at a time; the others wait
// in line and follow when it expires.
class AboutSnackbar : public QWidget
{
    Q_OBJECT
public:
    explicit AboutSnackbar(QWidget* host);

    // Queues a message behind the one showing (shows it at once when none is).
    void enqueue(const QString& text, int durationMs, int pointSize);
    // Removes the message showing and every waiting one.
    void clearAll();

    // The message showing; empty when none.
    QString currentText() const;
    int currentDurationMs() const { return m_currentDuration; }
    int queuedCount() const { return int(m_queue.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Entry {
        QString text;
        int durationMs = 0;
        int pointSize = 0;
    };

    void showNext();
    void place();

    QWidget* m_host = nullptr;
    QLabel* m_label = nullptr;
    QTimer* m_timer = nullptr;
    QList<Entry> m_queue;
    int m_currentDuration = 0;
};
