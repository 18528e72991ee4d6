#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

// A page's own floating snackbar, laid over the bottom of its host in the
// inverse colours; the mouse goes through it. One message shows at a time; the
// others wait in line and follow when it expires.
class FloatingSnackbar : public QWidget
{
    Q_OBJECT
public:
    struct Look {
        int cornerRadius = 8;
        // From the host's sides (at the least) and its bottom.
        int sideMargin = 16;
        int bottomMargin = 16;
        // Wider hosts centre it.
        int maxWidth = QWIDGETSIZE_MAX;
    };

    FloatingSnackbar(QWidget* host, const Look& look);

    // Queues a message behind the one showing (shows it at once when none is);
    // a pointSize of 0 keeps the font's size.
    void enqueue(const QString& text, int durationMs, int pointSize = 0);
    // Shows the message at once in place of the one showing and the waiting ones.
    void replace(const QString& text, int durationMs);
    // Removes the message showing and every waiting one.
    void clearAll();
    // Moves it to stand bottomMargin pixels above the host's bottom.
    void setBottomMargin(int bottomMargin);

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
    Look m_look;
    QLabel* m_label = nullptr;
    QTimer* m_timer = nullptr;
    QList<Entry> m_queue;
    int m_currentDuration = 0;
};
