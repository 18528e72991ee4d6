/*
 * Shows the settings as a narrow layout, a wide layout or a list of search results. _wantedMode
 * derives the mode from the search state and the width, m_bodyMode holds the mode that was built,
 * and _rebuild replaces the whole body when the two differ or when texts, colours or the query
 * change. A new category within the same layout only goes through the switcher. Controls inside
 * the body defer their work with a zero timer, because _rebuild deletes the body at once.
 */
#include "features/settings/settings_screen.h"

#include "base/app_localizations.h"
#include "features/settings/setting_card.h"
#include "features/settings/setting_editors.h"
#include "features/settings/setting_texts.h"
#include "features/settings/settings_category_switcher.h"
#include "features/settings/settings_entry_list.h"
#include "models/settings_catalogue.h"
#include "models/settings_service.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "shell/wide_screen_helper.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/page_title_bar.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The lookup is exact on the whole query, trimmed and in lower case: "dark" is found, "dark mode"
// is not. The values are searched for inside lower-case settings keys, so a new fragment must be
// in lower case as well.
const QHash<QString, QStringList>& synonymTable()
{
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("深色"), {QStringLiteral("theme")}},
        {QStringLiteral("暗色"), {QStringLiteral("theme")}},
        {QStringLiteral("夜间"), {QStringLiteral("theme")}},
        {QStringLiteral("dark"), {QStringLiteral("theme")}},
        {QStringLiteral("字体"), {QStringLiteral("font")}},
        {QStringLiteral("font"), {QStringLiteral("font")}},
        {QStringLiteral("语言"), {QStringLiteral("language")}},
        {QStringLiteral("language"), {QStringLiteral("language")}},
        {QStringLiteral("通知"), {QStringLiteral("notification")}},
        {QStringLiteral("隐私"), {QStringLiteral("privacy")}},
        {QStringLiteral("声音"), {QStringLiteral("voice"), QStringLiteral("sound"), QStringLiteral("audio")}},
        {QStringLiteral("语音"), {QStringLiteral("voice"), QStringLiteral("audio")}},
    };
    return table;
}

// The title a result shows: the local storage entry has no title text of its own.
QString hitTitle(const AppLocalizations& l10n, const SettingItem& item)
{
    if (item.key == QLatin1String("localStorage")) return l10n.settingsLocalStorageSearchTitle();
    return SettingTexts::_getSettingTitle(l10n, item.titleKey);
}

// The colour is worked out once, at the time of the call. It follows a change of the palette only
// because changeEvent then has the body built anew.
void setRole(QWidget* widget, KitRole role)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(widget, role));
    palette.setColor(QPalette::Text, KitStyle::color(widget, role));
    widget->setPalette(palette);
}

} // namespace

SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsScreen"));
    // Until the store is open every read gives its default.
    SettingsService::instance().init();

    // Not a column of boxes: the router lays its back control over the top
    // left corner, where the title bar leaves room for it.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_titleBar = new PageTitleBar(QString(), PageTitleBar::Back::router, QString(), this);
    m_searchField = new QLineEdit(m_titleBar);
    m_searchField->setObjectName(QStringLiteral("settingsSearchField"));
    m_searchField->setFrame(false);
    m_searchField->setClearButtonEnabled(false);
    m_searchField->hide();
    m_titleBar->addTrailing(m_searchField);
    m_searchButton = new QToolButton(m_titleBar);
    m_searchButton->setObjectName(QStringLiteral("settingsSearchButton"));
    m_searchButton->setAutoRaise(true);
    m_searchButton->setIconSize(QSize(22, 22));
    m_titleBar->addTrailing(m_searchButton);
    layout->addWidget(m_titleBar, 0, 0);
    // Only the widget in this layout is replaced by _rebuild. The title bar stays, so the search
    // field keeps its focus and cursor while typing rebuilds the body.
    m_bodyHost = new QVBoxLayout();
    m_bodyHost->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_bodyHost, 1, 0);
    layout->setRowStretch(1, 1);

    // The button and the field belong to the title bar and not to the body, so their handlers may
    // rebuild directly, without a timer.
    connect(m_searchButton, &QToolButton::clicked, this, [this] { setSearchActive(!m_searchActive); });
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) { setQuery(text); });
    connect(&SettingsService::instance(), &SettingsService::changed, this, [this] {
        // A change of the layout rules switches the layout, keeping the category.
        if (!m_searchActive || m_query.trimmed().isEmpty()) {
            // Compared by mode, so a settings change that leaves the layout as it is also leaves
            // the rows on screen in place.
            if (_wantedMode() != m_bodyMode) _scheduleRebuild();
        }
    });
    _applyTexts();
    _rebuild();
}

