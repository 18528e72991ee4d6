/*
 * Builds the form for a new sticker pack and turns it into a question a coroutine can await. ask()
 * has OrvaneDialogOverlay create the form; the signals submitted and cancelled, raised by the
 * buttons or by Enter in the last field, become calls of onPop. The draft crosses the overlay as a
 * list of three strings in a QVariant and is put together again afterwards, so both ends of ask()
 * must keep the order name, prefix, description. Nothing is sent from here: the caller of ask()
 * gets a draft or nothing.
 */
#include "features/stickers/sticker_pack_create_dialog.h"

#include "base/app_localizations.h"
#include "ui/form_field.h"
#include "ui/kit_button.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialog_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kPackDialogPadding = 24;
constexpr int kPackDialogRadius = 28;

} // namespace

StickerPackCreateDialog::StickerPackCreateDialog(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("stickerPackCreateDialog"));
    setMaximumWidth(OrvaneDialogOverlay::kMaxBodyWidth);
    setMinimumWidth(360);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPackDialogPadding, kPackDialogPadding, kPackDialogPadding, kPackDialogPadding);
    layout->setSpacing(12);

    auto* title = new QLabel(l10n.stickerPacksCreate(), this);
    title->setWordWrap(true);
    QFont large = title->font();
    large.setPointSizeF(large.pointSizeF() * 1.55);
    title->setFont(large);
    layout->addWidget(title);
    layout->addSpacing(4);

    m_name = new FormField(l10n.stickerPacksName(), QIcon(), FormField::Echo::normal, this);
    m_name->setObjectName(QStringLiteral("stickerPackName"));
    m_prefix = new FormField(l10n.stickerPacksPrefix(), QIcon(), FormField::Echo::normal, this);
    m_prefix->setObjectName(QStringLiteral("stickerPackPrefix"));
    m_description = new FormField(l10n.stickerPacksDescription(), QIcon(), FormField::Echo::normal, this);
    m_description->setObjectName(QStringLiteral("stickerPackDescription"));

    m_prefixHelp = new QLabel(l10n.stickerPacksPrefixHelp(), this);
    m_prefixHelp->setObjectName(QStringLiteral("stickerPackPrefixHelp"));
    m_prefixHelp->setTextFormat(Qt::PlainText);
    m_prefixHelp->setWordWrap(true);
    QFont small = m_prefixHelp->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_prefixHelp->setFont(small);
    QPalette helpPalette = m_prefixHelp->palette();
    helpPalette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    m_prefixHelp->setPalette(helpPalette);

    // Prefix and its help share a column with 4 px between them, against 12 px between the fields,
    // so the rule reads as part of the Prefix field.
    auto* prefixColumn = new QVBoxLayout();
    prefixColumn->setSpacing(4);
    prefixColumn->addWidget(m_prefix);
    prefixColumn->addWidget(m_prefixHelp);
    layout->addWidget(m_name);
    layout->addLayout(prefixColumn);
    layout->addWidget(m_description);

    // Enter moves on from Name and Prefix; on Description it creates.
    connect(m_name->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { m_prefix->lineEdit()->setFocus(Qt::TabFocusReason); });
    connect(m_prefix->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { m_description->lineEdit()->setFocus(Qt::TabFocusReason); });
    // Connected signal to signal: Enter here and a click on Create raise the same submitted(), so
    // ask() needs one handler for both.
    connect(m_description->lineEdit(), &QLineEdit::returnPressed, this, &StickerPackCreateDialog::submitted);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    actions->addStretch(1);
    m_cancel = new KitButton(KitButton::Kind::text, l10n.stickerPacksCancel(), false, this);
    m_cancel->setObjectName(QStringLiteral("stickerPackCreateCancel"));
    m_create = new KitButton(KitButton::Kind::filled, l10n.stickerPacksCreateAction(), false, this);
    m_create->setObjectName(QStringLiteral("stickerPackCreateConfirm"));
    connect(m_cancel, &QAbstractButton::clicked, this, &StickerPackCreateDialog::cancelled);
    connect(m_create, &QAbstractButton::clicked, this, &StickerPackCreateDialog::submitted);
    actions->addWidget(m_cancel);
    actions->addWidget(m_create);
    layout->addSpacing(4);
    layout->addLayout(actions);
}

StickerPackDraft StickerPackCreateDialog::draft() const
{
    // Trimming works on copies, the fields keep what was typed: "  Cats " is returned as "Cats"
    // and a field of blanks as an empty string.
    return {m_name->text().trimmed(), m_prefix->text().trimmed(), m_description->text().trimmed()};
}

void StickerPackCreateDialog::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Focus is set from the event loop, once the show event has been handled. With this as the
    // context the call is dropped if the dialog is deleted first, and the visibility check skips
    // it if the dialog was hidden again.
    QTimer::singleShot(0, this, [this] {
        if (m_name->lineEdit()->isVisible()) m_name->lineEdit()->setFocus(Qt::OtherFocusReason);
    });
}

void StickerPackCreateDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Only the rounded shape is filled and QFrame's own painting is not called, so the corners
    // outside the arcs stay unpainted.
    shape.addRoundedRect(QRectF(rect()), kPackDialogRadius, kPackDialogRadius);
    painter.fillPath(shape, KitStyle::color(this, KitRole::surfaceContainerHigh));
}

QCoro::Task<std::optional<StickerPackDraft>> StickerPackCreateDialog::ask(QWidget* context)
{
    const OrvaneDialogOverlay::BodyBuilder builder = [](const OrvaneDialogOverlay::OnPop& onPop) -> QWidget* {
        auto* dialog = new StickerPackCreateDialog();
        // onPop is captured by value because the builder has returned by the time a button is
        // pressed. The dialog as context object ends the connection together with it.
        connect(dialog, &StickerPackCreateDialog::submitted, dialog, [dialog, onPop] {
            const StickerPackDraft draft = dialog->draft();
            onPop(QVariantList{draft.name, draft.prefix, draft.description});
        });
        // An invalid QVariant stands for a cancel. A form submitted with blank fields is still a
        // valid list of three empty strings, so the two cases stay apart.
        connect(dialog, &StickerPackCreateDialog::cancelled, dialog, [onPop] { onPop(QVariant()); });
        return dialog;
    };
    const QVariant value = co_await OrvaneDialogOverlay::show(context, builder, true);
    if (!value.isValid()) co_return std::nullopt;
    const QVariantList fields = value.toList();
    // The three at() calls below rely on this check; a value of another shape counts as no answer.
    if (fields.size() != 3) co_return std::nullopt;
    co_return StickerPackDraft{fields.at(0).toString(), fields.at(1).toString(), fields.at(2).toString()};
}
