/*
 * Asks for a whole number of MiB in an overlay and hands it back to the awaiting caller. Enter and
 * the confirm button both go to submit(), which reads the text through parseLimit() and emits
 * submitted only for a usable number; ask() passes that number through the overlay's value. Cancel
 * sends an invalid value instead, which keeps it distinct from a confirmed 0.
 */
#include "features/settings/preview_limit_dialog.h"

#include "base/app_localizations.h"
#include "ui/kit_button.h"
#include "ui/kit_style.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_dialog_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

PreviewLimitDialog::PreviewLimitDialog(qint64 current, const AppLocalizations& l10n, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("previewLimitDialog"));
    setMaximumWidth(OrvaneAlertDialog::kMaxWidth);
    auto* layout = new QVBoxLayout(this);
    const int padding = OrvaneAlertDialog::kPadding;
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(16);

    auto* title = new QLabel(l10n.limitPreviewCustom(), this);
    title->setObjectName(QStringLiteral("orvaneDialogTitle"));
    QFont large = title->font();
    large.setPointSizeF(large.pointSizeF() * 1.55);
    title->setFont(large);
    layout->addWidget(title);

    // The current limit is shown as it was passed in; the upper bound applies only when the text
    // is parsed.
    m_field = new QLineEdit(QString::number(current), this);
    m_field->setObjectName(QStringLiteral("previewLimitField"));
    m_field->setMinimumHeight(44);
    m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    // The star also accepts empty text, so Enter in an empty field still reaches submit(), where
    // parseLimit() refuses it. A validator restricts typing but not setText(), so the text is
    // checked again there.
    m_field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_field));
    // The unit label is a child of the line edit and is laid out inside it, so it stays at the
    // right end without being part of the text.
    auto* suffix = new QLabel(l10n.limitMiBUnit(), m_field);
    suffix->setObjectName(QStringLiteral("previewLimitSuffix"));
    QPalette palette = suffix->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    suffix->setPalette(palette);
    auto* inside = new QHBoxLayout(m_field);
    inside->setContentsMargins(8, 0, 10, 0);
    inside->addStretch(1);
    inside->addWidget(suffix);
    // Keeps the digits from running under the unit. With a label 24 pixels wide the margin is 36:
    // the label, the layout's right margin of 10, and 2 pixels of gap.
    m_field->setTextMargins(0, 0, suffix->sizeHint().width() + 12, 0);
    connect(m_field, &QLineEdit::returnPressed, this, &PreviewLimitDialog::submit);
    layout->addWidget(m_field);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    actions->addStretch(1);
    m_cancel = new KitButton(KitButton::Kind::text, l10n.convCancel(), false, this);
    m_cancel->setObjectName(QStringLiteral("previewLimitCancel"));
    m_confirm = new KitButton(KitButton::Kind::filled, l10n.convConfirm(), false, this);
    m_confirm->setObjectName(QStringLiteral("previewLimitConfirm"));
    actions->addWidget(m_cancel);
    actions->addWidget(m_confirm);
    layout->addLayout(actions);
    connect(m_cancel, &QAbstractButton::clicked, this, &PreviewLimitDialog::cancelled);
    connect(m_confirm, &QAbstractButton::clicked, this, &PreviewLimitDialog::submit);
}

// Turns text into a limit without changing the field. "007" gives 7 and "0" gives 0, while
// "2000000" is brought down to 1048576.
std::optional<qint64> PreviewLimitDialog::parseLimit(const QString& text)
{
    if (text.isEmpty()) return std::nullopt;
    // toLongLong() alone would accept a sign or surrounding spaces, so "-5", "+5" and " 5" are
    // refused here, as are digits of other scripts.
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Reached by digit strings too long for 64 bits, such as twenty nines: they give no value
    // rather than the maximum.
    if (!ok) return std::nullopt;
    return std::min(value, kMaxMiB);
}

// Unreadable text is ignored without a message, and the dialog stays open.
void PreviewLimitDialog::submit()
{
    if (const std::optional<qint64> value = parseLimit(m_field->text())) Q_EMIT submitted(*value);
}

QSize PreviewLimitDialog::sizeHint() const
{
    // A minimum only: a wider layout wins, up to the maximum width set in the constructor.
    constexpr int kPreviewDialogWidth = 360;
    const QSize base = QFrame::sizeHint();
    return {std::max(base.width(), kPreviewDialogWidth), base.height()};
}

void PreviewLimitDialog::paintEvent(QPaintEvent*)
{
    OrvaneAlertDialog::paintCard(this);
}

void PreviewLimitDialog::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Focus is set one event loop turn later, once showing is done; the call is dropped if the
    // dialog is gone by then.
    QTimer::singleShot(0, this, [this] {
        if (m_field->isVisible()) m_field->setFocus(Qt::OtherFocusReason);
    });
}

QCoro::Task<std::optional<qint64>> PreviewLimitDialog::ask(QWidget* context, qint64 current)
{
    // Held by pointer through the wait, so the localizations must live at least until the dialog
    // has been built.
    const AppLocalizations* l10n = &AppLocalizations::forContext(context);
    const OrvaneDialogOverlay::BodyBuilder builder = [current,
                                                      l10n](const OrvaneDialogOverlay::OnPop& onPop) -> QWidget* {
        auto* dialog = new PreviewLimitDialog(current, *l10n);
        connect(dialog, &PreviewLimitDialog::submitted, dialog, [onPop](qint64 value) { onPop(value); });
        connect(dialog, &PreviewLimitDialog::cancelled, dialog, [onPop] { onPop(QVariant()); });
        return dialog;
    };
    const QVariant value = co_await OrvaneDialogOverlay::show(context, builder, true);
    // Tests validity and not the number, because 0 is a legitimate answer that must not be taken
    // for Cancel.
    if (!value.isValid()) co_return std::nullopt;
    co_return value.toLongLong();
}
