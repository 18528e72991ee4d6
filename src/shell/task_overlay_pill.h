#pragma once

#include "models/file_task.h"
#include "ui/clickable_frame.h"

class AnimatedProgressBar;
class ElidedLabel;
class GlyphIcon;
class QLabel;

// The floating pill of the transfer overlay: the oldest running transfer with
// its symbol, name, progress, speed and the number of others; a tap opens the
// sheet of all tasks.
class TaskOverlayPill : public ClickableFrame
{
    Q_OBJECT
public:
    explicit TaskOverlayPill(QWidget* parent = nullptr);

    // activeCount counts every running task, this one included.
    void setTask(const FileTask& task, int activeCount, const QDateTime& now);
    QString taskId() const { return m_taskId; }

    QString fileNameText() const;
    QString progressText() const;
    QString detailText() const;
    GlyphIcon* statusIcon() const { return m_icon; }
    AnimatedProgressBar* progressBar() const { return m_bar; }

private:
    QString m_taskId;
    GlyphIcon* m_icon = nullptr;
    ElidedLabel* m_name = nullptr;
    QLabel* m_progress = nullptr;
    QLabel* m_detail = nullptr;
    AnimatedProgressBar* m_bar = nullptr;
};
