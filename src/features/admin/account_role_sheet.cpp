/*
 * Turns a list of role strings into a column of flat buttons and hands the user's choice back
 * through a coroutine. Control runs from a row's click to the picked signal, from there to closing
 * the surrounding sheet with the role as its result, and so to the awaiting ask(). Nothing here
 * changes an account; the caller acts on the role returned.
 */
#include "features/admin/account_role_sheet.h"

#include "base/app_localizations.h"
#include "features/admin/account_roles.h"
#include "ui/app_sheet.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/sheet_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kRoleRowIcon = 24;

// Plain text format keeps markup in a translated string from being rendered. The label ignores the
// mouse so that a press on the text reaches the button beneath it.
QLabel* roleSheetLabel(const QString& text, QWidget* parent, KitRole role, double scale)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, role));
    label->setPalette(palette);
    return label;
}

} // namespace

AccountRoleSheet::AccountRoleSheet(const QStringList& roles, const QString& currentRole, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("accountRoleSheet"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 16);
    layout->setSpacing(2);
    for (const QString& role : roles) {
        // When currentRole is not among the roles, no row is marked and every row can be picked:
        // roles "user" and "banned" with current "admin" give two open choices.
        const bool current = role == currentRole;
        auto* row = new QPushButton(this);
        row->setObjectName(QStringLiteral("accountRoleRow_") + role);
        row->setProperty("role", role);
        row->setProperty("current", current);
        row->setFlat(true);
        row->setCursor(current ? Qt::ArrowCursor : Qt::PointingHandCursor);
        // The current row is taller because it carries a second line of text.
        row->setMinimumHeight(current ? 64 : 52);
        // The colour must be written as #AARRGGBB, since the default name() drops the alpha and
        // the 6 % hover tint would become solid.
        row->setStyleSheet(
            QStringLiteral("QPushButton { border: none; border-radius: 12px; text-align: left; }"
                           "QPushButton:hover { background: %1; }")
                .arg(KitStyle::withAlpha(KitStyle::color(this, KitRole::onSurface), 0.06).name(QColor::HexArgb)));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(16, 8, 16, 8);
        rowLayout->setSpacing(16);
        auto* icon = new QLabel(row);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        icon->setObjectName(QStringLiteral("accountRoleMark"));
        const QIcon mark = current ? kitGlyphIcon(KitGlyph::checkCircle, KitRole::primary)
                                   : kitGlyphIcon(KitGlyph::radioUnchecked, KitRole::onSurfaceVariant);
        icon->setPixmap(mark.pixmap(kRoleRowIcon, kRoleRowIcon));
        rowLayout->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        QLabel* name = roleSheetLabel(AccountRoles::displayName(l10n, role), row, KitRole::onSurface, 1.05);
        name->setObjectName(QStringLiteral("accountRoleName"));
        texts->addWidget(name);
        if (current) {
            QLabel* subtitle = roleSheetLabel(l10n.accountManageCurrentRole(), row, KitRole::onSurfaceVariant, 0.9);
            subtitle->setObjectName(QStringLiteral("accountRoleCurrent"));
            texts->addWidget(subtitle);
        }
        rowLayout->addLayout(texts, 1);
        if (!current) {
            // The lambda copies the role, because the reference belongs to the caller's list,
            // which may be gone by the time of a click. The current row gets no connection, so
            // clicking it leaves the sheet open.
            connect(row, &QPushButton::clicked, this, [this, role] { Q_EMIT picked(role); });
        }
        m_rows.append(row);
        layout->addWidget(row);
    }
    layout->addStretch(1);
}

// Compares the "role" property set at construction, exactly and with case; a role listed twice
// yields its first row.
QPushButton* AccountRoleSheet::rowFor(const QString& role) const
{
    for (QPushButton* row : m_rows) {
        if (row->property("role").toString() == role) return row;
    }
    return nullptr;
}

// The strings are taken by value so that the coroutine frame owns them while it is suspended; the
// builder copies them again for its own use.
QCoro::Task<std::optional<QString>> AccountRoleSheet::ask(QWidget* context, QString username, QStringList roles,
                                                          QString currentRole)
{
    const QString title = AppLocalizations::forContext(context).accountManageRoleSheetTitle(username);
    const AppSheet::Builder builder = [title, roles, currentRole] {
        auto* sheet = new SheetScaffold(title, 0.8);
        sheet->setObjectName(QStringLiteral("accountRoleSheetFrame"));
        auto* body = new AccountRoleSheet(roles, currentRole);
        // The variant must hold a QString, the type showAppSheet is asked for below. With the
        // sheet as context object, the connection ends when the sheet is destroyed.
        QObject::connect(body, &AccountRoleSheet::picked, sheet,
                         [sheet](const QString& role) { AppSheet::closeWith(sheet, QVariant(role)); });
        sheet->setBody(body);
        return sheet;
    };
    const std::optional<QString> role = co_await showAppSheet<QString>(context, builder);
    co_return role;
}