// Choosing the category already shown does nothing. Within an unchanged layout only the entries
// are switched; otherwise the body is rebuilt. On the search results there is no switcher, so the
// rebuild brings the results back while the query stands, and the chosen category appears once the
// search ends.
void SettingsScreen::selectCategory(SettingCategory category)
{
    if (m_selected == category && m_bodyMode != QLatin1String("results")) return;
    m_selected = category;
    if (m_switcher && m_bodyMode == _wantedMode()) {
        _switchCategory();
        return;
    }
    _rebuild();
}

void SettingsScreen::_switchCategory()
{
    if (m_categoryDropdown) {
        // Here the selectors follow m_selected. Their signals are blocked so that this cannot be
        // taken for a new choice.
        const QSignalBlocker blocker(m_categoryDropdown.data());
        // Looked up by the stored category value and not by its number as a row, so the order of
        // the catalogue does not matter.
        m_categoryDropdown->setCurrentIndex(m_categoryDropdown->findData(static_cast<int>(m_selected)));
    }
    if (m_categoryList) {
        const QSignalBlocker blocker(m_categoryList.data());
        for (int i = 0; i < m_categoryList->count(); ++i) {
            if (m_categoryList->item(i)->data(Qt::UserRole).toInt() == static_cast<int>(m_selected))
                m_categoryList->setCurrentRow(i);
        }
    }
    // Narrow: 280 ms from 4 % of the width, easing out as it comes in and in as
    // the old one leaves. Wide: 300 ms from 5 %, easing in and out both ways.
    SettingsCategorySwitcher::Transition transition;
    if (m_bodyMode == QLatin1String("wide")) {
        transition = {300, 0.05, QEasingCurve(QEasingCurve::InOutCubic), QEasingCurve(QEasingCurve::InOutCubic)};
    } else {
        // With entries 500 pixels wide the new ones start 20 pixels to the right (500 * 0.04).
        transition = {280, 0.04, QEasingCurve(QEasingCurve::OutCubic), QEasingCurve(QEasingCurve::InCubic)};
    }
    // A category missing from the catalogue shows the empty state in the wide layout; in the
    // narrow one _buildSettingsContent gives a blank widget for it.
    QWidget* content = SettingsCatalogue::category(m_selected) || m_bodyMode != QLatin1String("wide")
                           ? _buildSettingsContent(m_selected)
                           : _buildEmptyState();
    m_switcher->setContent(content, transition);
}

SettingsCategorySwitcher* SettingsScreen::_buildCategorySwitcher(QWidget* parent)
{
    auto* switcher = new SettingsCategorySwitcher(parent);
    QWidget* content = SettingsCatalogue::category(m_selected) || m_bodyMode != QLatin1String("wide")
                           ? _buildSettingsContent(m_selected)
                           : _buildEmptyState();
    // A new switcher has no earlier content, so setContent skips the animation and the default
    // transition is not played.
    switcher->setContent(content, {});
    m_switcher = switcher;
    return switcher;
}

// Leaving the search also drops its query, so the rebuild returns to the layout with the selected
// category. Entering it changes just the title bar at first, as an empty query does not lead to
// the results.
void SettingsScreen::setSearchActive(bool active)
{
    m_searchActive = active;
    if (!active) {
        // Without the blocker, clear() would reach setQuery through textChanged and build the body
        // once more than needed.
        const QSignalBlocker blocker(m_searchField);
        m_searchField->clear();
        m_query.clear();
    }
    _applyTexts();
    // Comes after _applyTexts, which makes the field visible.
    if (active) m_searchField->setFocus(Qt::OtherFocusReason);
    _rebuild();
}

// Serves both typing and calls from code. When the user types, the field already holds the text
// and the first block is skipped; a call from code fills the field with its signals blocked, so
// textChanged does not call back in here. The query alone does not open the results: the search
// must be active too.
void SettingsScreen::setQuery(const QString& query)
{
    if (m_searchField->text() != query) {
        const QSignalBlocker blocker(m_searchField);
        m_searchField->setText(query);
    }
    m_query = query;
    _rebuild();
}

