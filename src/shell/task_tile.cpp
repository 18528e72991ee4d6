/*
 * Draws one task as a card made of a header that is in view from the start and a details block
 * below it that starts folded. Data enters through setTask, which rewrites both parts even while
 * the details are hidden, so unfolding needs no refresh. Folding is separate state: setExpanded
 * changes it, a left click on the header toggles it, and setTask leaves it alone. This lets the
 * owner reuse one tile for a changing task without closing what the user opened.
 */
#include "shell/task_tile.h"

#include "base/app_localizations.h"
#include "base/format_bytes.h"
#include "shell/task_visuals.h"
#include "ui/animated_progress_bar.h"
#include "ui/elided_label.h"
#include "ui/glyph_icon.h"
#include "ui/task_progress_indicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

TaskTile::TaskTile(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("taskTile"));
    setAttribute(Qt::WA_StyledBackground);
    // Bound to the object name, so the outline is drawn around the card and not around the frames
    // and labels inside it.
    setStyleSheet(QStringLiteral("#taskTile { border: 1px solid palette(mid); border-radius: 12px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);

    m_header = new QWidget(this);
    // The hand cursor covers the header alone because mouseReleaseEvent reacts to clicks there and
    // not in the details.
    m_header->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_icon = new GlyphIcon(TransferGlyph::sync, 22, m_header);
    row->addWidget(m_icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    m_title = new ElidedLabel(m_header);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    texts->addWidget(m_title);
    m_subtitle = new QLabel(m_header);
    texts->addWidget(m_subtitle);
    // The text column takes the spare width, which keeps the ring and the chevron at the right
    // edge.
    row->addLayout(texts, 1);
    m_indicator = new TaskProgressIndicator(m_header);
    row->addWidget(m_indicator);
    m_chevron = new GlyphIcon(TransferGlyph::expandMore, 20, m_header);
    row->addWidget(m_chevron);
    column->addWidget(m_header);

    m_details = new QFrame(this);
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 4, 0, 0);
    details->setSpacing(6);
    m_detailStatus = new QLabel(m_details);
    details->addWidget(m_detailStatus);
    auto* progressRow = new QHBoxLayout();
    m_percent = new QLabel(m_details);
    m_size = new QLabel(m_details);
    m_size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progressRow->addWidget(m_percent);
    progressRow->addStretch(1);
    progressRow->addWidget(m_size);
    details->addLayout(progressRow);
    m_bar = new AnimatedProgressBar(m_details);
    details->addWidget(m_bar);
    m_speed = new QLabel(m_details);
    details->addWidget(m_speed);
    m_errorBox = new QFrame(m_details);
    m_errorBox->setObjectName(QStringLiteral("taskError"));
    m_errorBox->setAttribute(Qt::WA_StyledBackground);
    const QColor error = TaskVisuals::errorColor();
    // The error colour at alpha 30 of 255, about 12 percent, gives a faint tint on which the text
    // in the full colour stays readable.
    m_errorBox->setStyleSheet(QStringLiteral("#taskError { background: rgba(%1, %2, %3, 30); border-radius: 8px; }")
                                  .arg(error.red())
                                  .arg(error.green())
                                  .arg(error.blue()));
    auto* errorRow = new QHBoxLayout(m_errorBox);
    errorRow->setContentsMargins(8, 6, 8, 6);
    auto* errorIcon = new GlyphIcon(TransferGlyph::error, 18, m_errorBox);
    errorIcon->setGlyph(TransferGlyph::error, error);
    errorRow->addWidget(errorIcon);
    m_errorText = new QLabel(m_errorBox);
    m_errorText->setWordWrap(true);
    m_errorText->setStyleSheet(QStringLiteral("color: %1;").arg(error.name()));
    errorRow->addWidget(m_errorText, 1);
    details->addWidget(m_errorBox);
    column->addWidget(m_details);
    // Matches the initial m_expanded of false and the chevron created above; the three must start
    // in agreement because setExpanded is what later changes them together.
    m_details->setVisible(false);
}

void TaskTile::setTask(const FileTask& task, const QDateTime& now)
{
    const AppLocalizations& l10n = TaskVisuals::localizationsFor(this);
    const QColor color = TaskVisuals::statusColor(task, palette());
    const std::optional<double> shown = TaskVisuals::shownProgress(task);
    const QString status = TaskVisuals::statusLabel(task, l10n);
    m_taskId = task.id;
    m_icon->setGlyph(TaskVisuals::statusGlyph(task), color);
    m_title->setText(task.fileName);
    m_subtitle->setText(status);
    m_indicator->setProgress(shown, color);

    m_detailStatus->setText(status);
    m_detailStatus->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    // A ratio of 0.42 gives "42.0%". A failed task's ratio is not clamped, so 150 bytes moved of a
    // stated 100 gives "150.0%".
    m_percent->setText(shown ? QString::number(*shown * 100.0, 'f', 1) + u'%' : QStringLiteral("\u2014"));
    QString size = formatBytes(task.bytesTransferred);
    // With a total of 0 or less the label holds the transferred amount alone, without a slash.
    if (task.totalBytes >= 1) size += QStringLiteral(" / ") + task.sizeFormatted();
    m_size->setText(size);
    m_bar->setProgress(shown, color);
    m_speed->setText(task.speedFormatted(now));
    const bool failedWithMessage = task.status == FileTaskStatus::failed && task.errorMessage;
    m_errorText->setText(l10n.transferFailureNote());
    // Set on each call in both directions, so a tile whose task is no longer failed loses the box
    // again. The stored message only decides whether the box appears; the text comes from the
    // catalogue.
    m_errorBox->setVisible(failedWithMessage);
}

void TaskTile::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_details->setVisible(expanded);
    // Only the symbol flips; the chevron's current colour is passed back in so that it is kept.
    m_chevron->setGlyph(expanded ? TransferGlyph::expandLess : TransferGlyph::expandMore, m_chevron->color());
}

void TaskTile::mouseReleaseEvent(QMouseEvent* event)
{
    // The header is a direct child, so its geometry and the event position share the tile's
    // coordinates. Returning without the base call leaves the event accepted, and the click does
    // not travel on to the parent widget.
    if (event->button() == Qt::LeftButton && m_header->geometry().contains(event->position().toPoint())) {
        setExpanded(!m_expanded);
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

QString TaskTile::statusText() const
{
    return m_subtitle->text();
}

QString TaskTile::percentText() const
{
    return m_percent->text();
}

QString TaskTile::sizeText() const
{
    return m_size->text();
}

bool TaskTile::showsFailureNote() const
{
    // Asks for the box's own hidden flag. isVisible() would also be false while the details are
    // folded or the sheet is not on screen, although the note is set.
    return !m_errorBox->isHidden();
}

QString TaskTile::failureNoteText() const
{
    return m_errorText->text();
}
