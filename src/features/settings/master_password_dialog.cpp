/*
 * Runs the master password form from typed text to a result. ask() puts the dialog into an overlay
 * and waits; Enter or the filled button leads through submit() to trySubmit(), and only a passed
 * check emits submitted, whose handler stores the result, empties the fields and closes the
 * overlay. m_mode decides which rows are shown, which checks run and which passwords the result
 * carries. It can switch between set and change during a submit, so it may differ from the mode
 * ask() was given.
 */
#include "features/settings/master_password_dialog.h"

#include "base/app_localizations.h"
#include "shell/lock_service.h"
#include "ui/form_field.h"
#include "ui/kit_button.h"
#include "ui/kit_style.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_dialog_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// A lower bound used by sizeHint(); the constructor sets the upper one from
// OrvaneAlertDialog::kMaxWidth.
constexpr int kPasswordDialogWidth = 400;

// A masked password field: one bullet per character, nothing remembered or predicted.
FormField* passwordField(const QString& caption, const QString& name, QWidget* parent)
{
    auto* field = new FormField(caption, QIcon(), FormField::Echo::hidden, parent);
    field->setObjectName(name);
    QLineEdit* line = field->lineEdit();
    line->setObjectName(name + QStringLiteral("Edit"));
    // 8226 is the decimal code point of the bullet, U+2022.
    line->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; padding: 0 6px; }"));
    // These hints are requests to input methods and on-screen keyboards; the masking itself comes
    // from the echo mode above.
    line->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                              Qt::ImhNoAutoUppercase);
    line->setContextMenuPolicy(Qt::NoContextMenu);
    return field;
}

void emptyField(FormField* field)
{
    // setText starts a fresh undo history, so nothing typed can be brought back.
    if (field) field->lineEdit()->setText(QString());
}

} // namespace

// l10n is kept by reference and read again whenever a title or an error is set, so it must outlive
// the dialog. All three fields are created whatever the mode is, because the mode can change while
// the dialog is open.
MasterPasswordDialog::MasterPasswordDialog(Mode mode, const AppLocalizations& l10n, QWidget* parent)
    : QFrame(parent), m_l10n(l10n), m_mode(mode)
{
    setObjectName(QStringLiteral("masterPasswordDialog"));
    setMaximumWidth(OrvaneAlertDialog::kMaxWidth);
    auto* layout = new QVBoxLayout(this);
    const int padding = OrvaneAlertDialog::kPadding;
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(16);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("orvaneDialogTitle"));
    m_title->setWordWrap(true);
    QFont large = m_title->font();
    large.setPointSizeF(large.pointSizeF() * 1.55);
    m_title->setFont(large);
    layout->addWidget(m_title);

    auto* fields = new QVBoxLayout();
    fields->setSpacing(12);
    m_current = passwordField(l10n.lockSetCurrentPassword(), QStringLiteral("currentPasswordField"), this);
    m_new = passwordField(l10n.lockScreenPasswordLabel(), QStringLiteral("newPasswordField"), this);
    m_confirm = passwordField(l10n.lockSetConfirmPassword(), QStringLiteral("confirmPasswordField"), this);
    // Enter in any of the rows submits the whole form, just as the button does.
    for (FormField* field : {m_current, m_new, m_confirm}) {
        fields->addWidget(field);
        connect(field->lineEdit(), &QLineEdit::returnPressed, this, &MasterPasswordDialog::submit);
    }
    layout->addLayout(fields);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("masterPasswordError"));
    // Plain text keeps QLabel from guessing whether a message is rich text.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette errorPalette = m_errorLabel->palette();
    errorPalette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::error));
    m_errorLabel->setPalette(errorPalette);
    // A hidden widget takes no room in the layout, so the dialog has no gap here until setError()
    // shows the label.
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    actions->addStretch(1);
    m_cancel = new KitButton(KitButton::Kind::text, l10n.convCancel(), false, this);
    m_cancel->setObjectName(QStringLiteral("masterPasswordCancel"));
    // The caption stays empty here because applyMode() gives the button the same text as the
    // title.
    m_submit = new KitButton(KitButton::Kind::filled, QString(), false, this);
    m_submit->setObjectName(QStringLiteral("masterPasswordSubmit"));
    actions->addWidget(m_cancel);
    actions->addWidget(m_submit);
    layout->addLayout(actions);
    connect(m_cancel, &QAbstractButton::clicked, this, &MasterPasswordDialog::cancelled);
    connect(m_submit, &QAbstractButton::clicked, this, &MasterPasswordDialog::submit);

    // Has to come last: it writes to the title, the fields and the submit button, which must all
    // exist by now.
    applyMode();
}