QStringList SettingsScreen::synonymFragments(const QString& query)
{
    // " Dark " is looked up as "dark" and gives "theme"; a query without an entry gives an empty
    // list.
    return synonymTable().value(query.trimmed().toLower());
}

QString SettingsScreen::_searchHaystack(const AppLocalizations& l10n, const SettingCategoryData& category,
                                        const SettingItem& item)
{
    QString text;
    // Each part ends with a newline, so a query cannot match across the end of one text and the
    // start of the next. The texts are those of the given locale, while the key is the same in all
    // of them.
    text += SettingTexts::_getSettingTitle(l10n, item.titleKey) + QLatin1Char('\n');
    text += item.key + QLatin1Char('\n');
    text += SettingTexts::_getCategoryTitle(l10n, category.titleKey) + QLatin1Char('\n');
    if (!item.descriptionKey.isEmpty())
        text += SettingTexts::_getSettingTitle(l10n, item.descriptionKey) + QLatin1Char('\n');
    for (const SettingOption& option : item.options)
        text += SettingTexts::_getSettingTitle(l10n, option.labelKey) + QLatin1Char('\n');
    return text.toLower();
}

QList<SettingSearchHit> SettingsScreen::searchHits(const AppLocalizations& l10n, const QString& query)
{
    const QString q = query.trimmed().toLower();
    QList<SettingSearchHit> hits;
    // A blank query must stop here: every text contains the empty string, so every entry would be
    // a hit.
    if (q.isEmpty()) return hits;
    const QStringList fragments = synonymTable().value(q);
    for (const SettingCategoryData& category : SettingsCatalogue::categories()) {
        // Runs over the catalogue itself and not over shownItems, so entries hidden from their
        // category are found too. The handling of launchInAppBrowser in the search results relies
        // on this.
        for (const SettingItem& item : category.items) {
            // An entry is a hit through its texts or through a synonym fragment in its key. The
            // query "dark" also finds an entry whose key contains "theme", even if none of its
            // texts says "dark". The flag gathers all matches, so an entry is added once however
            // many there are.
            bool hit = _searchHaystack(l10n, category, item).contains(q);
            const QString key = item.key.toLower();
            for (const QString& fragment : fragments)
                hit = hit || key.contains(fragment);
            if (hit) hits.append({category, item});
        }
    }
    return hits;
}

QList<SettingSearchHit> SettingsScreen::_searchHits(const AppLocalizations& l10n) const
{
    return searchHits(l10n, m_query);
}

QList<SettingItem> SettingsScreen::shownItems(SettingCategory category)
{
    QList<SettingItem> items;
    const std::optional<SettingCategoryData> data = SettingsCatalogue::category(category);
    // A category that the catalogue does not have gives an empty list.
    if (!data) return items;
    for (const SettingItem& item : data->items) {
        if (SettingsCatalogue::isShownOnThisBuild(item.key)) items.append(item);
    }
    return items;
}

QString SettingsScreen::_wantedMode() const
{
    // The search goes before the width. A query of spaces counts as none, so the layout stays
    // until something real is typed.
    if (m_searchActive && !m_query.trimmed().isEmpty()) return QStringLiteral("results");
    return WideScreenHelper::isWide(this) ? QStringLiteral("wide") : QStringLiteral("narrow");
}

void SettingsScreen::_scheduleRebuild()
{
    // Several requests before the event loop runs again, such as a resize together with a change
    // of palette, end in a single rebuild.
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    QPointer<SettingsScreen> self(this);
    // Never inside the handler of a control that the rebuild removes.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        // Cleared before the rebuild, so that a request made while it runs is scheduled and not
        // swallowed.
        self->m_rebuildPending = false;
        self->_applyTexts();
        self->_rebuild();
    });
}

