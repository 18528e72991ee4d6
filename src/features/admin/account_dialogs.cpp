/*
 * Puts up the forms for creating and editing an account and hands the entered values back to a
 * coroutine. A shared base lays out heading, scrolling form and buttons; the derived constructors
 * then append their fields, so the order of those calls is the order on screen. Confirm runs the
 * virtual validate() and emits finished(true) when it passes, while Cancel emits finished(false)
 * without a check. showAccountDialog turns that signal into an optional, reading data() before the
 * overlay is told to close. Prefill and result share one struct, so a caller can feed a refused
 * entry straight back in.
 */
#include "features/admin/account_dialogs.h"

#include "base/app_localizations.h"
#include "features/admin/account_roles.h"
#include "ui/form_field.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialog_overlay.h"
#include "ui/symbol_icons.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int kAccountDialogWidth = 520;
constexpr int kAccountFieldIcon = 20;

// The default role is the muted colour used beside form fields; the heading and the confirm button
// pass their own.
QIcon accountFormSymbol(const char* name, KitRole role = KitRole::onSurfaceVariant)
{
    return Symbols::icon(Symbols::Symbol{name}, role);
}

// The show/hide button of a password field carries the field's label as its tooltip.
void labelRevealButton(FormField* field, const QString& label)
{
    // A field may have no reveal button and a button no default action, so both are tested. The
    // action gets the text as well because a QToolButton copies the tooltip of its default action
    // whenever that action changes, which would undo a text set on the button alone.
    if (QToolButton* reveal = field->revealButton()) {
        if (QAction* action = reveal->defaultAction()) action->setToolTip(label);
        reveal->setToolTip(label);
    }
}

// The colour is looked up through the parent, so the parent must not be left out. Plain text
// format keeps angle brackets in a translation from being read as markup.
QLabel* accountCaption(const QString& text, QWidget* parent)
{
    auto* caption = new QLabel(text, parent);
    caption->setTextFormat(Qt::PlainText);
    QPalette palette = caption->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
    caption->setPalette(palette);
    return caption;
}

} // namespace

// Builds everything except the fields, whose pointers are still null when this returns. A derived
// constructor has to call addUsername() and addOptionalFields(), since validate() and data() use
// those fields without testing them.
AccountFormDialog::AccountFormDialog(const QString& title, const QString& iconName, const QString& explanation,
                                     const QString& confirmLabel, const QString& confirmIconName, QWidget* parent)
    : QFrame(parent)
{
    // The width stays between 320 and 520 pixels; the height is limited in refit(), where the
    // parent's size is known.
    setMaximumWidth(kAccountDialogWidth);
    setMinimumWidth(320);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);

    auto* heading = new QHBoxLayout();
    heading->setSpacing(12);
    auto* icon = new QLabel(this);
    // The bytes are kept in a local so that the character pointer taken from them stays valid
    // while the icon is made.
    const QByteArray iconLatin = iconName.toLatin1();
    icon->setPixmap(accountFormSymbol(iconLatin.constData(), KitRole::primary).pixmap(28, 28));
    heading->addWidget(icon, 0, Qt::AlignTop);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("accountDialogTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    QFont large = titleLabel->font();
    // Scales with the inherited font instead of fixing a size: a 10 point font gives a 14.5 point
    // title.
    large.setPointSizeF(large.pointSizeF() * 1.45);
    titleLabel->setFont(large);
    heading->addWidget(titleLabel, 1);
    layout->addLayout(heading);

    // The column has no parent yet; setWidget() below gives it to the scroll area, which then owns
    // it and the fields in it.
    auto* column = new QWidget();
    m_form = new QVBoxLayout(column);
    m_form->setContentsMargins(0, 0, 4, 0);
    m_form->setSpacing(12);
    // Created under the dialog for its colour, then moved under the column when it is added to the
    // form. Being added here, it stands above whatever the derived constructors append.
    m_explanation = accountCaption(explanation, this);
    m_explanation->setObjectName(QStringLiteral("accountDialogExplanation"));
    m_explanation->setWordWrap(true);
    m_form->addWidget(m_explanation);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the width of the viewport, so long text wraps and, with the horizontal
    // bar switched off, the form scrolls vertically only.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(column);
    m_scroll->viewport()->setAutoFillBackground(false);
    // This has to come after setWidget(), which switches the background filling of its widget on.
    // With either background filled, a plain rectangle would cover the surface drawn in
    // paintEvent().
    column->setAutoFillBackground(false);
    // The stretch gives spare or missing height to the scroll area, so heading and buttons stay in
    // view while a long form scrolls.
    layout->addWidget(m_scroll, 1);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    actions->addStretch(1);
    m_cancel = new KitButton(KitButton::Kind::text, l10n.kitDialogCancel(), false, this);
    m_cancel->setObjectName(QStringLiteral("accountDialogCancel"));
    m_confirm = new KitButton(KitButton::Kind::filled, confirmLabel, false, this);
    m_confirm->setObjectName(QStringLiteral("accountDialogConfirm"));
    const QByteArray confirmLatin = confirmIconName.toLatin1();
    m_confirm->setLeadingIcon(accountFormSymbol(confirmLatin.constData(), KitRole::onPrimary));
    actions->addWidget(m_cancel);
    actions->addWidget(m_confirm);
    layout->addLayout(actions);

    connect(m_cancel, &QAbstractButton::clicked, this, [this] { Q_EMIT finished(false); });
    // validate() is resolved at the click, so the check of the derived dialog runs. When it fails
    // no signal goes out and the dialog stays open with its errors.
    connect(m_confirm, &QAbstractButton::clicked, this, [this] {
        if (validate()) Q_EMIT finished(true);
    });
}

