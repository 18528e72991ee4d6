#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

// The uploads of one room that are still running, one line each: an upload
// icon, the file name over a thin progress bar, and the percentage. It follows
// the transfer list, but progress alone redraws it at most once a second; a
// transfer that starts or ends shows at once.
class UploadProgressStrip : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMinRedrawMs = 1000;

    explicit UploadProgressStrip(QWidget* parent = nullptr);
    ~UploadProgressStrip() override;

    void setRoomId(const QString& roomId);
    // The lines shown: file name and progress label.
    QStringList lines() const;
    int redrawCount() const { return m_redraws; }

private:
    void onTasksChanged();
    void rebuild();
    QStringList activeTaskIds() const;

    QString m_roomId;
    QVBoxLayout* m_column = nullptr;
    QTimer m_throttle;
    QStringList m_shownIds;
    QStringList m_lines;
    qint64 m_lastRedrawAt = 0;
    int m_redraws = 0;
    QMetaObject::Connection m_tasksConnection;
};
