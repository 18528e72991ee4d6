#pragma once

#include <QColor>
#include <QDate>
#include <QList>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

class AppLocalizations;
class EmptyState;
class OVSearchField;
class QListView;
class QStackedWidget;
class QStandardItemModel;
class QToolButton;
class TextController;

enum class BrowserListMode { history, bookmarks };

// The in-app browser's history or bookmarks ("/browser/history",
// "/browser/bookmarks"): newest first, the history grouped under day headings,
// searchable by title and address, rows deleted one by one and the history
// cleared as a whole. Tapping a row closes the page with the row's address,
// which the browser opens in a new tab; leaving any other way returns nothing.
class BrowserListScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSearchDebounceMs = 500;

    // The item roles of the list's model.
    enum Role {
        KindRole = Qt::UserRole + 1, // RowKind
        UrlRole,
        TitleRole, // what the row shows: the title, else the address
        LetterRole,
        AvatarColorRole,
    };
    enum class RowKind { heading, entry };

    explicit BrowserListScreen(BrowserListMode mode, QWidget* parent = nullptr);
    ~BrowserListScreen() override;

    BrowserListMode mode() const { return m_mode; }
    const QList<QVariantMap>& entries() const { return m_entries; }
    // The loaded entries whose title or address holds the query (all of them
    // without a query), in stored order.
    QList<QVariantMap> visibleEntries() const;
    QString query() const { return m_query; }
    bool isSearchOpen() const { return m_searchOpen; }

    void toggleSearch();
    // Leaves with the entry's address.
    void openEntry(const QVariantMap& entry);
    // Deletes every entry with the entry's address, without asking.
    void deleteEntry(const QVariantMap& entry);
    // Asks, then removes the whole history.
    QCoro::Task<> clearHistory();

    QToolButton* searchButton() const { return m_searchButton; }
    QToolButton* clearButton() const { return m_clearButton; } // null for bookmarks
    OVSearchField* searchField() const { return m_searchField; }
    QListView* listView() const { return m_list; }
    QStandardItemModel* model() const { return m_model; }
    // The placeholder shown while the list is empty (null while it is not).
    EmptyState* emptyState() const { return m_empty; }
    // Where a row's delete button sits, given the row's rectangle.
    static QRect deleteButtonRect(const QRect& row);

    // A day heading seen from today: "Today", "Yesterday", else "y/M/d".
    static QString sectionTitle(const QDate& day, const QDate& today, const AppLocalizations& l10n);
    // The avatar's letter: the title's first character, else the host's, else "?", in upper case.
    static QString avatarLetter(const QString& title, const QString& url);
    // One of 18 colours, always the same for one host.
    static QColor avatarColor(const QString& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void applyQuery();
    void showEmptyState(bool shown);
    void removeShownEntries(const QString& url);

    BrowserListMode m_mode;
    QList<QVariantMap> m_entries;
    QString m_query;
    bool m_searchOpen = false;
    QTimer m_searchDebounce;

    TextController* m_searchText = nullptr;
    QToolButton* m_searchButton = nullptr;
    QToolButton* m_clearButton = nullptr;
    OVSearchField* m_searchField = nullptr;
    QWidget* m_searchRow = nullptr;
    QStackedWidget* m_body = nullptr;
    QListView* m_list = nullptr;
    QStandardItemModel* m_model = nullptr;
    QWidget* m_emptyPage = nullptr;
    EmptyState* m_empty = nullptr;
};
