/*
 * Shows a pill at the top of its parent while file tasks are active. Each change reported by
 * TaskManager leads to refresh(), which picks the oldest active task for the pill and tells
 * setShown() whether the overlay should be visible. setShown() fades and slides the overlay in or
 * out, and the end of a fade-out hides the widget. A timer asks the manager to prune completed
 * tasks, and a click on the pill opens the task sheet.
 */
#include "shell/task_overlay.h"

#include "shell/task_overlay_pill.h"
#include "shell/tasks_sheet.h"
#include "storage/task_manager.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <algorithm>

TaskOverlay::TaskOverlay(QWidget* parent, std::function<QWidget*()> navigatorContext)
    : QWidget(parent), m_navigatorContext(std::move(navigatorContext))
{
    setObjectName(QStringLiteral("taskOverlay"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pill = new TaskOverlayPill(this);
    layout->addWidget(m_pill);
    connect(m_pill, &TaskOverlayPill::clicked, this, &TaskOverlay::showDetails);

    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(0.0);
    setGraphicsEffect(m_opacity);
    m_animation = new QParallelAnimationGroup(this);
    m_animation->addAnimation(new QPropertyAnimation(m_opacity, "opacity", m_animation));
    m_animation->addAnimation(new QPropertyAnimation(this, "pos", m_animation));
    connect(m_animation, &QAbstractAnimation::finished, this, [this] {
        // The signal also comes after a fade-in, so the current state decides.
        if (!m_shown) hide();
    });
    hide();

    // The parent lays out nothing here, so its resize events are watched to keep the pill centred.
    if (parent) parent->installEventFilter(this);
    connect(&TaskManager::instance(), &TaskManager::changed, this, &TaskOverlay::refresh);
    m_pruneTimer.setInterval(kPruneIntervalMs);
    connect(&m_pruneTimer, &QTimer::timeout, this, &TaskOverlay::onPruneTick);
    m_pruneTimer.start();
    // Tasks that were already active before the overlay existed show up at once.
    refresh();
}

TaskOverlay::~TaskOverlay()
{
    m_pruneTimer.stop();
    // The sheet may be hosted by the navigator's widget and would otherwise stay open after the
    // overlay is gone.
    if (m_sheet) m_sheet->dismiss();
}

QString TaskOverlay::stateKey() const
{
    return m_shown ? QStringLiteral("task-overlay-visible") : QStringLiteral("task-overlay-hidden");
}

void TaskOverlay::onPruneTick()
{
    TaskManager& manager = TaskManager::instance();
    if (!manager.tasks().isEmpty()) manager.pruneCompleted();
}

QRect TaskOverlay::pillGeometry() const
{
    const QWidget* host = parentWidget();
    const int hostWidth = host ? host->width() : width();
    // The host's width less a margin on both sides, capped at kMaxWidth and held at 0 when the
    // host is narrower than its margins.
    const int width = std::max(0, std::min(kMaxWidth, hostWidth - 2 * kSideMargin));
    const int height = m_pill->sizeHint().height();
    return {(hostWidth - width) / 2, kTopOffset, width, height};
}

void TaskOverlay::refresh()
{
    const TaskManager& manager = TaskManager::instance();
    QList<FileTask> active;
    for (const FileTask& task : manager.tasks()) {
        if (TaskManager::isActive(task)) active.append(task);
    }
    // The oldest task comes first; tasks with the same creation time keep the manager's order, so
    // the pill does not flip between them.
    std::stable_sort(active.begin(), active.end(),
                     [](const FileTask& a, const FileTask& b) { return a.createdAt < b.createdAt; });
    // The content is set before setShown(), because the pill's size hint enters the geometry. With
    // no active task the pill keeps its last content while it fades out.
    if (!active.isEmpty()) m_pill->setTask(active.first(), static_cast<int>(active.size()), manager.now());
    setShown(!active.isEmpty());
}

void TaskOverlay::setShown(bool shown)
{
    // While the slide runs it owns the position, so the geometry is left alone until it has ended.
    if (shown == m_shown) {
        // The same state: only the content changed, so no animation restarts.
        if (shown && m_animation->state() != QAbstractAnimation::Running) setGeometry(pillGeometry());
        return;
    }
    m_shown = shown;
    const QRect place = pillGeometry();
    // The hidden position lies 30 percent of the pill's height higher: 15 pixels for a height of
    // 50.
    const QPoint above(place.x(), place.y() - static_cast<int>(place.height() * 0.3));
    // The indexes follow the order in which the constructor added the animations: opacity first,
    // then position.
    auto* fade = static_cast<QPropertyAnimation*>(m_animation->animationAt(0));
    auto* slide = static_cast<QPropertyAnimation*>(m_animation->animationAt(1));
    m_animation->stop();
    const QEasingCurve curve(shown ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    fade->setDuration(kAnimationMs);
    fade->setEasingCurve(curve);
    // Starting from the current opacity avoids a jump when the direction changes halfway.
    fade->setStartValue(m_opacity->opacity());
    fade->setEndValue(shown ? 1.0 : 0.0);
    slide->setDuration(kAnimationMs);
    slide->setEasingCurve(curve);
    // Hiding starts from wherever the pill is now, even in the middle of a slide; showing starts
    // from the raised position.
    slide->setStartValue(shown ? above : pos());
    slide->setEndValue(shown ? place.topLeft() : above);
    if (shown) {
        // Size and position are set before show(), so the first frame does not appear at the old
        // place.
        resize(place.size());
        move(above);
        show();
        raise();
    }
    m_animation->start();
}

bool TaskOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_shown &&
        m_animation->state() != QAbstractAnimation::Running)
        setGeometry(pillGeometry());
    // The event is only observed; the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void TaskOverlay::showDetails()
{
    // One sheet at a time: further clicks are ignored until closed is signalled or opening fails.
    if (m_sheetOpen) return;
    m_sheetOpen = true;
    QPointer<QWidget> context = m_navigatorContext ? m_navigatorContext() : nullptr;
    // Without a navigator widget the overlay itself hosts the sheet.
    QWidget* host = context ? context.data() : this;
    auto* sheet = new TasksSheet(host);
    connect(sheet, &SheetScaffold::closed, this, [this] { m_sheetOpen = false; });
    if (!sheet->open(host)) {
        // A sheet that did not open is not relied on to signal closed, so the flag is cleared here
        // for the next click to work.
        m_sheetOpen = false;
        sheet->deleteLater();
        return;
    }
    m_sheet = sheet;
}
