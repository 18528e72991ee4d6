/*
 * Asks for a member's new role and hands back the number to save. ask() puts the body into a
 * scaffold and waits; each edit of the field hides the error line and redraws the suggestions, and
 * Save, by click or by Return, runs roleToSave(), whose result travels through saved() into
 * AppSheet::closeWith and so to the waiting caller. m_value is what an empty field stands for: the
 * member's current role at first, then the last suggestion picked or typed number accepted.
 */
#include "features/forums/forum_member_role_sheet.h"

#include "base/app_localizations.h"
#include "ui/app_sheet.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/sheet_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The typed role, when the field holds a whole number the server takes.
std::optional<qint64> roleSheetTypedRole(const QString& text)
{
    // At most three digits get through, so toLongLong cannot overflow, and a sign or a decimal
    // point is refused. "50" gives 50 and "007" gives 7, while "100" passes the pattern and fails
    // the range check below.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    if (!digits.match(text).hasMatch()) return std::nullopt;
    const qint64 role = text.toLongLong();
    if (role > ForumMemberRoleSheet::kHighestRole) return std::nullopt;
    return role;
}

QLabel* roleSheetMutedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    label->setFont(small);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
    label->setPalette(palette);
    return label;
}

} // namespace

// m_value reads m_member, not the parameter that was just moved from, so m_member has to stay
// declared before m_value in the class.
ForumMemberRoleSheet::ForumMemberRoleSheet(ForumMember member, QWidget* parent)
    : QWidget(parent), m_member(std::move(member)), m_value(m_member.role)
{
    setObjectName(QStringLiteral("forumMemberRoleSheet"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(6);

    column->addWidget(new QLabel(l10n.forumMembersRole(), this));
    // The field starts empty and does not show the present role; saving without typing returns
    // that role unchanged.
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("forumMemberRoleField"));
    m_field->setPlaceholderText(l10n.forumMembersRole());
    m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    m_field->setClearButtonEnabled(true);
    column->addWidget(m_field);

    m_suggestions = new QWidget(this);
    m_suggestions->setObjectName(QStringLiteral("forumMemberRoleSuggestions"));
    m_suggestionRow = new QHBoxLayout(m_suggestions);
    m_suggestionRow->setContentsMargins(0, 0, 0, 0);
    m_suggestionRow->setSpacing(8);
    column->addWidget(m_suggestions);

    auto* hint = roleSheetMutedLabel(l10n.forumMembersRoleHint(), this);
    hint->setObjectName(QStringLiteral("forumMemberRoleHint"));
    column->addWidget(hint);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("forumMemberRoleError"));
    m_error->setTextFormat(Qt::PlainText);
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::error));
    m_error->setPalette(errorPalette);
    m_error->hide();
    column->addWidget(m_error);

    m_save = new KitButton(KitButton::Kind::filled, l10n.forumMembersSave(), false, this);
    m_save->setObjectName(QStringLiteral("forumMemberRoleSave"));
    m_save->setLeadingIcon(kitGlyphIcon(KitGlyph::save, KitRole::onPrimary));
    column->addSpacing(6);
    column->addWidget(m_save);

    connect(m_field, &QLineEdit::textChanged, this, [this] {
        m_error->hide();
        renderSuggestions();
    });
    connect(m_field, &QLineEdit::returnPressed, m_save, &QAbstractButton::click);
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        // With an unusable entry nothing is emitted, so the sheet stays open and shows the error.
        if (const std::optional<qint64> role = roleToSave()) Q_EMIT saved(*role);
    });
    renderSuggestions();
}

QList<qint64> ForumMemberRoleSheet::roleSuggestions(const QString& typed)
{
    // Text that is no whole number brings back both suggestions. Whole numbers match as
    // substrings: "5" leaves 50, "0" keeps both, "7" leaves none, and "+5" leaves none either
    // because the sign is compared too.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    const QList<qint64> all{50, 0};
    if (typed.isEmpty() || !integer.match(typed).hasMatch()) return all;
    QList<qint64> matching;
    for (const qint64 role : all) {
        if (QString::number(role).contains(typed)) matching << role;
    }
    return matching;
}

