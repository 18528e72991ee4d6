/*
 * Builds and paints the card that holds one settings entry. The constructor nests a header row
 * above a body column; setHeader() fills the row through the static addHeaderContent(), which also
 * works with another layout and parent, and callers add further content to the body. Symbol icons
 * are looked up by run-time names, kept in a cache shared by all cards.
 */
#include "features/settings/setting_card.h"

#include "features/settings/setting_texts.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/symbol_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

SettingCard::SettingCard(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("settingCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->setSpacing(8);
    m_header = new QHBoxLayout();
    m_header->setSpacing(12);
    outer->addLayout(m_header);
    m_body = new QVBoxLayout();
    m_body->setSpacing(4);
    outer->addLayout(m_body);
}

// Meant to be called once per card: nothing is removed first, so a second call would add another
// icon and more labels. The description pointer stays null when the item has no description key.
void SettingCard::setHeader(const SettingItem& item, const AppLocalizations& l10n, QWidget* trailing)
{
    addHeaderContent(m_header, item, l10n, this, &m_title, &m_description);
    if (trailing) m_header->addWidget(trailing, 0, Qt::AlignVCenter);
}

// Appended to the end of the body, so its place depends on what was added before it.
void SettingCard::addDivider()
{
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("settingDivider"));
    line->setFixedHeight(1);
    // Without this the plain frame would not fill itself with the palette's Window colour, and the
    // line would not show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, KitStyle::color(this, KitRole::outlineVariant));
    line->setPalette(palette);
    m_body->addWidget(line);
}

// parent owns the new widgets and supplies the description colour, while layout only places them.
// title and description are optional outputs; *description is left untouched when there is no
// description, so callers should set it to null beforehand.
void SettingCard::addHeaderContent(QBoxLayout* layout, const SettingItem& item, const AppLocalizations& l10n,
                                   QWidget* parent, QLabel** title, QLabel** description)
{
    if (!item.icon.isEmpty()) {
        auto* icon = new KitIcon(symbolIcon(item.icon), 24, KitRole::onSurfaceVariant, parent);
        layout->addWidget(icon, 0, Qt::AlignVCenter);
    }
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(SettingTexts::_getSettingTitle(l10n, item.titleKey), parent);
    titleLabel->setObjectName(QStringLiteral("settingTitle"));
    titleLabel->setWordWrap(true);
    QFont font = titleLabel->font();
    font.setPointSizeF(font.pointSizeF() * 1.05);
    font.setWeight(QFont::Medium);
    titleLabel->setFont(font);
    texts->addWidget(titleLabel);
    if (title) *title = titleLabel;
    if (!item.descriptionKey.isEmpty()) {
        // Descriptions go through the same key lookup as titles.
        auto* descriptionLabel = new QLabel(SettingTexts::_getSettingTitle(l10n, item.descriptionKey), parent);
        descriptionLabel->setObjectName(QStringLiteral("settingDescription"));
        descriptionLabel->setWordWrap(true);
        QFont small = descriptionLabel->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        descriptionLabel->setFont(small);
        QPalette palette = descriptionLabel->palette();
        palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
        descriptionLabel->setPalette(palette);
        texts->addWidget(descriptionLabel);
        if (description) *description = descriptionLabel;
    }
    // The stretch gives the texts all spare width, which pushes a trailing control to the far end.
    layout->addLayout(texts, 1);
}

QIcon SettingCard::symbolIcon(const QString& name, const QColor& color)
{
    // Symbol names must outlive the icons that keep them.
    static QHash<QString, QByteArray> names;
    // The symbol keeps a bare pointer into the cached bytes. Growing the hash moves the QByteArray
    // objects but not their heap data, so the pointer holds as long as entries are never changed
    // or removed. The cache has no lock, so calls must stay on one thread.
    auto it = names.find(name);
    if (it == names.end()) it = names.insert(name, name.toLatin1());
    const Symbols::Symbol symbol{it->constData()};
    if (color.isValid()) return Symbols::icon(symbol, color);
    return Symbols::icon(symbol, KitRole::onSurfaceVariant);
}

void SettingCard::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // No outline, so the fill alone forms the card's edge. The base class is not called, and so no
    // QFrame border is drawn either.
    painter.setPen(Qt::NoPen);
    // The colour is looked up at every paint and not stored.
    painter.setBrush(KitStyle::color(this, KitRole::surfaceContainerLow));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}
