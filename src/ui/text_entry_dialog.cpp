/*
 * Builds a prompt around one editor, a QLineEdit or a QPlainTextEdit depending on maxLines, and
 * paints the rounded background itself. The confirm button and Enter both run submit(), which
 * trims and filters the text before it emits submitted, while the cancel button emits cancelled
 * directly. ask() turns that into an awaitable result: the overlay calls a builder to create the
 * dialog, the two signals feed the overlay's pop callback, and the popped QVariant becomes the
 * optional string.
 */
#include "ui/text_entry_dialog.h"

#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialog_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kTextEntryDialogPadding = 24;
constexpr int kTextEntryDialogRadius = 28;

} // namespace

TextEntryDialog::TextEntryDialog(Params params, QWidget* parent) : QFrame(parent), m_params(std::move(params))
{
    setObjectName(QStringLiteral("textEntryDialog"));
    setMaximumWidth(OrvaneDialogOverlay::kMaxBodyWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kTextEntryDialogPadding, kTextEntryDialogPadding, kTextEntryDialogPadding,
                               kTextEntryDialogPadding);
    layout->setSpacing(16);

    auto* title = new QLabel(m_params.title, this);
    title->setWordWrap(true);
    QFont large = title->font();
    large.setPointSizeF(large.pointSizeF() * 1.55);
    title->setFont(large);
    layout->addWidget(title);

    // A maxLines of 0 or less counts as 1. One of m_line and m_multi is set from here on and the
    // other stays null, which text() and showEvent() rely on.
    const int lines = std::max(1, m_params.maxLines);
    if (lines == 1) {
        m_line = new QLineEdit(m_params.initialText, this);
        m_line->setPlaceholderText(m_params.hint);
        if (!m_params.icon.isNull()) m_line->addAction(m_params.icon, QLineEdit::LeadingPosition);
        m_line->setMinimumHeight(44);
        connect(m_line, &QLineEdit::returnPressed, this, &TextEntryDialog::submit);
        layout->addWidget(m_line);
    } else {
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        if (!m_params.icon.isNull()) {
            auto* icon = new KitIcon(m_params.icon, 24, KitRole::onSurfaceVariant, this);
            row->addWidget(icon, 0, Qt::AlignTop);
        }
        m_multi = new QPlainTextEdit(this);
        m_multi->setPlainText(m_params.initialText);
        m_multi->setPlaceholderText(m_params.hint);
        // Tab moves on to the buttons instead of typing a tab character into the text.
        m_multi->setTabChangesFocus(true);
        const int lineHeight = m_multi->fontMetrics().lineSpacing();
        // With a line spacing of 17, a document margin of 4 and a frame width of 1, three lines
        // give 51 + 8 + 2 = 61 pixels.
        m_multi->setFixedHeight(lines * lineHeight + 2 * static_cast<int>(m_multi->document()->documentMargin()) +
                                2 * m_multi->frameWidth());
        row->addWidget(m_multi, 1);
        layout->addLayout(row);
    }

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    actions->addStretch(1);
    m_cancel = new KitButton(KitButton::Kind::text, m_params.cancelLabel, false, this);
    m_confirm = new KitButton(KitButton::Kind::filled, m_params.confirmLabel, false, this);
    connect(m_cancel, &QAbstractButton::clicked, this, &TextEntryDialog::cancelled);
    connect(m_confirm, &QAbstractButton::clicked, this, &TextEntryDialog::submit);
    actions->addWidget(m_cancel);
    actions->addWidget(m_confirm);
    layout->addLayout(actions);
}

QString TextEntryDialog::text() const
{
    return m_line ? m_line->text() : m_multi->toPlainText();
}

void TextEntryDialog::submit()
{
    const QString trimmed = text().trimmed();
    // Text of spaces alone is empty after trimming. Returning without a signal leaves the prompt
    // open for another try.
    if (trimmed.isEmpty() && !m_params.allowEmpty) return;
    Q_EMIT submitted(trimmed);
}

void TextEntryDialog::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // The focus is set on the next turn of the event loop, once the show event has been handled.
    // Passing this as context drops the call if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] {
        QWidget* field = m_line ? static_cast<QWidget*>(m_line) : m_multi;
        if (field->isVisible()) field->setFocus(Qt::OtherFocusReason);
    });
}

void TextEntryDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kTextEntryDialogRadius, kTextEntryDialogRadius);
    painter.fillPath(shape, KitStyle::color(this, KitRole::surfaceContainerHigh));
}

QCoro::Task<std::optional<QString>> TextEntryDialog::ask(QWidget* context, Params params)
{
    const OrvaneDialogOverlay::BodyBuilder builder = [params](const OrvaneDialogOverlay::OnPop& onPop) -> QWidget* {
        auto* dialog = new TextEntryDialog(params);
        connect(dialog, &TextEntryDialog::submitted, dialog, [onPop](const QString& text) { onPop(text); });
        // An invalid QVariant stands for cancelling, so an empty text confirmed under allowEmpty
        // still reaches the caller as a value.
        connect(dialog, &TextEntryDialog::cancelled, dialog, [onPop] { onPop(QVariant()); });
        return dialog;
    };
    const QVariant value = co_await OrvaneDialogOverlay::show(context, builder, true);
    if (!value.isValid()) co_return std::nullopt;
    co_return value.toString();
}