void SettingsScreen::_applyTexts()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_titleBar->titleLabel()->setText(l10n.settingsTitle());
    // The title and the search field take turns: one of them is hidden whenever the other is
    // shown.
    m_titleBar->titleLabel()->setVisible(!m_searchActive);
    m_searchField->setVisible(m_searchActive);
    m_searchField->setPlaceholderText(l10n.settingsSearchHint());
    m_searchButton->setIcon(SettingCard::symbolIcon(m_searchActive ? QStringLiteral("close") : QStringLiteral("search"),
                                                    KitStyle::color(this, KitRole::onSurface)));
    // The button shows an icon without text, so the tip also serves as its name for screen
    // readers. It changes with the icon, as the same button opens and closes the search.
    const QString tip = m_searchActive ? l10n.bubbleClose() : l10n.settingsSearchHint();
    m_searchButton->setToolTip(tip);
    m_searchButton->setAccessibleName(tip);
}

void SettingsScreen::_rebuild()
{
    const QString mode = _wantedMode();
    // The layout built below decides how its category is shown.
    m_bodyMode = mode;
    // These point into the old body. The builders set again the ones their layout has; the search
    // results have none, so all three stay null there.
    m_switcher = nullptr;
    m_categoryDropdown = nullptr;
    m_categoryList = nullptr;
    QWidget* body = nullptr;
    if (mode == QLatin1String("results"))
        body = _buildSearchResults();
    else if (mode == QLatin1String("wide"))
        body = _buildWideLayout();
    else
        body = _buildNarrowLayout();
    // Every caller runs outside the signals of the body's own controls.
    delete m_body;
    m_body = body;
    m_bodyMode = mode;
    // The old body left this layout when it was deleted, so the layout holds one body at a time.
    // Adding the new one also makes it a child of the screen; the builders return it without a
    // parent.
    m_bodyHost->addWidget(m_body);
    m_body->show();
}

QWidget* SettingsScreen::_buildSettingsContent(SettingCategory category)
{
    const std::optional<SettingCategoryData> data = SettingsCatalogue::category(category);
    if (!data) return new QWidget();
    const QString titleText = SettingTexts::_getCategoryTitle(AppLocalizations::forContext(this), data->titleKey);
    const QList<SettingItem> items = shownItems(category);
    QPointer<SettingsScreen> self(this);
    // Row 0 is the category's title, row i the i-th entry; each is built when it comes into view.
    const auto build = [self, titleText, items](int index, QWidget* parent) -> QWidget* {
        if (!self) return nullptr;
        if (index == 0) {
            auto* title = new QLabel(titleText, parent);
            title->setObjectName(QStringLiteral("settingsCategoryTitle"));
            QFont font = title->font();
            font.setPointSizeF(font.pointSizeF() * 1.5);
            font.setBold(true);
            title->setFont(font);
            return title;
        }
        // Row 0 is taken by the title, hence the shift by one. The entry is handed the screen and
        // not the row parent; the list's layout takes it over when the row is inserted.
        return SettingEditors::_buildSettingItem(self, items.at(index - 1));
    };
    // One row more than there are entries: three entries make rows 0 to 3, and row 3 reads
    // items.at(2).
    auto* scroll = new SettingsEntryList(int(items.size()) + 1, build);
    scroll->setObjectName(QStringLiteral("settingsContent"));
    return scroll;
}

QWidget* SettingsScreen::_buildNarrowLayout()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("settingsNarrow"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(4);
    auto* panel = new QFrame(page);
    panel->setObjectName(QStringLiteral("settingsCategoryPanel"));
    QColor panelColor = KitStyle::color(this, KitRole::surfaceContainerHighest);
    panelColor.setAlphaF(0.55);
    // The selector by object name keeps the background and the round corners off the controls
    // inside the panel. HexArgb is needed to carry the alpha value into the style sheet.
    panel->setStyleSheet(QStringLiteral("#settingsCategoryPanel { background: %1; border-radius: 12px; }")
                             .arg(panelColor.name(QColor::HexArgb)));
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(8, 6, 8, 6);
    auto* combo = new QComboBox(panel);
    combo->setObjectName(QStringLiteral("settingsCategoryDropdown"));
    combo->setIconSize(QSize(20, 20));
    for (const SettingCategoryData& category : SettingsCatalogue::categories()) {
        combo->addItem(SettingCard::symbolIcon(category.icon), SettingTexts::_getCategoryTitle(l10n, category.titleKey),
                       static_cast<int>(category.category));
    }
    // findData returns -1 for a category that is not in the catalogue, which leaves the dropdown
    // without a selection.
    combo->setCurrentIndex(combo->findData(static_cast<int>(m_selected)));
    panelLayout->addWidget(combo);
    auto* panelRow = new QHBoxLayout();
    panelRow->setContentsMargins(16, 0, 16, 0);
    panelRow->addWidget(panel);
    column->addLayout(panelRow);
    column->addWidget(_buildCategorySwitcher(page), 1);
    m_categoryDropdown = combo;
    QPointer<SettingsScreen> self(this);
    // activated is emitted for choices of the user only, so setCurrentIndex does not lead here. It
    // also comes when the current entry is picked again, which selectCategory ignores.
    connect(combo, &QComboBox::activated, page, [self, combo](int index) {
        if (!self || index < 0) return;
        const SettingCategory chosen = static_cast<SettingCategory>(combo->itemData(index).toInt());
        // Rebuilding removes the dropdown: not from inside its own signal.
        QTimer::singleShot(0, self, [self, chosen] {
            if (self) self->selectCategory(chosen);
        });
    });
    return page;
}

