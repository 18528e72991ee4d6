/*
 * Draws a rounded, filled box around a frameless line edit and keeps the edit, the controller's
 * text and the clear button in step. Typing goes through onEdited, which writes to the controller
 * and then reports to onChanged, directly or through the single-shot timer. Changes made on the
 * controller arrive in onControllerChanged, which updates the display without calling onChanged.
 * Enter and the clear button stop the timer, so a report still waiting is dropped, not sent early.
 */
#include "ui/ov_search_field.h"

#include "base/app_localizations.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/text_controller.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int kSearchFieldRadius = 12;
constexpr int kSearchFieldPadding = 12;

} // namespace

OVSearchField::OVSearchField(TextController* controller, Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params))
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kSearchFieldPadding, 4, 4, 4);
    row->setSpacing(8);
    m_searchIcon = new KitIcon(kitGlyphIcon(KitGlyph::search), 20, KitRole::onSurfaceVariant, this);
    row->addWidget(m_searchIcon);
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(m_params.hint);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // The outline depends on the edit's focus, and its focus events do not reach this widget by
    // themselves.
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("searchFieldClear"));
    m_clear->setAutoRaise(true);
    m_clear->setIcon(kitGlyphIcon(KitGlyph::close, KitStyle::color(this, KitRole::onSurfaceVariant), 18));
    const AppLocalizations* scoped = AppLocalizations::of(parent);
    m_clear->setToolTip((scoped ? *scoped : AppLocalizations::forKind(AppLocalizations::Kind::En)).kitDelete());
    // A click on the button leaves the keyboard focus in the edit, so typing can go on.
    m_clear->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_clear);
    setFocusProxy(m_edit);

    m_debounce.setSingleShot(true);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        if (m_params.onChanged) m_params.onChanged(m_pendingText);
    });
    // textEdited is not emitted by setText, so text coming from the controller is not mistaken for
    // typing.
    connect(m_edit, &QLineEdit::textEdited, this, &OVSearchField::onEdited);
    connect(m_edit, &QLineEdit::returnPressed, this, &OVSearchField::onReturn);
    connect(m_clear, &QToolButton::clicked, this, &OVSearchField::onClearPressed);
    // Last, because it uses the edit and the clear button. It runs through even for a null
    // controller, since nothing is connected yet, and so hides the button.
    setController(controller);
}

OVSearchField::~OVSearchField()
{
    m_debounce.stop();
    disconnect(m_listener);
}

void OVSearchField::setController(TextController* controller)
{
    if (controller == m_controller && m_listener) return;
    disconnect(m_listener);
    m_controller = controller;
    if (controller)
        m_listener = connect(controller, &TextController::changed, this, &OVSearchField::onControllerChanged);
    // Shows the new controller's text at once; without a controller the field becomes empty.
    onControllerChanged(controller ? controller->text() : QString());
}

void OVSearchField::onControllerChanged(const QString& text)
{
    // setText moves the cursor to the end, so it is skipped when the controller announces the text
    // just typed; otherwise editing in the middle of a word would jump.
    if (m_edit->text() != text) m_edit->setText(text);
    m_clear->setVisible(!text.isEmpty());
}

bool OVSearchField::isClearButtonShown() const
{
    // isHidden asks for the button's own state; isVisible would also be false while the window is
    // not shown.
    return !m_clear->isHidden();
}

void OVSearchField::onEdited(const QString& text)
{
    // Each edit starts the pause anew: with 300 ms, edits at 0 and 200 ms give one report at 500
    // ms, with the second text.
    m_debounce.stop();
    if (m_controller) m_controller->setText(text);
    m_clear->setVisible(!text.isEmpty());
    if (m_params.debounce.count() <= 0) {
        if (m_params.onChanged) m_params.onChanged(text);
        return;
    }
    m_pendingText = text;
    m_debounce.start(m_params.debounce);
}

void OVSearchField::onReturn()
{
    m_debounce.stop();
    if (m_params.onSubmitted) m_params.onSubmitted(m_edit->text());
}

void OVSearchField::onClearPressed()
{
    m_debounce.stop();
    if (m_controller)
        m_controller->clear();
    else
        onControllerChanged(QString());
    if (m_params.onClear) m_params.onClear();
}

double OVSearchField::outlineWidth() const
{
    if (!isEnabled()) return 0.0;
    return m_edit->hasFocus() ? 1.4 : 1.0;
}

QSize OVSearchField::sizeHint() const
{
    // An edit 22 high gives 34, raised to the minimum of 40; one 32 high gives 44.
    return {240, std::max(40, m_edit->sizeHint().height() + 12)};
}

bool OVSearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

void OVSearchField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_params.autofocus) {
        // Runs after the show event has been handled, at every showing; with the edit as context
        // the call is dropped if the edit is gone by then.
        QTimer::singleShot(0, m_edit, [edit = m_edit] { edit->setFocus(Qt::OtherFocusReason); });
    }
}

void OVSearchField::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

void OVSearchField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double outline = outlineWidth();
    // The inset leaves room for half of the widest pen, 1.4 / 2 = 0.7, so the outline is not cut
    // off at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath shape;
    shape.addRoundedRect(box, kSearchFieldRadius, kSearchFieldRadius);
    painter.fillPath(shape, KitStyle::color(this, KitRole::surfaceContainerHigh));
    if (outline <= 0) return;
    const QColor color = outline > 1.0 ? KitStyle::color(this, KitRole::primary)
                                       : KitStyle::withAlpha(KitStyle::color(this, KitRole::outlineVariant), 0.5);
    painter.setPen(QPen(color, outline));
    painter.drawPath(shape);
}
