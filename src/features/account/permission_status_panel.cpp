/*
 * Shows a card with one row per permission and reacts to clicks on the rows. refresh() copies the
 * states from PermissionCenter into m_statuses and rebuildRows() draws them, so the rows are
 * replaced as a whole and not updated in place. A click travels from eventFilter() to handleTap(),
 * which marks the kind in m_busyKind while it waits, then refreshes and emits tapHandled().
 * m_busyKind serves the whole panel, so one waiting row blocks taps on all the others.
 */
#include "features/account/permission_status_panel.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/account/permission_presentation.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/symbol_icons.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <chrono>

PermissionStatusPanel::PermissionStatusPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("permissionStatusPanel"));
    setProperty("ovRole", QStringLiteral("card"));
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    for (const OvPermissionKind kind : kinds())
        m_statuses.insert(kind, OvPermissionStatus::unknown);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* shield = new QLabel(this);
    shield->setPixmap(kitGlyphIcon(KitGlyph::shield, KitStyle::color(this, KitRole::primary), 24).pixmap(24, 24));
    auto* title = new QLabel(l10n.permPanelTitle(), this);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    header->addWidget(shield);
    header->addWidget(title, 1);
    column->addLayout(header);
    column->addWidget(PermissionPresentation::mutedLabel(l10n.permPanelExplain(), this));
    m_loadingSpinner = new InlineLoadingIndicator(20, 8, this);
    column->addWidget(m_loadingSpinner, 0, Qt::AlignHCenter);
    m_rowsHost = new QWidget(this);
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addWidget(m_rowsHost);

    // Back in the foreground: the states may have changed in the system settings.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // This can arrive while a tap is still waiting; refresh() leaves m_busyKind alone, so the
        // busy row keeps its spinner.
        if (state == Qt::ApplicationActive) refresh();
    });
    // With m_loading still true this only shows the spinner and leaves the rows empty; refresh()
    // then fills them.
    rebuildRows();
    refresh();
}

// The order here is the order of the rows. Unlike the onboarding page, the panel includes battery
// optimisation.
QList<OvPermissionKind> PermissionStatusPanel::kinds()
{
    return {OvPermissionKind::notification, OvPermissionKind::batteryOptimization, OvPermissionKind::camera,
            OvPermissionKind::microphone};
}

OvPermissionStatus PermissionStatusPanel::statusOf(OvPermissionKind kind) const
{
    return m_statuses.value(kind, OvPermissionStatus::unknown);
}

// rebuildRows() records no entry for a granted row that is not busy, which therefore reads as an
// empty string.
QString PermissionStatusPanel::trailingOf(OvPermissionKind kind) const
{
    return m_trailing.value(kind);
}

// Redraws even when no state has changed, so pointers from rowFor() or statusLabelFor() must not
// be kept across a call.
void PermissionStatusPanel::refresh()
{
    const PermissionCenter& center = PermissionCenter::instance();
    for (const OvPermissionKind kind : kinds())
        m_statuses.insert(kind, center.statusOf(kind));
    m_loading = false;
    rebuildRows();
}

// Returns without tapHandled() when another tap is waiting or the kind is already granted; the
// other paths emit it at their end. The decision rests on the status stored at the last refresh,
// which is also the one the row displays.
QCoro::Task<> PermissionStatusPanel::handleTap(OvPermissionKind kind)
{
    if (m_busyKind) co_return;
    const OvPermissionStatus status = statusOf(kind);
    if (status == OvPermissionStatus::granted) co_return;
    // Tested before the refused states, so the battery row leads to its own page even when it is
    // permanently denied.
    if (kind == OvPermissionKind::batteryOptimization) {
        // Busy while the page is open, so a second tap does not open another.
        m_busyKind = kind;
        rebuildRows();
        co_await whileAlive(this, openLocation(QStringLiteral("/permissions/battery")));
        // Reset before refresh(), which would otherwise draw the spinner again. The signal comes
        // last, so its receivers find the new states in place.
        m_busyKind.reset();
        refresh();
        Q_EMIT tapHandled();
        co_return;
    }
    // No refresh here: the states are read again once the application becomes active after the
    // visit to the settings.
    if (status == OvPermissionStatus::permanentlyDenied || status == OvPermissionStatus::restricted) {
        PermissionCenter::instance().openSystemSettings();
        Q_EMIT tapHandled();
        co_return;
    }
    m_busyKind = kind;
    rebuildRows();
    // The request answers at once here; its spinner still shows for a turn.
    co_await whileAlive(this, QCoro::sleepFor(std::chrono::milliseconds(0)));
    PermissionCenter::instance().statusOf(kind);
    m_busyKind.reset();
    refresh();
    Q_EMIT tapHandled();
}