MasterPasswordDialog::~MasterPasswordDialog()
{
    // Covers the ways of closing that pass through neither button. Child widgets are deleted by
    // the base class destructor, after this body, so the fields still exist here.
    clearFields();
}

QString MasterPasswordDialog::titleFor(Mode mode, const AppLocalizations& l10n)
{
    // With no default label, a compiler can warn when a new mode lacks a case; the return below
    // serves values outside the enum.
    switch (mode) {
    case Mode::set:
        return l10n.lockSetSetPassword();
    case Mode::change:
        return l10n.lockSetChangePassword();
    case Mode::disable:
        return l10n.lockSetDisablePassword();
    }
    return {};
}

QLineEdit* MasterPasswordDialog::currentField() const
{
    return m_current->lineEdit();
}

QLineEdit* MasterPasswordDialog::newField() const
{
    return m_new->lineEdit();
}

QLineEdit* MasterPasswordDialog::confirmField() const
{
    return m_confirm->lineEdit();
}

// Set shows the new and confirm rows, disable only the current one, and change all three. A field
// that gets hidden is also emptied, so no text stays behind in a row the user can't see. New and
// confirm keep their text when set turns into change.
void MasterPasswordDialog::applyMode()
{
    const QString title = titleFor(m_mode, m_l10n);
    m_title->setText(title);
    m_submit->setText(title);
    m_current->setVisible(m_mode != Mode::set);
    m_new->setVisible(m_mode != Mode::disable);
    m_confirm->setVisible(m_mode != Mode::disable);
    refit();
    if (m_mode == Mode::set) emptyField(m_current);
    if (m_mode == Mode::disable) {
        emptyField(m_new);
        emptyField(m_confirm);
    }
}

// No value hides the row. The label's height is part of the dialog's, hence the refit after each
// change.
void MasterPasswordDialog::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    refit();
}

QSize MasterPasswordDialog::sizeHint() const
{
    const QSize base = QFrame::sizeHint();
    return {std::max(base.width(), kPasswordDialogWidth), base.height()};
}

void MasterPasswordDialog::refit()
{
    // The layer places its body once; a row shown or hidden later needs the room itself.
    if (!isVisible() || !parentWidget() || isWindow()) return;
    // Showing or hiding a row only schedules a new layout pass; without this call the heights
    // below could still be the old ones.
    layout()->activate();
    // The wrapping labels can make the height depend on the width, in which case the plain size
    // hint would not fit the text.
    const int wanted = hasHeightForWidth() ? heightForWidth(width()) : sizeHint().height();
    const int height = std::min(wanted, parentWidget()->height());
    const QRect shown = geometry();
    // Keeps the vertical centre. A dialog at y 200 with height 200 has its centre at 299; grown to
    // 260 it moves to 299 - 130 = 169. The top edge never goes above the parent's.
    setGeometry(shown.x(), std::max(0, shown.center().y() - height / 2), shown.width(), height);
}