QList<KitButton*> ForumMemberRoleSheet::suggestionButtons() const
{
    return m_suggestions->findChildren<KitButton*>(QString(), Qt::FindDirectChildrenOnly);
}

void ForumMemberRoleSheet::renderSuggestions()
{
    // This can run inside the clicked signal of one of these buttons, by way of pickSuggestion()
    // and textChanged, so they are deleted later and not on the spot. Detaching them now keeps
    // suggestionButtons() from finding them until then.
    for (KitButton* button : suggestionButtons()) {
        button->hide();
        button->setParent(nullptr);
        button->deleteLater();
    }
    // Removes what is left in the row, such as the stretch of the last run; otherwise the
    // stretches would pile up.
    while (QLayoutItem* item = m_suggestionRow->takeAt(0))
        delete item;
    const QList<qint64> roles = roleSuggestions(m_field->text().trimmed());
    for (const qint64 role : roles) {
        auto* button = new KitButton(KitButton::Kind::tonal, QString::number(role), false, m_suggestions);
        button->setObjectName(QStringLiteral("forumMemberRoleSuggestion"));
        button->setProperty("role", role);
        connect(button, &QAbstractButton::clicked, this, [this, role] { pickSuggestion(role); });
        m_suggestionRow->addWidget(button);
        button->show();
    }
    m_suggestionRow->addStretch(1);
    m_suggestions->setVisible(!roles.isEmpty());
}

void ForumMemberRoleSheet::pickSuggestion(qint64 role)
{
    // The new text then triggers textChanged, which filters the suggestions by the picked number:
    // after 50 only 50 remains, after 0 both do, as "50" contains "0".
    m_value = role;
    m_field->setText(QString::number(role));
    m_field->setFocus(Qt::OtherFocusReason);
}

std::optional<qint64> ForumMemberRoleSheet::roleToSave()
{
    const QString typed = m_field->text().trimmed();
    // Clearing the field after a pick still saves the picked role. An unusable entry leaves
    // m_value as it was.
    if (typed.isEmpty()) return m_value;
    if (const std::optional<qint64> role = roleSheetTypedRole(typed)) {
        m_value = *role;
        return role;
    }
    m_error->setText(AppLocalizations::forContext(this).forumMembersRoleInvalid());
    m_error->show();
    return std::nullopt;
}

void ForumMemberRoleSheet::mousePressEvent(QMouseEvent* event)
{
    // A press that reaches the sheet itself, beside its controls, takes the focus out of the
    // field.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    QWidget::mousePressEvent(event);
}

QCoro::Task<std::optional<qint64>> ForumMemberRoleSheet::ask(QWidget* context, ForumMember member,
                                                             std::optional<UserProfile> profile)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(context);
    const QString name = profile ? profile->username : l10n.forumCardUidFallback(member.accountUid);
    const QString title = l10n.forumMembersEditRoleOf(name);
    // Member and title are captured as copies, so the builder does not depend on the caller's
    // objects.
    const AppSheet::Builder builder = [member, title] {
        auto* sheet = new SheetScaffold(title, 0.6);
        sheet->setObjectName(QStringLiteral("forumMemberRoleSheetFrame"));
        sheet->closeButton()->setFixedSize(36, 36);
        auto* body = new ForumMemberRoleSheet(member);
        QObject::connect(body, &ForumMemberRoleSheet::saved, sheet,
                         [sheet](qint64 role) { AppSheet::closeWith(sheet, QVariant::fromValue(role)); });
        sheet->setBody(body);
        return sheet;
    };
    const std::optional<qint64> role = co_await showAppSheet<qint64>(context, builder);
    co_return role;
}
