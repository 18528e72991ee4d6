#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>
#include <QWidget>

#include <qcoro/qcorotask.h>

class LicenceTable;
class OVSearchField;
class QLabel;
class QListView;
class QStackedWidget;
class SheetScaffold;
class TextController;
struct LicencePackage;

// The listed rows of a licence table: all of them for an empty query,
// otherwise those whose name or description holds the query (compared in lower
// case, not trimmed), in table order. The table is referred to, never copied.
class LicencePackageModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit LicencePackageModel(const LicenceTable& table, QObject* parent = nullptr);

    void setQuery(const QString& query);
    QString query() const { return m_query; }
    // The table row behind a listed row.
    qsizetype tableRow(int listed) const { return m_listed.at(listed); }
    const LicencePackage& package(int listed) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const LicenceTable& m_table;
    QString m_query;
    QList<qsizetype> m_listed;
};

// Where the parts of one package card go, for a card of the given width.
struct LicenceCardLayout {
    QRect name;
    QRect badge;                   // empty without a version
    QList<QRect> descriptionLines; // at most two
    QList<QRect> chips;            // one per licence identifier
    int height = 0;
};

// Draws the package cards; only the rows on screen are painted.
class LicenceCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static LicenceCardLayout layoutCard(const LicencePackage& package, int width, const QFont& font);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The open-source packages the program is built from, searchable, each with its version, licence types, links and full
// licence text.
class LicensesScreen : public QWidget
{
    Q_OBJECT
public:
    // The table compiled into the program.
    explicit LicensesScreen(QWidget* parent = nullptr);
    // Another table, which must outlive the screen.
    explicit LicensesScreen(const LicenceTable& table, QWidget* parent = nullptr);
    ~LicensesScreen() override;

    // The symbols the page draws by name (the icon set must hold each).
    static QStringList symbolNames();

    OVSearchField* searchField() const { return m_search; }
    QLabel* countLabel() const { return m_count; }
    QListView* listView() const { return m_list; }
    LicencePackageModel* model() const { return m_model; }
    // The text shown in place of the list when nothing is listed; hidden otherwise.
    QLabel* emptyLabel() const { return m_empty; }
    // The detail sheet now open, if any.
    SheetScaffold* detailSheet() const;

    // Opens the detail sheet of a listed row.
    void showPackageDetail(int listed);

private:
    void updateSearch(const QString& query);
    QWidget* buildDetailBody(qsizetype tableRow);
    QCoro::Task<void> copyLicenceText(qsizetype tableRow);
    QCoro::Task<void> openLink(QString address);

    const LicenceTable& m_table;
    TextController* m_searchText = nullptr;
    OVSearchField* m_search = nullptr;
    QLabel* m_count = nullptr;
    QStackedWidget* m_body = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_empty = nullptr;
    LicencePackageModel* m_model = nullptr;
    QPointer<SheetScaffold> m_sheet;
};