void AccountFormDialog::addUsername(const QString& text)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_username = new FormField(l10n.accountManageUsername(), kitGlyphIcon(KitGlyph::person, KitRole::onSurfaceVariant),
                               FormField::Echo::normal, this);
    m_username->setObjectName(QStringLiteral("accountDialogUsername"));
    m_username->setText(text);
    addToForm(m_username);
}

void AccountFormDialog::addOptionalFields(const QString& email, const QString& sign, const QString& introduction)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // These fields are optional because validate() never looks at them; empty text passes through
    // to data().
    m_email = new FormField(l10n.accountManageEmailField(), kitGlyphIcon(KitGlyph::mail, KitRole::onSurfaceVariant),
                            FormField::Echo::normal, this);
    m_email->setObjectName(QStringLiteral("accountDialogEmail"));
    // This guides input methods such as on-screen keyboards and does not check what was typed.
    m_email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_email->setText(email);
    addToForm(m_email);
    m_sign =
        new FormField(l10n.accountManageSignField(), accountFormSymbol("short_text"), FormField::Echo::normal, this);
    m_sign->setObjectName(QStringLiteral("accountDialogSign"));
    m_sign->setText(sign);
    addToForm(m_sign);

    auto* block = new QWidget(this);
    auto* blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(4);
    blockLayout->addWidget(accountCaption(l10n.accountManageIntroductionField(), block));
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* icon = new QLabel(block);
    icon->setPixmap(accountFormSymbol("notes").pixmap(kAccountFieldIcon, kAccountFieldIcon));
    row->addWidget(icon, 0, Qt::AlignTop);
    m_introduction = new QPlainTextEdit(block);
    m_introduction->setObjectName(QStringLiteral("accountDialogIntroduction"));
    // Tab leaves the editor instead of inserting a tab character, so the keyboard can reach the
    // buttons below.
    m_introduction->setTabChangesFocus(true);
    m_introduction->setPlainText(introduction);
    // Room for three lines plus 16 pixels: a line spacing of 18 gives a height of 70. Longer text
    // scrolls inside the editor.
    m_introduction->setFixedHeight(QFontMetrics(m_introduction->font()).lineSpacing() * 3 + 16);
    row->addWidget(m_introduction, 1);
    blockLayout->addLayout(row);
    addToForm(block);
}