QWidget* SettingsScreen::_buildCategoryList()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* list = new QListWidget();
    list->setObjectName(QStringLiteral("settingsCategoryList"));
    list->setFixedWidth(240);
    list->setFrameShape(QFrame::NoFrame);
    list->setIconSize(QSize(22, 22));
    list->setSpacing(2);
    QColor highlight = KitStyle::color(this, KitRole::primaryContainer);
    highlight.setAlphaF(0.55);
    // %3 stands in two places and both take the third colour, so selecting a row changes its
    // background but not its text.
    list->setStyleSheet(
        QStringLiteral("#settingsCategoryList { background: %1; padding: 8px; } "
                       "#settingsCategoryList::item { border-radius: 12px; padding: 10px 8px; color: %3; } "
                       "#settingsCategoryList::item:selected { background: %2; color: %3; }")
            .arg(KitStyle::color(this, KitRole::surfaceContainerLow).name(QColor::HexArgb),
                 highlight.name(QColor::HexArgb), KitStyle::color(this, KitRole::onSurface).name(QColor::HexArgb)));
    for (const SettingCategoryData& category : SettingsCatalogue::categories()) {
        auto* row = new QListWidgetItem(SettingCard::symbolIcon(category.icon),
                                        SettingTexts::_getCategoryTitle(l10n, category.titleKey), list);
        row->setData(Qt::UserRole, static_cast<int>(category.category));
        if (category.category == m_selected) list->setCurrentItem(row);
    }
    m_categoryList = list;
    QPointer<SettingsScreen> self(this);
    // itemClicked comes from the mouse, so setCurrentItem above and setCurrentRow in
    // _switchCategory do not lead back into selectCategory.
    connect(list, &QListWidget::itemClicked, list, [self](QListWidgetItem* item) {
        if (!self || !item) return;
        const SettingCategory chosen = static_cast<SettingCategory>(item->data(Qt::UserRole).toInt());
        // Deferred as for the dropdown: selectCategory may end in _rebuild, which deletes this
        // list while it is still emitting.
        QTimer::singleShot(0, self, [self, chosen] {
            if (self) self->selectCategory(chosen);
        });
    });
    return list;
}

QWidget* SettingsScreen::_buildWideLayout()
{
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("settingsWide"));
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(_buildCategoryList());
    auto* divider = new QFrame(page);
    divider->setFixedWidth(1);
    // Without this the frame would not paint its Window colour, and the line would be invisible.
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, KitStyle::color(this, KitRole::outlineVariant));
    divider->setPalette(palette);
    row->addWidget(divider);
    // Takes all the width that the list and the divider leave: of 1000 pixels, 759 remain after
    // 240 and 1.
    row->addWidget(_buildCategorySwitcher(page), 1);
    return page;
}

