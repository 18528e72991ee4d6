/*
 * Each redraw rebuilds the rows from scratch out of the TaskManager list, filtered to one room's
 * preparing or transferring uploads. A change signal lands in onTasksChanged, which compares the
 * ids of the running uploads with those drawn last: a difference rebuilds at once, anything else
 * arms the single-shot timer, whose timeout runs the same rebuild. rebuild stores the drawn ids
 * and the time of the redraw, and the next signal decides by these two.
 */
#include "features/conversation/upload_progress_strip.h"

#include "storage/task_manager.h"
#include "ui/kit_style.h"
#include "ui/symbol_icons.h"

#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

bool isRunningUploadOf(const FileTask& task, const QString& roomId)
{
    return task.type == FileTaskType::upload && task.roomId == roomId &&
           (task.status == FileTaskStatus::preparing || task.status == FileTaskStatus::transferring);
}

} // namespace

UploadProgressStrip::UploadProgressStrip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("uploadProgressStrip"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(12, 2, 12, 2);
    m_column->setSpacing(4);
    m_throttle.setSingleShot(true);
    connect(&m_throttle, &QTimer::timeout, this, &UploadProgressStrip::rebuild);
    m_tasksConnection =
        connect(&TaskManager::instance(), &TaskManager::changed, this, &UploadProgressStrip::onTasksChanged);
    hide();
}

UploadProgressStrip::~UploadProgressStrip()
{
    disconnect(m_tasksConnection);
}

void UploadProgressStrip::setRoomId(const QString& roomId)
{
    m_roomId = roomId;
    rebuild();
}

QStringList UploadProgressStrip::lines() const
{
    return m_lines;
}

// The ids keep the order of the task list, and onTasksChanged compares the lists as they are, so a
// changed order also rebuilds at once.
QStringList UploadProgressStrip::activeTaskIds() const
{
    QStringList ids;
    for (const FileTask& task : TaskManager::instance().tasks()) {
        if (isRunningUploadOf(task, m_roomId)) ids << task.id;
    }
    return ids;
}

void UploadProgressStrip::onTasksChanged()
{
    // A transfer that starts or ends changes the lines at once; progress waits
    // for the next redraw slot.
    if (activeTaskIds() != m_shownIds) {
        m_throttle.stop();
        rebuild();
        return;
    }
    // A redraw that is already waiting reads the tasks when it fires, so it covers this change
    // too.
    if (m_throttle.isActive()) return;
    const qint64 since = QDateTime::currentMSecsSinceEpoch() - m_lastRedrawAt;
    // With 300 ms since the last redraw the wait is 700 ms; with 1500 ms the difference is -500
    // and is raised to 0. The upper bound keeps the wait at one second if the system clock was set
    // back.
    m_throttle.start(int(std::clamp<qint64>(kMinRedrawMs - since, 0, kMinRedrawMs)));
}

void UploadProgressStrip::rebuild()
{
    m_lastRedrawAt = QDateTime::currentMSecsSinceEpoch();
    ++m_redraws;
    // takeAt gives up the layout item but not its widget, so both are deleted; the labels and the
    // bar go with their row widget.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_shownIds.clear();
    m_lines.clear();
    for (const FileTask& task : TaskManager::instance().tasks()) {
        if (!isRunningUploadOf(task, m_roomId)) continue;
        m_shownIds << task.id;
        auto* line = new QWidget(this);
        auto* grid = new QGridLayout(line);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(2);
        auto* icon = new QLabel(line);
        icon->setPixmap(Symbols::icon({"upload"}, KitRole::primary).pixmap(QSize(18, 18), devicePixelRatioF()));
        auto* name = new QLabel(line);
        name->setTextFormat(Qt::PlainText);
        name->setText(name->fontMetrics().elidedText(task.fileName, Qt::ElideMiddle, 360));
        auto* bar = new QProgressBar(line);
        bar->setTextVisible(false);
        bar->setFixedHeight(3);
        const std::optional<double> progress = task.progress();
        if (progress) {
            bar->setRange(0, 1000);
            bar->setValue(int(std::lround(*progress * 1000)));
        } else {
            // A range of 0 to 0 turns the bar into a busy indicator while the progress is unknown.
            bar->setRange(0, 0);
        }
        auto* label = new QLabel(task.progressLabel(), line);
        label->setObjectName(QStringLiteral("uploadProgressLabel"));
        grid->addWidget(icon, 0, 0, 2, 1);
        grid->addWidget(name, 0, 1);
        grid->addWidget(bar, 1, 1);
        grid->addWidget(label, 0, 2, 2, 1);
        grid->setColumnStretch(1, 1);
        m_column->addWidget(line);
        m_lines << task.fileName + QStringLiteral(" ") + task.progressLabel();
    }
    setVisible(!m_shownIds.isEmpty());
}
