/*
 * Lays out one line of the account list in a single pass: the constructor places avatar, name and
 * details, an optional date, the role tag and the menu button from the account it is given. The
 * class has no setter, so changed data or another window width takes a new row. Colours put into
 * labels and style sheets are fixed while building, whereas the avatar looks its own up at each
 * paint. A press on the menu button leaves as a signal for the listener to act on.
 */
#include "features/admin/account_row.h"

#include "base/app_localizations.h"
#include "features/admin/account_roles.h"
#include "features/messages/media/optimized_image.h"
#include "ui/elided_label.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kAccountAvatarRadius = 22;

// The first user-perceived character of a name, in upper case.
QString accountInitial(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QString();
    // A QString counts UTF-16 units, so taking one unit could cut an emoji in half or drop a
    // combining accent. For "e" followed by U+0301 the boundary is 2 and both units are kept.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = finder.toNextBoundary();
    return trimmed.left(end > 0 ? end : 1).toUpper();
}

// scale multiplies the label's default point size: 0.85 turns 10 points into 8.5. The colour is
// looked up through parent and set once.
ElidedLabel* accountRowLine(const QString& text, QWidget* parent, KitRole role, double scale, bool bold)
{
    auto* label = new ElidedLabel(parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    label->setColor(KitStyle::color(parent, role));
    label->setText(text);
    return label;
}

// A round avatar: the account's picture once it loads, its initial on the
// primary-container colour until then and when there is none.
class AccountAvatar : public QWidget
{
public:
    AccountAvatar(const QString& name, const std::optional<QString>& url, QWidget* parent)
        : QWidget(parent), m_initial(accountInitial(name))
    {
        const int size = 2 * kAccountAvatarRadius;
        setFixedSize(size, size);
        if (!url) return;
        OptimizedImage::Options options;
        options.fit = OptimizedImage::Fit::Cover;
        options.width = size;
        options.height = size;
        // A corner radius of 22 on a side of 44 pixels rounds the square picture into a circle
        // that matches the painted one.
        options.cornerRadius = kAccountAvatarRadius;
        // A picture that cannot be loaded leaves the initial in view.
        options.errorBuilder = [](QWidget* parent, const QString&) { return new QWidget(parent); };
        // The picture is a child covering the whole circle. Children are drawn on top of what
        // paintEvent() paints, so it hides the initial once it has something to show.
        auto* image = new OptimizedImage(OptimizedImageSource::network(QUrl(*url)), options, this);
        image->setObjectName(QStringLiteral("accountAvatarImage"));
        image->setGeometry(0, 0, size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KitStyle::color(this, KitRole::primaryContainer));
        painter.drawEllipse(rect());
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(18);
        painter.setFont(font);
        painter.setPen(KitStyle::color(this, KitRole::onPrimaryContainer));
        painter.drawText(rect(), Qt::AlignCenter, m_initial);
    }

private:
    QString m_initial;
};

} // namespace

AccountRow::AccountRow(const UserProfile& account, bool wide, const QString& createdText, const QWidget* themed,
                       QWidget* parent)
    : QFrame(parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(themed);
    // The selector below uses this name to keep the background on this frame. QLabel derives from
    // QFrame, so a plain QFrame rule would also reach the labels inside.
    setObjectName(QStringLiteral("accountRow_") + account.uid);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QFrame#accountRow_%1 { background: %2; border-radius: 8px; }")
                      .arg(account.uid, KitStyle::color(themed, KitRole::surfaceContainerLow).name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(12);

    auto* avatar = new AccountAvatar(account.username, account.avatar(), this);
    avatar->setObjectName(QStringLiteral("accountRowAvatar"));
    row->addWidget(avatar, 0, Qt::AlignVCenter);

    auto* identity = new QVBoxLayout();
    identity->setSpacing(2);
    ElidedLabel* name = accountRowLine(account.username, this, KitRole::onSurface, 1.0, true);
    name->setObjectName(QStringLiteral("accountRowName"));
    identity->addWidget(name);
    QString second = QStringLiteral("UID ") + account.uid;
    if (!account.email.isEmpty()) second += QStringLiteral("  · ") + account.email;
    ElidedLabel* details = accountRowLine(second, this, KitRole::onSurfaceVariant, 0.85, false);
    details->setObjectName(QStringLiteral("accountRowDetails"));
    identity->addWidget(details);
    // Stretch 3 against the date's 1: of 400 pixels left beside the fixed parts, the name column
    // gets about 300 and the date about 100. On a narrow window it takes them all.
    row->addLayout(identity, 3);

    if (wide) {
        ElidedLabel* created = accountRowLine(createdText, this, KitRole::onSurfaceVariant, 0.85, false);
        created->setObjectName(QStringLiteral("accountRowCreated"));
        row->addWidget(created, 1);
    }

    const QString role = account.normalizedStat();
    const QColor roleColor = KitStyle::color(themed, AccountRoles::colorRole(role));
    auto* roleLabel = new QLabel(AccountRoles::displayName(l10n, role), this);
    roleLabel->setTextFormat(Qt::PlainText);
    QFont roleFont = roleLabel->font();
    roleFont.setPointSizeF(roleFont.pointSizeF() * 0.85);
    roleFont.setBold(true);
    roleLabel->setFont(roleFont);
    roleLabel->setObjectName(QStringLiteral("accountRowRole"));
    roleLabel->setAttribute(Qt::WA_StyledBackground);
    // The tag's background is the text colour at 12 percent opacity. It has to be written as
    // HexArgb, because the default name() drops the alpha and would give a solid background in
    // which the text disappears.
    roleLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 6px; "
                                            "padding: 2px 8px; }")
                                 .arg(roleColor.name(), KitStyle::withAlpha(roleColor, 0.12).name(QColor::HexArgb)));
    row->addWidget(roleLabel, 0, Qt::AlignVCenter);

    m_more = new QToolButton(this);
    m_more->setObjectName(QStringLiteral("accountRowMore"));
    m_more->setAutoRaise(true);
    m_more->setIcon(kitGlyphIcon(KitGlyph::moreVert, KitRole::onSurfaceVariant));
    m_more->setToolTip(l10n.serverFilesMore());
    m_more->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_more, 0, Qt::AlignVCenter);
    connect(m_more, &QToolButton::clicked, this, [this] { Q_EMIT menuRequested(m_more); });
}