// The location is taken by value, so the coroutine holds its own copy while it is suspended.
// Without a router it ends at once and handleTap() goes on to its refresh.
QCoro::Task<> PermissionStatusPanel::openLocation(QString location)
{
    AppRouter* router = appRouterOf(this);
    if (!router) co_return;
    co_await whileAlive(this, router->push(location));
}

// Also runs from handleTap() while a row's own mouse event is being delivered. The old rows are
// therefore hidden, detached and left to deleteLater(); deleting them directly would destroy the
// widget whose event is still in progress.
void PermissionStatusPanel::rebuildRows()
{
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    m_rowWidgets.clear();
    m_statusLabels.clear();
    m_trailing.clear();
    m_loadingSpinner->setVisible(m_loading);
    if (m_loading) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const QColor divider = KitStyle::withAlpha(KitStyle::color(this, KitRole::outlineVariant), 0.6);
    for (const OvPermissionKind kind : kinds()) {
        const OvPermissionStatus status = statusOf(kind);
        auto* row = new QFrame(m_rowsHost);
        row->setObjectName(QStringLiteral("permPanelRow"));
        row->setCursor(Qt::PointingHandCursor);
        // The selector limits the border to the row itself, as the labels inside would otherwise
        // take it on too. HexArgb keeps the transparency in the colour text, as in #99RRGGBB for
        // an alpha of 153.
        row->setStyleSheet(
            QStringLiteral("#permPanelRow { border-top: 1px solid %1; }").arg(divider.name(QColor::HexArgb)));
        row->installEventFilter(this);
        // Lets eventFilter() tell from the clicked row which kind it stands for.
        row->setProperty("permKind", static_cast<int>(kind));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 10, 0, 10);
        line->setSpacing(16);
        auto* icon = new QLabel(row);
        icon->setPixmap(
            PermissionPresentation::icon(kind, KitStyle::color(this, KitRole::onSurfaceVariant)).pixmap(24, 24));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(new QLabel(PermissionPresentation::title(kind, l10n), row));
        texts->addWidget(PermissionPresentation::mutedLabel(PermissionPresentation::description(kind, l10n), row));
        line->addWidget(icon, 0, Qt::AlignVCenter);
        line->addLayout(texts, 1);
        // An empty optional equals no kind, so without a waiting tap each row takes the other
        // branch. The busy row has no status label, and statusLabelFor() gives null for it.
        if (m_busyKind == kind) {
            line->addWidget(new InlineLoadingIndicator(16, 0, row), 0, Qt::AlignVCenter);
            m_trailing.insert(kind, QStringLiteral("busy"));
        } else {
            auto* label = new QLabel(PermissionPresentation::statusLabel(status, l10n), row);
            label->setObjectName(QStringLiteral("permPanelStatus"));
            KitRole role = KitRole::onSurfaceVariant;
            if (status == OvPermissionStatus::granted) role = KitRole::primary;
            if (status == OvPermissionStatus::permanentlyDenied || status == OvPermissionStatus::restricted)
                role = KitRole::error;
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, KitStyle::color(this, role));
            label->setPalette(palette);
            line->addWidget(label, 0, Qt::AlignVCenter);
            m_statusLabels.insert(kind, label);
            if (status != OvPermissionStatus::granted) {
                // The error role doubles as the mark of a refused state. For the camera,
                // permanentlyDenied gives the error colour and "settings", while denied gives the
                // muted colour and "chevron".
                const bool settings = role == KitRole::error;
                auto* trailing = new QLabel(row);
                trailing->setPixmap(kitGlyphIcon(settings ? KitGlyph::settings : KitGlyph::chevronRight,
                                                 KitStyle::color(this, KitRole::onSurfaceVariant), 18)
                                        .pixmap(18, 18));
                line->addWidget(trailing, 0, Qt::AlignVCenter);
                m_trailing.insert(kind, settings ? QStringLiteral("settings") : QStringLiteral("chevron"));
            }
        }
        m_rows->addWidget(row);
        m_rowWidgets.insert(kind, row);
    }
}

// Turns a left-button release inside a row into a tap; a release after dragging off the row does
// not count. Returning true consumes that release, and other events go on to QFrame. The row must
// not be used after handleTap(), which may already have detached it.
bool PermissionStatusPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* row = qobject_cast<QWidget*>(watched);
        // The cast holds because the event type was checked just before.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (row && mouse->button() == Qt::LeftButton && row->rect().contains(mouse->position().toPoint())) {
            const QVariant kind = row->property("permKind");
            if (kind.isValid()) handleTap(static_cast<OvPermissionKind>(kind.toInt()));
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
