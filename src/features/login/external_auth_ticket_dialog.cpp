/*
 * Shows a small form for typing or pasting a ticket and hands the trimmed text back as the result
 * of an overlay dialog. The static show() builds the form, turns its two signals into the
 * overlay's pop call and reads the popped value. Enter and the continue button both end in
 * submit(), while pasting only fills the field, so the user still has to confirm. The optional
 * open action runs as a coroutine beside this and touches nothing but its own button and failure
 * label.
 */
#include "features/login/external_auth_ticket_dialog.h"

#include "base/while_alive.h"
#include "features/login/login_texts.h"
#include "ui/clipboard_text.h"
#include "ui/kit_button.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/orvane_snackbar_service.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

ExternalAuthTicketDialog::ExternalAuthTicketDialog(OpenAction onOpenAuthorizePage, QWidget* parent)
    : QFrame(parent), m_onOpen(std::move(onOpenAuthorizePage))
{
    // Texts are looked up through the parent, so the caller must pass a usable widget even if it
    // detaches the dialog afterwards.
    const AppLocalizations& l10n = loginTexts(parent);
    setObjectName(QStringLiteral("externalAuthTicketDialog"));
    setMinimumWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* title = new QLabel(l10n.loginExternalEnterTicket(), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);
    auto* explanation =
        new QLabel(m_onOpen ? l10n.loginTicketExplanationWithAction() : l10n.loginTicketExplanation(), this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    // Without an open action m_open and m_openFailed stay null, and so do their accessors.
    if (m_onOpen) {
        m_open = new KitButton(KitButton::Kind::tonal, l10n.loginTicketOpenPage(), false, this);
        layout->addWidget(m_open);
        m_openFailed = new QLabel(l10n.loginTicketOpenFailed(), this);
        m_openFailed->setWordWrap(true);
        QPalette palette = m_openFailed->palette();
        palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::error));
        m_openFailed->setPalette(palette);
        m_openFailed->hide();
        layout->addWidget(m_openFailed);
        connect(m_open, &QPushButton::clicked, this, [this] { openAuthorizePage(); });
    }
    auto* label = new QLabel(l10n.loginTicketFieldLabel(), this);
    layout->addWidget(label);
    m_field = new QPlainTextEdit(this);
    // The field grows from one to three text lines plus 14 pixels: a line spacing of 16 gives 30
    // to 62.
    const int line = m_field->fontMetrics().lineSpacing();
    m_field->setMinimumHeight(line + 14);
    m_field->setMaximumHeight(line * 3 + 14);
    m_field->installEventFilter(this);
    label->setBuddy(m_field);
    layout->addWidget(m_field);
    m_paste = new KitButton(KitButton::Kind::text, l10n.loginTicketPaste(), false, this);
    layout->addWidget(m_paste);
    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    m_cancel = new KitButton(KitButton::Kind::text, l10n.kitDialogCancel(), false, this);
    m_continue = new KitButton(KitButton::Kind::filled, l10n.loginTicketContinue(), false, this);
    actions->addWidget(m_cancel);
    actions->addWidget(m_continue);
    layout->addLayout(actions);

    connect(m_field, &QPlainTextEdit::textChanged, this, &ExternalAuthTicketDialog::updateContinue);
    connect(m_paste, &QPushButton::clicked, this, [this] { pasteFromClipboard(); });
    connect(m_cancel, &QPushButton::clicked, this, &ExternalAuthTicketDialog::cancelled);
    connect(m_continue, &QPushButton::clicked, this, &ExternalAuthTicketDialog::submit);
    // The field starts empty and has sent no change signal yet, so this first call is what
    // disables the continue button.
    updateContinue();
}

bool ExternalAuthTicketDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Plain Enter would otherwise insert a line break. Shift+Enter falls through to the editor
        // and still does.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            submit();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void ExternalAuthTicketDialog::updateContinue()
{
    m_continue->setEnabled(!m_field->toPlainText().trimmed().isEmpty());
}

// The emptiness test is repeated because Enter reaches this method without going through the
// disabled button.
void ExternalAuthTicketDialog::submit()
{
    const QString ticket = m_field->toPlainText().trimmed();
    if (!ticket.isEmpty()) Q_EMIT submitted(ticket);
}

QCoro::Task<void> ExternalAuthTicketDialog::pasteFromClipboard()
{
    const std::optional<QString> text = co_await whileAlive(this, readTextFromClipboard());
    const QString trimmed = text.value_or(QString()).trimmed();
    // A non-empty clipboard replaces the whole field. An empty, blank or missing text leaves what
    // was typed and shows a notice instead.
    if (!trimmed.isEmpty())
        m_field->setPlainText(trimmed);
    else
        OrvaneSnackbarService::instance().show(loginTexts(this).loginTicketNoClipboardTicket());
}

QCoro::Task<void> ExternalAuthTicketDialog::openAuthorizePage()
{
    // This guard also protects the m_open and m_openFailed uses below, which are null without an
    // action.
    if (!m_onOpen || m_opening) co_return;
    m_opening = true;
    m_open->setEnabled(false);
    bool opened = false;
    try {
        // The copy lives in the coroutine frame, so the callable and its captures last through the
        // wait independently of the member.
        const OpenAction action = m_onOpen;
        opened = co_await whileAlive(this, action());
    } catch (const std::exception&) {
        opened = false;
    }
    m_opening = false;
    m_open->setEnabled(true);
    // A false result and an exception look the same to the user, and a later success hides the
    // label again.
    m_openFailed->setVisible(!opened);
}

QCoro::Task<std::optional<QString>> ExternalAuthTicketDialog::show(QWidget* context, OpenAction onOpenAuthorizePage)
{
    const OrvaneDialogOverlay::BodyBuilder builder = [context,
                                                      onOpenAuthorizePage](const OrvaneDialogOverlay::OnPop& pop) {
        auto* dialog = new ExternalAuthTicketDialog(onOpenAuthorizePage, context);
        // The context was the parent only for the constructor's lookups. The builder returns the
        // dialog unparented.
        dialog->setParent(nullptr);
        connect(dialog, &ExternalAuthTicketDialog::cancelled, dialog, [pop] { pop(QVariant()); });
        connect(dialog, &ExternalAuthTicketDialog::submitted, dialog,
                [pop](const QString& ticket) { pop(QVariant(ticket)); });
        return dialog;
    };
    const QVariant value = co_await OrvaneDialogOverlay::show(context, builder, true);
    const QString ticket = value.toString().trimmed();
    // Cancel pops an invalid QVariant, whose string is empty, so it ends here as no ticket.
    if (ticket.isEmpty()) co_return std::nullopt;
    co_return ticket;
}
