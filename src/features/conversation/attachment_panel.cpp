#include "features/conversation/attachment_panel.h"

#include "base/app_localizations.h"
#include "features/stickers/sticker_picker_enhanced.h"
#include "models/settings_service.h"
#include "shell/feature_flags.h"
#include "ui/kit_button.h"
#include "ui/kit_style.h"
#include "ui/symbol_icons.h"

#include <QFrame>
#include <QHideEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

QWidget* centredPage(const Symbols::Symbol& symbol, const QString& text, const QString& name, QWidget* parent,
                     QVBoxLayout** columnOut)
{
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(12);
    column->addStretch();
    auto* icon = new QLabel(page);
    icon->setPixmap(Symbols::icon(symbol, KitRole::primary).pixmap(QSize(48, 48), page->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* label = new QLabel(text, page);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    column->addWidget(label);
    *columnOut = column;
    return page;
}

} // namespace

AttachmentPanel::AttachmentPanel(Actions actions, QWidget* parent) : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("attachmentPanel"));
    setFixedHeight(kHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("attachmentTabs"));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    const QString primary = KitStyle::color(this, KitRole::primary).name();
    const QString muted = KitStyle::color(this, KitRole::onSurfaceVariant).name();
    m_tabs->setStyleSheet(QStringLiteral("QTabBar::tab { font-size: 13px; padding: 8px 14px 6px 14px; border: none;"
                                         " background: transparent; color: %1; }"
                                         "QTabBar::tab:selected { font-weight: bold; color: %2;"
                                         " border-bottom: 2px solid %2; }")
                              .arg(muted, primary));
    auto* tabRow = new QHBoxLayout();
    tabRow->addStretch();
    tabRow->addWidget(m_tabs);
    tabRow->addStretch();
    column->addLayout(tabRow);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(KitStyle::color(this, KitRole::outlineVariant).name()));
    column->addWidget(divider);
    m_pages = new QStackedWidget(this);
    m_files = buildFilesTab();
    m_emoji = buildEmojiTab();
    m_special = buildSpecialTab();
    m_pages->addWidget(m_files);
    m_pages->addWidget(m_emoji);
    m_pages->addWidget(m_special);
    column->addWidget(m_pages, 1);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0) return;
        m_pages->setCurrentWidget(m_tabs->tabData(index).value<QWidget*>());
        syncStickerPicker();
    });
    m_flagsConnection = connect(&FeatureFlags::instance(), &FeatureFlags::changed, this, &AttachmentPanel::rebuildTabs);
    rebuildTabs();
}

AttachmentPanel::~AttachmentPanel()
{
    disconnect(m_flagsConnection);
}

QStringList AttachmentPanel::tabTitles() const
{
    QStringList titles;
    for (int i = 0; i < m_tabs->count(); ++i)
        titles << m_tabs->tabText(i);
    return titles;
}

void AttachmentPanel::reset()
{
    m_tabs->setCurrentIndex(0);
    m_pages->setCurrentWidget(m_files);
    syncStickerPicker();
}

void AttachmentPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    syncStickerPicker();
}

void AttachmentPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Closing the panel drops the picker with its chosen page and pack.
    if (isHidden()) syncStickerPicker();
}

// The picker lives while the Emoji tab is shown in the open panel: it keeps
// the sticker state watched only that long.
void AttachmentPanel::syncStickerPicker()
{
    const bool wanted = !isHidden() && m_pages->currentWidget() == m_emoji;
    if (!wanted) {
        if (m_picker) {
            m_picker->hide();
            m_picker->deleteLater();
            m_picker = nullptr;
        }
        return;
    }
    if (m_picker) return;
    StickerPickerEnhanced::Params params;
    params.compact = true;
    params.showRecentTab = SettingsService::instance().getValue(QStringLiteral("chatStickerRecentTab"), true);
    params.onSelected = [this](const StickerPack& pack, const StickerItem& sticker) {
        if (m_actions.insertText) m_actions.insertText(stickerCode(pack.prefix, sticker.slug));
    };
    m_picker = new StickerPickerEnhanced(std::move(params), m_emoji);
    m_emoji->layout()->addWidget(m_picker);
    m_picker->show();
}

void AttachmentPanel::rebuildTabs()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QWidget* current = m_tabs->count() > 0 ? m_tabs->tabData(m_tabs->currentIndex()).value<QWidget*>() : m_files;
    const QSignalBlocker block(m_tabs);
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    QList<QPair<QString, QWidget*>> tabs;
    tabs.append({l10n.convPanelFiles(), m_files});
    if (FeatureFlags::instance().flags().sticker) tabs.append({l10n.convPanelEmoji(), m_emoji});
    tabs.append({l10n.convPanelSpecial(), m_special});
    int selected = 0;
    for (const auto& [title, page] : tabs) {
        const int index = m_tabs->addTab(title);
        m_tabs->setTabData(index, QVariant::fromValue(page));
        if (page == current) selected = index;
    }
    m_tabs->setCurrentIndex(selected);
    m_pages->setCurrentWidget(m_tabs->tabData(selected).value<QWidget*>());
    syncStickerPicker();
}

QWidget* AttachmentPanel::buildFilesTab()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QVBoxLayout* column = nullptr;
    QWidget* page = centredPage({"folder"}, l10n.convSelectFilesToSend(), QStringLiteral("filesTab"), this, &column);
    auto* pick = new KitButton(KitButton::Kind::filled, l10n.convPickFile(), false, page);
    pick->setObjectName(QStringLiteral("pickFileButton"));
    pick->setLeadingIcon(Symbols::icon({"add"}, QColor()));
    auto* server = new KitButton(KitButton::Kind::tonal, l10n.convPickFromServer(), false, page);
    server->setObjectName(QStringLiteral("pickFromServerButton"));
    server->setLeadingIcon(Symbols::icon({"cloud"}, QColor()));
    connect(pick, &QPushButton::clicked, this, [this] {
        if (m_actions.pickFile) m_actions.pickFile();
    });
    connect(server, &QPushButton::clicked, this, [this] {
        if (m_actions.pickFromServer) m_actions.pickFromServer();
    });
    column->addWidget(pick, 0, Qt::AlignHCenter);
    column->addWidget(server, 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}

QWidget* AttachmentPanel::buildEmojiTab()
{
    // The sticker picker comes in while the tab is shown (syncStickerPicker).
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("emojiTab"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    return page;
}

QWidget* AttachmentPanel::buildSpecialTab()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QVBoxLayout* column = nullptr;
    QWidget* page =
        centredPage({"smart_toy"}, l10n.convSpecialComingSoon(), QStringLiteral("specialTab"), this, &column);
    auto* record = new KitButton(KitButton::Kind::tonal, l10n.convRecordVoice(), false, page);
    record->setObjectName(QStringLiteral("recordVoiceButton"));
    record->setLeadingIcon(Symbols::icon({"mic"}, QColor()));
    record->setVisible(bool(m_actions.recordVoice));
    connect(record, &QPushButton::clicked, this, [this] {
        if (m_actions.recordVoice) m_actions.recordVoice();
    });
    column->addWidget(record, 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}
