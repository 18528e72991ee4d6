#pragma once

#include "models/file_task.h"

#include <QFrame>

class AnimatedProgressBar;
class ElidedLabel;
class GlyphIcon;
class QLabel;
class TaskProgressIndicator;

// One task in the transfer sheet: an outlined card with the status symbol, the
// file name, the status and a progress ring; a click unfolds the details (status,
// percentage and sizes, a progress bar, the speed, and for a failed task a fixed
// failure note; the stored error text itself is never shown).
class TaskTile : public QFrame
{
    Q_OBJECT
public:
    explicit TaskTile(QWidget* parent = nullptr);

    void setTask(const FileTask& task, const QDateTime& now);
    QString taskId() const { return m_taskId; }

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    QString statusText() const;
    // "42.0%" or "—".
    QString percentText() const;
    QString sizeText() const;
    bool showsFailureNote() const;
    QString failureNoteText() const;
    TaskProgressIndicator* indicator() const { return m_indicator; }
    AnimatedProgressBar* detailsBar() const { return m_bar; }
    GlyphIcon* statusIcon() const { return m_icon; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_taskId;
    bool m_expanded = false;
    QWidget* m_header = nullptr;
    GlyphIcon* m_icon = nullptr;
    ElidedLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    TaskProgressIndicator* m_indicator = nullptr;
    GlyphIcon* m_chevron = nullptr;
    QFrame* m_details = nullptr;
    QLabel* m_detailStatus = nullptr;
    QLabel* m_percent = nullptr;
    QLabel* m_size = nullptr;
    AnimatedProgressBar* m_bar = nullptr;
    QLabel* m_speed = nullptr;
    QFrame* m_errorBox = nullptr;
    QLabel* m_errorText = nullptr;
};
