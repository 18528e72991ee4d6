#pragma once

#include "features/settings/settings_category_switcher.h"
#include "models/setting_records.h"

#include <QComboBox>
#include <QList>
#include <QListWidget>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppLocalizations;
class PageTitleBar;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// One search result: the category and the entry it was found in.
struct SettingSearchHit {
    SettingCategoryData category;
    SettingItem item;
};

// The client's own settings: the categories, the entries of the selected one
// and a search over every entry. Narrow windows choose the category from a
// dropdown above the entries, wide ones from a list beside them. Works signed
// in and signed out; nothing of its own state is kept between openings.
class SettingsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget* parent = nullptr);

    SettingCategory selectedCategory() const { return m_selected; }
    void selectCategory(SettingCategory category);
    bool isSearchActive() const { return m_searchActive; }
    void setSearchActive(bool active);
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    // "narrow", "wide" or "results": what the body shows now.
    QString bodyMode() const { return m_bodyMode; }
    QLineEdit* searchField() const { return m_searchField; }
    QToolButton* searchButton() const { return m_searchButton; }
    // Where the layouts show the selected category's entries (null on the search results).
    SettingsCategorySwitcher* categorySwitcher() const { return m_switcher; }

    // The synonym table of the search: a whole query to fragments of settings keys.
    static QStringList synonymFragments(const QString& query);
    static QList<SettingSearchHit> searchHits(const AppLocalizations& l10n, const QString& query);
    static QString _searchHaystack(const AppLocalizations& l10n, const SettingCategoryData& category,
                                   const SettingItem& item);
    // The entries the category shows on this build, in catalogue order.
    static QList<SettingItem> shownItems(SettingCategory category);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QList<SettingSearchHit> _searchHits(const AppLocalizations& l10n) const;
    void _rebuild();
    void _scheduleRebuild();
    void _applyTexts();
    QString _wantedMode() const;
    QWidget* _buildSettingsContent(SettingCategory category);
    QWidget* _buildNarrowLayout();
    QWidget* _buildWideLayout();
    QWidget* _buildCategoryList();
    QWidget* _buildEmptyState();
    QWidget* _buildSearchResults();
    // The switcher of a layout, showing the selected category at once.
    SettingsCategorySwitcher* _buildCategorySwitcher(QWidget* parent);
    // Another category within the same layout: its selector follows and its
    // entries come in through the layout's animated switch.
    void _switchCategory();

    SettingCategory m_selected = SettingCategory::appearance;
    bool m_searchActive = false;
    QString m_query;
    QString m_bodyMode;
    bool m_rebuildPending = false;
    PageTitleBar* m_titleBar = nullptr;
    QLineEdit* m_searchField = nullptr;
    QToolButton* m_searchButton = nullptr;
    QVBoxLayout* m_bodyHost = nullptr;
    QWidget* m_body = nullptr;
    QPointer<SettingsCategorySwitcher> m_switcher;
    QPointer<QComboBox> m_categoryDropdown;
    QPointer<QListWidget> m_categoryList;
};