// Appends at the end and moves the widget under the scrolled column, whatever parent it was
// created with.
void AccountFormDialog::addToForm(QWidget* widget)
{
    m_form->addWidget(widget);
}

bool AccountFormDialog::validate()
{
    // Trimmed as in data(), so a name of blanks counts as missing and cannot pass here only to
    // become empty later.
    const bool valid = !m_username->text().trimmed().isEmpty();
    // An empty error text takes away the mark left by an earlier attempt.
    m_username->setError(valid ? QString() : AppLocalizations::forContext(this).accountManageRequired());
    refit();
    return valid;
}

// Call this after the fields exist, with the list in screen order: each entry is used at once and
// m_introduction is read here. Four fields make three links between neighbours plus one from the
// last field to the introduction.
void AccountFormDialog::chainFocus(const QList<FormField*>& fields)
{
    for (qsizetype i = 0; i + 1 < fields.size(); ++i) {
        QPointer<FormField> next(fields.at(i + 1));
        connect(fields.at(i)->lineEdit(), &QLineEdit::returnPressed, this, [next] {
            if (next) next->lineEdit()->setFocus(Qt::TabFocusReason);
        });
    }
    if (!fields.isEmpty()) {
        QPointer<QPlainTextEdit> introduction(m_introduction);
        connect(fields.constLast()->lineEdit(), &QLineEdit::returnPressed, this, [introduction] {
            if (introduction) introduction->setFocus(Qt::TabFocusReason);
        });
    }
}

// Grows or shrinks the visible dialog around its centre after the form has changed.
void AccountFormDialog::refit()
{
    // An error line changes the height; the dialog keeps its centre.
    if (!isVisible()) return;
    // The layout is recalculated now, since the size hints read below could otherwise still
    // describe the form before the change.
    layout()->activate();
    const QPoint centre = geometry().center();
    int height = std::max(sizeHint().height(), minimumSizeHint().height());
    // Leaves 48 pixels of the parent free in total: in a parent 700 pixels high the dialog stops
    // at 652 and the form scrolls.
    if (parentWidget()) height = std::min(height, parentWidget()->height() - 48);
    // A parent lower than 48 pixels makes the limit negative, so such a result is dropped along
    // with an unchanged height.
    if (height == this->height() || height <= 0) return;
    QRect frame(0, 0, width(), height);
    frame.moveCenter(centre);
    setGeometry(frame);
}

void AccountFormDialog::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Focus is set in the next turn of the event loop, once showing is finished. With the dialog
    // as context the timer call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (m_username && m_username->lineEdit()->isVisible()) m_username->lineEdit()->setFocus(Qt::OtherFocusReason);
    });
}

// Fills a rounded surface and leaves the corners outside it unpainted. QFrame's own painting is
// not called, so no frame is drawn.
void AccountFormDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 28, 28);
    painter.fillPath(shape, KitStyle::color(this, KitRole::surfaceContainerHigh));
}