std::optional<MasterPasswordDialog::Result> MasterPasswordDialog::trySubmit()
{
    if (m_mode != Mode::disable) {
        // The password may have been set or removed elsewhere since the dialog
        // opened: a set dialog must not replace a password it never asked for.
        const Mode now = LockService::instance().hasMasterPassword() ? Mode::change : Mode::set;
        // After set turns into change, the current field has just appeared empty, so this attempt
        // ends at the check below and the user is asked for the password. After change turns into
        // set, the attempt goes on with the new password alone.
        if (now != m_mode) {
            m_mode = now;
            applyMode();
        }
    }
    // Read only after the mode is settled, since applyMode() may just have emptied the current
    // field.
    const QString current = currentField()->text();
    const QString fresh = newField()->text();
    if (m_mode != Mode::set && current.isEmpty()) {
        setError(m_l10n.lockSetEnterPassword());
        currentField()->setFocus();
        return std::nullopt;
    }
    if (m_mode != Mode::disable) {
        // The size counts UTF-16 units and nothing is trimmed: "abc" is refused, "abcd" passes,
        // and spaces count too.
        if (fresh.size() < kMinimumLength) {
            setError(m_l10n.lockSetTooShort());
            return std::nullopt;
        }
        if (fresh != confirmField()->text()) {
            setError(m_l10n.lockSetMismatch());
            return std::nullopt;
        }
    }
    // Removes the message of an earlier failed attempt before the result is handed out.
    setError(std::nullopt);
    Result result;
    // Callers should go by this mode, not by the one they asked for, as it may have been switched
    // above.
    result.mode = m_mode;
    if (m_mode != Mode::set) result.currentPassword = current;
    if (m_mode != Mode::disable) result.newPassword = fresh;
    return result;
}

// When a check fails nothing is emitted, so the dialog stays open with its error and the typed
// text.
void MasterPasswordDialog::submit()
{
    if (const std::optional<Result> result = trySubmit()) Q_EMIT submitted(*result);
}

void MasterPasswordDialog::clearFields()
{
    emptyField(m_current);
    emptyField(m_new);
    emptyField(m_confirm);
}

void MasterPasswordDialog::paintEvent(QPaintEvent*)
{
    OrvaneAlertDialog::paintCard(this);
}

void MasterPasswordDialog::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Waits for the next turn of the event loop, when showing is done. Having this as the context
    // object drops the call if the dialog is destroyed first. The mode is read when the call runs.
    QTimer::singleShot(0, this, [this] {
        QLineEdit* first = m_mode == Mode::set ? newField() : currentField();
        if (first->isVisible()) first->setFocus(Qt::OtherFocusReason);
    });
}

QCoro::Task<std::optional<MasterPasswordDialog::Result>> MasterPasswordDialog::ask(QWidget* context, Mode mode)
{
    // The result travels beside the overlay's value, which only says "submitted".
    auto outcome = std::make_shared<std::optional<Result>>();
    // The builder and the dialog both refer to this object without copying it, so it has to stay
    // alive until the overlay is closed.
    const AppLocalizations* l10n = &AppLocalizations::forContext(context);
    const OrvaneDialogOverlay::BodyBuilder builder = [mode, l10n,
                                                      outcome](const OrvaneDialogOverlay::OnPop& onPop) -> QWidget* {
        auto* dialog = new MasterPasswordDialog(mode, *l10n);
        QPointer<MasterPasswordDialog> guarded(dialog);
        connect(dialog, &MasterPasswordDialog::submitted, dialog, [guarded, outcome, onPop](const Result& result) {
            *outcome = result;
            // The result owns its own strings, so emptying the fields leaves it intact. It is
            // stored and the fields are cleared before onPop, which ends the dialog's use.
            if (guarded) guarded->clearFields();
            onPop(true);
        });
        connect(dialog, &MasterPasswordDialog::cancelled, dialog, [guarded, onPop] {
            if (guarded) guarded->clearFields();
            // An invalid QVariant converts to false, which the check after the wait turns into "no
            // result".
            onPop(QVariant());
        });
        return dialog;
    };
    const QVariant value = co_await OrvaneDialogOverlay::show(context, builder, true);
    if (!value.toBool() || !outcome->has_value()) co_return std::nullopt;
    const std::optional<Result> result = *outcome;
    // The builder and the dialog's handlers share this object and may live on for a while, so the
    // passwords are taken out of it here.
    outcome->reset();
    co_return result;
}
