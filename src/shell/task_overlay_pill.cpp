/*
 * Builds the pill once in its constructor and refills it through setTask, which pushes one task
 * into the icon, the labels and the bar. Colour, symbol and shown progress come from TaskVisuals,
 * computed once per call, so the parts agree with each other. The pill keeps the id of the task
 * but not the task itself, so what it displays stays as it was until the next setTask. The text
 * getters read the labels back and thus report what is really on display.
 */
#include "shell/task_overlay_pill.h"

#include "base/app_localizations.h"
#include "shell/task_visuals.h"
#include "ui/animated_progress_bar.h"
#include "ui/elided_label.h"
#include "ui/glyph_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

TaskOverlayPill::TaskOverlayPill(QWidget* parent) : ClickableFrame(parent)
{
    setObjectName(QStringLiteral("taskOverlayPill"));
    setAttribute(Qt::WA_StyledBackground);
    // The selector matches the object name set above, so the rounded background applies to the
    // pill and not to its child labels; renaming one without the other loses the style.
    setStyleSheet(QStringLiteral("#taskOverlayPill { background: palette(base); border-radius: 16px; }"));
    // Reachable with the Tab key, while a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    // No effect of its own: the overlay around it fades with an opacity effect,
    // and an effect inside another one paints into a device that is already
    // being painted (a warning and a lost frame on every progress change).

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(4);

    auto* first = new QHBoxLayout();
    first->setSpacing(8);
    m_icon = new GlyphIcon(TransferGlyph::sync, 20, this);
    first->addWidget(m_icon);
    m_name = new ElidedLabel(this);
    QFont nameFont = m_name->font();
    nameFont.setWeight(QFont::DemiBold);
    m_name->setFont(nameFont);
    first->addWidget(m_name, 1);
    m_progress = new QLabel(this);
    QFont progressFont = m_progress->font();
    progressFont.setBold(true);
    progressFont.setStyleHint(QFont::Monospace);
    m_progress->setFont(progressFont);
    first->addWidget(m_progress);
    first->addWidget(new GlyphIcon(TransferGlyph::expandLess, 18, this));
    column->addLayout(first);

    m_detail = new QLabel(this);
    QFont detailFont = m_detail->font();
    detailFont.setPointSizeF(detailFont.pointSizeF() * 0.85);
    m_detail->setFont(detailFont);
    column->addWidget(m_detail);

    m_bar = new AnimatedProgressBar(this);
    column->addWidget(m_bar);
}

void TaskOverlayPill::setTask(const FileTask& task, int activeCount, const QDateTime& now)
{
    const AppLocalizations& l10n = TaskVisuals::localizationsFor(this);
    const QColor color = TaskVisuals::statusColor(task, palette());
    const std::optional<double> shown = TaskVisuals::shownProgress(task);
    m_taskId = task.id;
    m_icon->setGlyph(TaskVisuals::statusGlyph(task), color);
    m_name->setText(task.fileName);
    setAccessibleName(task.fileName);
    // Without a ratio to show, a dash stands in for the label, and the bar below receives the same
    // empty value.
    m_progress->setText(shown ? task.progressLabel() : QStringLiteral("\u2014"));
    m_progress->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    QString detail = task.speedFormatted(now);
    // The count includes the displayed task, so one is taken off: with 3 running the text names 2
    // more, and with 1 the suffix is dropped.
    if (activeCount > 1)
        detail += QStringLiteral(" \u00B7 ") + l10n.transferMoreActive(QString::number(activeCount - 1));
    m_detail->setText(detail);
    m_bar->setProgress(shown, color);
}

QString TaskOverlayPill::fileNameText() const
{
    return m_name->text();
}

QString TaskOverlayPill::progressText() const
{
    return m_progress->text();
}

QString TaskOverlayPill::detailText() const
{
    return m_detail->text();
}