QWidget* SettingsScreen::_buildEmptyState()
{
    // Made without a parent, as setContent of the switcher takes it over.
    auto* label = new QLabel(AppLocalizations::forContext(this).settingsEmpty());
    label->setObjectName(QStringLiteral("empty"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget* SettingsScreen::_buildSearchResults()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const QList<SettingSearchHit> hits = _searchHits(l10n);
    if (hits.isEmpty()) {
        auto* label = new QLabel(l10n.settingsNoMatch());
        label->setObjectName(QStringLiteral("settingsNoMatch"));
        label->setAlignment(Qt::AlignCenter);
        setRole(label, KitRole::onSurfaceVariant);
        return label;
    }
    auto* list = new QListWidget();
    list->setObjectName(QStringLiteral("settingsSearchResults"));
    list->setFrameShape(QFrame::NoFrame);
    list->setStyleSheet(QStringLiteral("#settingsSearchResults::item { border-bottom: 1px solid %1; }")
                            .arg(KitStyle::color(this, KitRole::outlineVariant).name(QColor::HexArgb)));
    for (const SettingSearchHit& hit : hits) {
        // An entry without an icon of its own borrows the one of its category.
        const QString icon = hit.item.icon.isEmpty() ? hit.category.icon : hit.item.icon;
        auto* row = new QListWidgetItem(list);
        // The handler below receives just the list item, so the item carries the category and the
        // key. Its accessible text is set because the item has no text itself: what is seen comes
        // from the tile laid over it.
        row->setData(Qt::UserRole, static_cast<int>(hit.category.category));
        row->setData(Qt::UserRole + 1, hit.item.key);
        row->setData(Qt::AccessibleTextRole, hitTitle(l10n, hit.item));
        // Icon, title over the category's title, and a chevron at the end.
        auto* tile = new QWidget(list);
        auto* line = new QHBoxLayout(tile);
        line->setContentsMargins(16, 8, 16, 8);
        line->setSpacing(16);
        line->addWidget(new KitIcon(SettingCard::symbolIcon(icon), 24, KitRole::onSurfaceVariant, tile));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* title = new QLabel(hitTitle(l10n, hit.item), tile);
        title->setObjectName(QStringLiteral("settingsHitTitle"));
        auto* subtitle = new QLabel(SettingTexts::_getCategoryTitle(l10n, hit.category.titleKey), tile);
        setRole(subtitle, KitRole::onSurfaceVariant);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        line->addWidget(
            new KitIcon(SettingCard::symbolIcon(QStringLiteral("chevron_right")), 18, KitRole::outline, tile));
        // Lets clicks through the tile and its labels to the list beneath; otherwise the tile
        // would take them and itemClicked would not be emitted.
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The item has no content to measure, so the row gets its height from the finished tile.
        row->setSizeHint(tile->sizeHint());
        list->setItemWidget(row, tile);
    }
    QPointer<SettingsScreen> self(this);
    const auto choose = [self](QListWidgetItem* item) {
        if (!self || !item) return;
        const SettingCategory chosen = static_cast<SettingCategory>(item->data(Qt::UserRole).toInt());
        // The built-in browser's entry is hidden from its category on this build,
        // so its search result opens the browser itself.
        if (item->data(Qt::UserRole + 1).toString() == u"launchInAppBrowser") {
            QTimer::singleShot(0, self, [self] {
                if (!self) return;
                // The search is closed first, so the normal layout is in place behind the page
                // opened next.
                self->setSearchActive(false);
                if (AppRouter* router = appRouterOf(self)) {
                    // Nothing here waits for the result of the pushed page; the task is named just
                    // to be let go.
                    QCoro::Task<QVariant> pushed = router->push(QStringLiteral("/browser"));
                    Q_UNUSED(pushed)
                }
            });
            return;
        }
        QTimer::singleShot(0, self, [self, chosen] {
            if (!self) return;
            // Set directly and not through selectCategory, which would rebuild the results once
            // more while the query still stands. setSearchActive then builds the layout a single
            // time, with the new category.
            self->m_selected = chosen;
            self->setSearchActive(false);
        });
    };
    connect(list, &QListWidget::itemClicked, list, choose);
    // Adds the keyboard: Enter on a result opens it as a click does.
    connect(list, &QListWidget::itemActivated, list, choose);
    return list;
}

void SettingsScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Texts, icon colours and style sheets are fixed when the widgets are built, so a new language
    // or palette needs a rebuild even if the mode stays the same.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) _scheduleRebuild();
}

void SettingsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Dragging the window edge costs a rebuild only when the mode changes, not at every step.
    if (_wantedMode() != m_bodyMode) _scheduleRebuild();
}

void SettingsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Checked again here because the first mode was chosen in the constructor, before the screen
    // was shown.
    if (_wantedMode() != m_bodyMode) _scheduleRebuild();
}
