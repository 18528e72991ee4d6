/*
 * Builds the sheet's header and runs its modal life on top of a window. open() creates a dimming
 * backdrop, makes the sheet its child and watches both the backdrop and the window through
 * eventFilter(). placeOnBackdrop() computes the sheet's geometry and runs again when the window
 * resizes or the content's layout changes. The close button, Escape and a click outside the sheet
 * meet in dismiss(), which works once and ends with the deletion of backdrop and sheet together.
 */
#include "ui/sheet_scaffold.h"

#include "ui/kit_navigation.h"

#include "base/app_localizations.h"
#include "ui/elided_label.h"
#include "ui/focus_scope.h"
#include "ui/transfer_glyphs.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

SheetScaffold::SheetScaffold(const QString& title, double maxHeightFraction, QWidget* parent)
    : QFrame(parent), m_maxHeightFraction(maxHeightFraction)
{
    setObjectName(QStringLiteral("sheetScaffold"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 12, 16, 16);
    m_layout->setSpacing(8);

    auto* header = new QHBoxLayout();
    header->setSpacing(4);
    m_title = new ElidedLabel(this);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setText(title);
    header->addWidget(m_title, 1);
    m_actions = new QHBoxLayout();
    m_actions->setSpacing(2);
    header->addLayout(m_actions);
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("sheetClose"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setIcon(transferGlyphIcon(TransferGlyph::close, palette().color(QPalette::WindowText)));
    // The texts come from the parent given at construction, with English when no localizations are
    // found there.
    const AppLocalizations* scoped = AppLocalizations::of(parent);
    const QString closeText =
        (scoped ? *scoped : AppLocalizations::forKind(AppLocalizations::Kind::En)).sheetScaffoldClose();
    m_closeButton->setToolTip(closeText);
    m_closeButton->setAccessibleName(closeText);
    connect(m_closeButton, &QToolButton::clicked, this, &SheetScaffold::dismiss);
    header->addWidget(m_closeButton);
    m_layout->addLayout(header);
}

SheetScaffold::~SheetScaffold()
{
    if (m_backdrop) m_backdrop->removeEventFilter(this);
}

QString SheetScaffold::title() const
{
    return m_title->text();
}

void SheetScaffold::setTitle(const QString& title)
{
    m_title->setText(title);
}

void SheetScaffold::setBody(QWidget* body)
{
    if (m_body) {
        // The old body leaves the layout at once but is deleted later, so it takes no space beside
        // its successor and may still be running a handler of its own.
        m_layout->removeWidget(m_body);
        m_body->deleteLater();
    }
    m_body = body;
    if (body) m_layout->addWidget(body, 1);
}

void SheetScaffold::addHeaderAction(QAbstractButton* button)
{
    m_actions->addWidget(button);
}

bool SheetScaffold::open(QWidget* anchor)
{
    // Into the window's layer stack when it has one, so the snackbar stays above the sheet.
    QWidget* window = KitNavigation::rootOverlay(anchor);
    if (!window && anchor) window = anchor->window();
    // A sheet that already has a backdrop is not opened a second time.
    if (!window || m_backdrop) return false;
    // The backdrop covers the window, so nothing behind the sheet takes input.
    auto* backdrop = new QWidget(window);
    backdrop->setObjectName(QStringLiteral("sheetBackdrop"));
    backdrop->setAttribute(Qt::WA_StyledBackground);
    backdrop->setStyleSheet(QStringLiteral("#sheetBackdrop { background: rgba(0, 0, 0, 90); }"));
    backdrop->setGeometry(window->rect());
    // From here the backdrop owns the sheet, and the sheet's geometry is in backdrop coordinates.
    // Reparenting also hides a widget, hence the show() below.
    setParent(backdrop);
    m_backdrop = backdrop;
    backdrop->installEventFilter(this);
    // The window is watched for its resizes, the backdrop for clicks.
    window->installEventFilter(this);
    placeOnBackdrop();
    // The sheet holds the focus while open and gives it back when it closes.
    auto* focus = new FocusScope(this);
    focus->setFallback(anchor);
    backdrop->show();
    KitNavigation::raiseLayer(backdrop);
    show();
    // Focus goes to the sheet itself so that Escape reaches keyPressEvent() from the start.
    setFocus();
    return true;
}

void SheetScaffold::placeOnBackdrop()
{
    // Layout requests also arrive before open(), when there is nothing to be placed on.
    if (!m_backdrop) return;
    const QRect area = m_backdrop->rect();
    const int maxHeight = static_cast<int>(area.height() * m_maxHeightFraction);
    // With an 800 px high backdrop and a fraction of 0.5 the bound is 400: a content hint of 300
    // gives height 300 at y = 500, a hint of 700 is cut to 400 at y = 400.
    const int height = std::min(maxHeight, std::max(sizeHint().height(), minimumSizeHint().height()));
    setMaximumHeight(maxHeight);
    setGeometry(0, area.height() - height, area.width(), height);
}

bool SheetScaffold::event(QEvent* event)
{
    const bool handled = QFrame::event(event);
    // The layout has taken in a change of the content (rows added or removed):
    // the sheet grows or shrinks with it.
    if (event->type() == QEvent::LayoutRequest) placeOnBackdrop();
    return handled;
}

bool SheetScaffold::eventFilter(QObject* watched, QEvent* event)
{
    // The backdrop is in no layout, so it has to be resized by hand before the sheet is placed on
    // it.
    if (m_backdrop && watched == m_backdrop->parentWidget() && event->type() == QEvent::Resize) {
        m_backdrop->setGeometry(m_backdrop->parentWidget()->rect());
        placeOnBackdrop();
    } else if (watched == m_backdrop && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Both sides are in backdrop coordinates, as the sheet is the backdrop's child. Closing
        // waits for the release; the press is swallowed below, so neither reaches the window.
        if (!geometry().contains(mouse->position().toPoint())) dismiss();
        return true;
    } else if (watched == m_backdrop && event->type() == QEvent::MouseButtonPress) {
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void SheetScaffold::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QFrame::keyPressEvent(event);
}

void SheetScaffold::dismiss()
{
    // Several ways of closing can coincide, and a slot of closed() may call back in; closed() is
    // still emitted only once.
    if (m_dismissed) return;
    m_dismissed = true;
    hide();
    QWidget* backdrop = m_backdrop;
    if (backdrop) {
        // Stops resize handling for a sheet that is on its way out.
        if (backdrop->parentWidget()) backdrop->parentWidget()->removeEventFilter(this);
        backdrop->hide();
    }
    // Emitted before any deletion is scheduled, so receivers can still read the sheet and its
    // body.
    Q_EMIT closed();
    if (backdrop)
        backdrop->deleteLater(); // takes the sheet with it
    else
        deleteLater();
}
