/*
 * Builds one server file's row and reports what the user wants done with it; the row itself never
 * contacts the server. The constructor lays out picture, name and details for both modes, then
 * stops for the picker and adds the preview button and menu for the storage page. In that second
 * mode a click on the row's free area means the same as the preview button, through the two mouse
 * handlers.
 */
#include "features/files/server_file_row.h"

#include "base/app_localizations.h"
#include "base/format_bytes.h"
#include "features/files/server_file_badge.h"
#include "features/files/server_file_record.h"
#include "ui/elided_label.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/symbol_icons.h"
#include "ui/time_formatting.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

QToolButton* serverFileIconButton(const char* symbol, KitRole role, const QString& tip, const QString& name,
                                  QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(Symbols::icon({symbol}, role));
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

ServerFileRow::ServerFileRow(const OvJson& record, Mode mode, QWidget* parent)
    : QWidget(parent), m_record(record), m_mode(mode)
{
    setObjectName(QStringLiteral("serverFileRow"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const ServerFileRecord file = ServerFileRecord::fromJson(record);

    auto* row = new QHBoxLayout(this);
    // The right margin shrinks from 16 to 8 where an icon button ends the row.
    row->setContentsMargins(16, 8, mode == Mode::manage ? 8 : 16, 8);
    row->setSpacing(12);
    m_leading = ServerFileBadge::leadingFor(record, this);
    row->addWidget(m_leading, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_title = new ElidedLabel(this);
    m_title->setObjectName(QStringLiteral("serverFileName"));
    m_title->setText(file.shownName(l10n));
    m_subtitle = new ElidedLabel(this);
    m_subtitle->setObjectName(QStringLiteral("serverFileDetails"));
    // The picker shows size and time; the storage page puts the count between them, as in size,
    // "Ref: 2", time.
    QString details = formatBytes(file.size);
    if (mode == Mode::manage) details += QStringLiteral("  \u2022  Ref: ") + QString::number(file.refCount);
    details += QStringLiteral("  \u2022  ") + formatTimestamp(file.uploadTime);
    m_subtitle->setText(details);
    m_subtitle->setColor(KitStyle::color(this, KitRole::onSurfaceVariant));
    QFont small = m_subtitle->font();
    // Relative to the label's own font, so 10 points become 8.8.
    small.setPointSizeF(small.pointSizeF() * 0.88);
    m_subtitle->setFont(small);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);

    if (mode == Mode::pick) {
        // The list around the row takes the tap.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // In pick mode the preview button, the menu button, the menu and both actions stay null,
        // so users of their accessors need to know the mode.
        return;
    }
    setCursor(Qt::PointingHandCursor);
    m_preview = serverFileIconButton("visibility", KitRole::onSurfaceVariant, l10n.serverFilesPreview(),
                                     QStringLiteral("serverFilePreview"), this);
    connect(m_preview, &QToolButton::clicked, this, &ServerFileRow::previewRequested);
    row->addWidget(m_preview);
    m_more = serverFileIconButton("more_vert", KitRole::onSurfaceVariant, l10n.serverFilesMore(),
                                  QStringLiteral("serverFileMore"), this);
    // The menu opens on the press itself, and the style sheet below removes the arrow that a
    // button with a menu would draw.
    m_more->setPopupMode(QToolButton::InstantPopup);
    m_more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    m_menu = new QMenu(m_more);
    m_release =
        m_menu->addAction(kitGlyphIcon(KitGlyph::linkOff, KitRole::onSurfaceVariant), l10n.serverFilesRelease());
    m_release->setData(QStringLiteral("dereference"));
    m_delete = m_menu->addAction(Symbols::icon({"delete"}, KitRole::error), l10n.serverFilesDelete());
    m_delete->setData(QStringLiteral("delete"));
    // Both name the file by its hash; a record without one offers neither.
    m_release->setEnabled(file.canChange());
    m_delete->setEnabled(file.canChange());
    // The row only passes the choice on; asking for confirmation and sending the request belong to
    // whoever listens.
    connect(m_release, &QAction::triggered, this, &ServerFileRow::releaseRequested);
    connect(m_delete, &QAction::triggered, this, &ServerFileRow::deleteRequested);
    m_more->setMenu(m_menu);
    row->addWidget(m_more);
}

void ServerFileRow::mousePressEvent(QMouseEvent* event)
{
    if (m_mode == Mode::manage && event->button() == Qt::LeftButton) {
        // Accepting the press makes this widget receive the matching release. The base class
        // ignores presses, which would send both to the parent and leave the row without its
        // click.
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ServerFileRow::mouseReleaseEvent(QMouseEvent* event)
{
    // A press dragged off the row and released elsewhere does not count as a click. The position
    // is in the row's own coordinates, as is rect().
    if (m_mode == Mode::manage && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT previewRequested();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
