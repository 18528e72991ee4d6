/*
 * Asks for one uid on a card and hands it back to a waiting coroutine. ask builds the dialog
 * inside an overlay and suspends; the Enter key and the confirm button both lead to submit, which
 * emits accepted once parseUid takes the text. accepted and cancelled each close the overlay with
 * a QVariant, and ask turns that into an optional.
 */
#include "features/forums/forum_member_invite_dialog.h"

#include "base/app_localizations.h"
#include "ui/form_field.h"
#include "ui/kit_button.h"
#include "ui/kit_style.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_dialog_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

ForumMemberInviteDialog::ForumMemberInviteDialog(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("forumMemberInviteDialog"));
    setMaximumWidth(OrvaneDialogOverlay::kMaxBodyWidth);
    setMinimumWidth(340);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* layout = new QVBoxLayout(this);
    const int padding = OrvaneAlertDialog::kPadding;
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(12);

    auto* title = new QLabel(l10n.forumMembersInvite(), this);
    title->setObjectName(QStringLiteral("forumMemberInviteTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont large = title->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    title->setFont(large);
    layout->addWidget(title);

    m_uid = new FormField(l10n.forumMembersUidLabel(), QIcon(), FormField::Echo::normal, this);
    m_uid->setObjectName(QStringLiteral("forumMemberInviteUid"));
    m_uid->lineEdit()->setPlaceholderText(l10n.forumMembersUidHint());
    // This is a hint for on-screen keyboards and does not restrict typing, so submit still has to
    // check the text.
    m_uid->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    layout->addWidget(m_uid);
    connect(m_uid->lineEdit(), &QLineEdit::returnPressed, this, &ForumMemberInviteDialog::submit);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    actions->addStretch(1);
    m_cancel = new KitButton(KitButton::Kind::text, l10n.forumMembersCancel(), false, this);
    m_cancel->setObjectName(QStringLiteral("forumMemberInviteCancel"));
    m_invite = new KitButton(KitButton::Kind::filled, l10n.forumMembersInvite(), false, this);
    m_invite->setObjectName(QStringLiteral("forumMemberInviteConfirm"));
    connect(m_cancel, &QAbstractButton::clicked, this, &ForumMemberInviteDialog::cancelled);
    connect(m_invite, &QAbstractButton::clicked, this, &ForumMemberInviteDialog::submit);
    actions->addWidget(m_cancel);
    actions->addWidget(m_invite);
    layout->addLayout(actions);
}

std::optional<qint64> ForumMemberInviteDialog::parseUid(const QString& text)
{
    // At most 18 digits, so the largest value, 999999999999999999, fits a qint64 and the
    // conversion cannot overflow. " 42 " gives 42 and "007" gives 7, while an empty text, "-5" and
    // "4 2" give none.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,18}$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch()) return std::nullopt;
    return trimmed.toLongLong();
}

void ForumMemberInviteDialog::submit()
{
    const std::optional<qint64> uid = parseUid(m_uid->text());
    if (!uid) {
        // Nothing is emitted for a bad uid, so the overlay stays open and the cursor returns to
        // the field.
        m_uid->setError(AppLocalizations::forContext(this).forumMembersUidInvalid());
        m_uid->lineEdit()->setFocus(Qt::OtherFocusReason);
        return;
    }
    Q_EMIT accepted(*uid);
}

void ForumMemberInviteDialog::paintEvent(QPaintEvent*)
{
    OrvaneAlertDialog::paintCard(this);
}

void ForumMemberInviteDialog::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Focus waits for the next turn of the event loop, when the show event has been handled. The
    // timer is tied to the dialog and does not fire once it is gone.
    QTimer::singleShot(0, this, [this] {
        if (m_uid->lineEdit()->isVisible()) m_uid->lineEdit()->setFocus(Qt::OtherFocusReason);
    });
}

QCoro::Task<std::optional<qint64>> ForumMemberInviteDialog::ask(QWidget* context)
{
    const OrvaneDialogOverlay::BodyBuilder builder = [](const OrvaneDialogOverlay::OnPop& onPop) -> QWidget* {
        auto* dialog = new ForumMemberInviteDialog();
        // onPop is copied into the handler, because the reference need not outlive the builder
        // call while the click comes much later.
        connect(dialog, &ForumMemberInviteDialog::accepted, dialog,
                [onPop](qint64 uid) { onPop(QVariant::fromValue(uid)); });
        connect(dialog, &ForumMemberInviteDialog::cancelled, dialog, [onPop] { onPop(QVariant()); });
        return dialog;
    };
    const QVariant value = co_await OrvaneDialogOverlay::show(context, builder, true);
    // Cancelling sends an invalid QVariant rather than a number, since 0 is a uid that parseUid
    // accepts.
    if (!value.isValid()) co_return std::nullopt;
    co_return value.value<qint64>();
}