// The base texts are looked up through parent because this object does not exist yet while the
// base arguments are evaluated.
AccountCreateDialog::AccountCreateDialog(const QStringList& roles, const AccountCreateData& prefill, QWidget* parent)
    : AccountFormDialog(AppLocalizations::forContext(parent).accountManageCreate(), QStringLiteral("person_add"),
                        AppLocalizations::forContext(parent).accountManageCreateExplanation(),
                        AppLocalizations::forContext(parent).accountManageCreate(), QStringLiteral("person_add"),
                        parent),
      m_roles(roles)
{
    setObjectName(QStringLiteral("accountCreateDialog"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    addUsername(prefill.username);

    m_password = new FormField(l10n.accountManagePassword(), kitGlyphIcon(KitGlyph::lock, KitRole::onSurfaceVariant),
                               FormField::Echo::revealable, this);
    m_password->setObjectName(QStringLiteral("accountDialogPassword"));
    m_password->setText(prefill.password);
    labelRevealButton(m_password, l10n.accountManagePassword());
    addToForm(m_password);
    m_confirmPassword =
        new FormField(l10n.accountManageConfirmPassword(), kitGlyphIcon(KitGlyph::lockReset, KitRole::onSurfaceVariant),
                      FormField::Echo::hidden, this);
    m_confirmPassword->setObjectName(QStringLiteral("accountDialogConfirmPassword"));
    // Both fields start from the same password, so a dialog opened again after a refusal already
    // matches.
    m_confirmPassword->setText(prefill.password);
    addToForm(m_confirmPassword);
    // One switch shows or hides both password fields.
    // (Connected after the field's own toggle, so the new state is read.)
    QToolButton* reveal = m_password->revealButton();
    if (QAction* toggle = reveal ? reveal->defaultAction() : nullptr) {
        QPointer<FormField> confirm(m_confirmPassword);
        QPointer<FormField> password(m_password);
        // The state is copied from the first field rather than flipped here, so the two fields
        // cannot drift apart.
        connect(toggle, &QAction::triggered, this, [confirm, password] {
            if (confirm && password) confirm->setObscured(password->isObscured());
        });
    }

    auto* roleBlock = new QWidget(this);
    auto* roleLayout = new QVBoxLayout(roleBlock);
    roleLayout->setContentsMargins(0, 0, 0, 0);
    roleLayout->setSpacing(4);
    roleLayout->addWidget(accountCaption(l10n.accountManageRoleField(), roleBlock));
    auto* roleRow = new QHBoxLayout();
    roleRow->setSpacing(8);
    auto* roleIcon = new QLabel(roleBlock);
    roleIcon->setPixmap(
        kitGlyphIcon(KitGlyph::adminPanel, KitRole::onSurfaceVariant).pixmap(kAccountFieldIcon, kAccountFieldIcon));
    roleRow->addWidget(roleIcon);
    m_role = new QComboBox(roleBlock);
    m_role->setObjectName(QStringLiteral("accountDialogRole"));
    // Each entry shows the translated name but carries the raw role, which is what data() reads,
    // so the result does not depend on the language.
    for (const QString& role : std::as_const(m_roles))
        m_role->addItem(AccountRoles::displayName(l10n, role), role);
    const int start = m_role->findData(prefill.role);
    // findData() gives -1 for an unknown role. The choice then falls to "user", and if that is
    // missing too, to entry 0. An empty list leaves nothing selected, which data() handles.
    m_role->setCurrentIndex(start >= 0 ? start : std::max(0, m_role->findData(QStringLiteral("user"))));
    roleRow->addWidget(m_role, 1);
    roleLayout->addLayout(roleRow);
    addToForm(roleBlock);

    addOptionalFields(prefill.email, prefill.sign, prefill.introduction);
    // Enter skips the role box, which is no FormField, and goes from the confirmation to the
    // e-mail field.
    chainFocus({usernameField(), m_password, m_confirmPassword, emailField(), signField()});
}

bool AccountCreateDialog::validate()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // The result is stored instead of returned at once, so the checks below still run and several
    // errors can show together.
    bool valid = AccountFormDialog::validate();
    // Not trimmed, so a password made of spaces counts as present. When both fields are empty they
    // are equal, and only the "required" error appears.
    const bool hasPassword = !m_password->text().isEmpty();
    m_password->setError(hasPassword ? QString() : l10n.accountManageRequired());
    // Compared exactly as typed: a trailing space makes another password.
    const bool same = m_confirmPassword->text() == m_password->text();
    m_confirmPassword->setError(same ? QString() : l10n.accountManagePasswordsDiffer());
    valid = valid && hasPassword && same;
    return valid;
}

AccountCreateData AccountCreateDialog::data() const
{
    AccountCreateData data;
    data.username = usernameField()->text().trimmed();
    data.password = m_password->text();
    data.role = m_role->currentData().toString();
    // Reached when the box has no current entry, as with an empty list of roles.
    if (data.role.isEmpty()) data.role = QStringLiteral("user");
    data.email = emailField()->text().trimmed();
    data.sign = signField()->text().trimmed();
    data.introduction = introductionField()->toPlainText().trimmed();
    return data;
}

// There is no confirmation and no role here, and validate() is inherited, so the user name is the
// one thing required; an empty password is accepted.
AccountEditDialog::AccountEditDialog(const AccountEditData& prefill, QWidget* parent)
    : AccountFormDialog(AppLocalizations::forContext(parent).accountManageEditAccount(), QStringLiteral("edit"),
                        AppLocalizations::forContext(parent).accountManageEditExplanation(),
                        AppLocalizations::forContext(parent).accountManageSave(), QStringLiteral("save"), parent)
{
    setObjectName(QStringLiteral("accountEditDialog"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    addUsername(prefill.username);
    m_password = new FormField(l10n.accountManageNewPassword(), kitGlyphIcon(KitGlyph::lock, KitRole::onSurfaceVariant),
                               FormField::Echo::revealable, this);
    m_password->setObjectName(QStringLiteral("accountDialogPassword"));
    m_password->setText(prefill.password);
    labelRevealButton(m_password, l10n.accountManageNewPassword());
    addToForm(m_password);
    addOptionalFields(prefill.email, prefill.sign, prefill.introduction);
    chainFocus({usernameField(), m_password, emailField(), signField()});
}

AccountEditData AccountEditDialog::data() const
{
    AccountEditData data;
    data.username = usernameField()->text().trimmed();
    // Handed on exactly as typed, because empty has a meaning of its own here: keep the old
    // password.
    data.password = m_password->text();
    data.email = emailField()->text().trimmed();
    data.sign = signField()->text().trimmed();
    data.introduction = introductionField()->toPlainText().trimmed();
    return data;
}

namespace {

// Shows a dialog built by make and hands back its data when it was confirmed.
template <typename Dialog, typename Data, typename Make>
QCoro::Task<std::optional<Data>> showAccountDialog(QWidget* context, Make make)
{
    if (!context) co_return std::nullopt;
    // Shared by this coroutine and the signal handler, so the handler can still write to it
    // whichever of the two goes away first.
    auto result = std::make_shared<std::optional<Data>>();
    const OrvaneDialogOverlay::BodyBuilder builder = [make, result](const OrvaneDialogOverlay::OnPop& onPop) {
        Dialog* dialog = make();
        QObject::connect(dialog, &AccountFormDialog::finished, dialog, [dialog, result, onPop](bool accepted) {
            // The data is copied out before onPop() starts the closing, while the dialog and its
            // fields still exist.
            if (accepted) *result = dialog->data();
            onPop(accepted);
        });
        return static_cast<QWidget*>(dialog);
    };
    QPointer<QWidget> guard(context);
    const QVariant value = co_await OrvaneDialogOverlay::show(guard, builder, true);
    // An invalid value is treated like Cancel; only a valid true lets the entered data through.
    if (!value.isValid() || !value.toBool()) co_return std::nullopt;
    const std::optional<Data> entered = *result;
    co_return entered;
}

} // namespace

QCoro::Task<std::optional<AccountCreateData>> showAccountCreateDialog(QWidget* context, QStringList roles,
                                                                      AccountCreateData prefill)
{
    // The lambda holds its own copies of roles and prefill, and the dialog is made without a
    // parent; context goes separately to the overlay.
    const auto make = [roles, prefill] { return new AccountCreateDialog(roles, prefill); };
    QCoro::Task<std::optional<AccountCreateData>> shown =
        showAccountDialog<AccountCreateDialog, AccountCreateData>(context, make);
    const std::optional<AccountCreateData> entered = co_await std::move(shown);
    co_return entered;
}

QCoro::Task<std::optional<AccountEditData>> showAccountEditDialog(QWidget* context, AccountEditData prefill)
{
    const auto make = [prefill] { return new AccountEditDialog(prefill); };
    QCoro::Task<std::optional<AccountEditData>> shown =
        showAccountDialog<AccountEditDialog, AccountEditData>(context, make);
    const std::optional<AccountEditData> entered = co_await std::move(shown);
    co_return entered;
}
