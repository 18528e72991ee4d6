#include "features/people/group_settings_section.h"

#include "base/app_localizations.h"
#include "features/people/group_member_roles.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/kit_switch.h"
#include "ui/setting_nav_tile.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

QLabel* groupSectionHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::primary));
    label->setPalette(palette);
    label->setContentsMargins(4, 12, 4, 4);
    return label;
}

QFrame* groupSectionDivider(QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, KitStyle::color(parent, KitRole::outlineVariant));
    divider->setPalette(palette);
    return divider;
}

GroupSettingsSection::GroupSettingsSection(const std::optional<OvJson>& settings, const QSet<QString>& savingKeys,
                                           QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("groupSettingsSection"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(groupSectionHeading(l10n.groupManageSettings(), this));

    const auto textOrHint = [&settings](const char* key, const QString& hint) {
        const QString text = GroupRoles::settingText(settings, key);
        return text.trimmed().isEmpty() ? hint : text.trimmed();
    };
    m_introduction = new SettingNavTile(
        kitGlyphIcon(KitGlyph::article, KitRole::onSurfaceVariant), l10n.groupManageIntro(),
        textOrHint("introduction", l10n.groupManageIntroHint()), [this] { Q_EMIT introductionRequested(); }, true,
        this);
    m_introduction->setObjectName(QStringLiteral("groupIntroductionRow"));
    m_introduction->subtitleLabel()->setTextFormat(Qt::PlainText); // the owner's own words, never markup
    column->addWidget(m_introduction);
    m_enterHint = new SettingNavTile(
        kitGlyphIcon(KitGlyph::info, KitRole::onSurfaceVariant), l10n.groupManageJoinHint(),
        textOrHint("enter_hint", l10n.groupManageJoinHintHint()), [this] { Q_EMIT enterHintRequested(); }, true, this);
    m_enterHint->setObjectName(QStringLiteral("groupEnterHintRow"));
    m_enterHint->subtitleLabel()->setTextFormat(Qt::PlainText);
    column->addWidget(m_enterHint);
    addSwitchRow("allow_direct_join", l10n.groupManageAllowDirect(), l10n.groupManageAllowDirectSub(), settings,
                 savingKeys);
    addSwitchRow("require_review", l10n.groupManageRequireReview(), l10n.groupManageRequireReviewSub(), settings,
                 savingKeys);
    column->addWidget(groupSectionDivider(this));
    column->addWidget(groupSectionHeading(l10n.groupManageFeatures(), this));
    addSwitchRow("essence_enabled", l10n.groupManageEssence(), l10n.groupManageEssenceSub(), settings, savingKeys);
    addSwitchRow("public_messages", l10n.groupManagePublic(), l10n.groupManagePublicSub(), settings, savingKeys);
    column->addWidget(groupSectionDivider(this));
}

void GroupSettingsSection::addSwitchRow(const char* key, const QString& title, const QString& subtitle,
                                        const std::optional<OvJson>& settings, const QSet<QString>& savingKeys)
{
    const QString name = QString::fromLatin1(key);
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 8, 12, 8);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title, row);
    titleLabel->setTextFormat(Qt::PlainText);
    texts->addWidget(titleLabel);
    auto* subtitleLabel = new QLabel(subtitle, row);
    subtitleLabel->setTextFormat(Qt::PlainText);
    subtitleLabel->setWordWrap(true);
    QPalette palette = subtitleLabel->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    subtitleLabel->setPalette(palette);
    texts->addWidget(subtitleLabel);
    line->addLayout(texts, 1);
    auto* toggle = new KitSwitch(row);
    toggle->setObjectName(QStringLiteral("groupSetting-") + name);
    toggle->setChecked(GroupRoles::flagOn(settings, key));
    toggle->setEnabled(!savingKeys.contains(name));
    toggle->setAccessibleName(title);
    connect(toggle, &QAbstractButton::clicked, this, [this, name](bool on) { Q_EMIT settingToggled(name, on); });
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    layout()->addWidget(row);
    m_switches.insert(name, toggle);
}
