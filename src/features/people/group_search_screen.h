#pragma once

#include "ui/load_state_body.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class EmptyState;
class OVSearchField;
class PullToRefresh;
class QProgressBar;
class QToolButton;
class QVBoxLayout;
class TextController;

// The page of "/group/search": finds groups by their id (a decimal or 0x
// number) or by name when the user submits the query, and opens a chosen one
// on its profile with the search row as the page's first content.
class GroupSearchScreen : public QWidget
{
    Q_OBJECT
public:
    explicit GroupSearchScreen(QWidget* parent = nullptr);

    // The join policy of a row: "Open to join", "Approval required" or "Invite only".
    static QString joinLabel(const QVariantMap& group, QWidget* context = nullptr);
    // The number a query names as a group id: an optionally signed decimal or a 0x hexadecimal number.
    static std::optional<qint64> queryAsId(const QString& query);

    // Runs the search with the field's text.
    QCoro::Task<> search();
    // Opens the group of a row (rows without a positive id open nothing).
    void openGroup(const QVariantMap& group);

    const QList<QVariantMap>& results() const { return m_results; }
    bool isLoading() const { return m_loading; }
    bool hasSearched() const { return m_searched; }
    OVSearchField* searchField() const { return m_field; }
    QToolButton* submitButton() const { return m_submit; }
    EmptyState* emptyState() const { return m_empty; }
    PullToRefresh* pullToRefresh() const { return m_pull; }
    // The result rows, top first.
    QList<QWidget*> rows() const;

Q_SIGNALS:
    // A search settled (results or none).
    void searchSettled();

private:
    QCoro::Task<> loadBaseUrl();
    void render();
    QWidget* buildRow(const QVariantMap& group);

    TextController* m_controller = nullptr;
    OVSearchField* m_field = nullptr;
    QToolButton* m_submit = nullptr;
    QProgressBar* m_bar = nullptr;
    LoadStateBody* m_body = nullptr;
    EmptyState* m_empty = nullptr;
    PullToRefresh* m_pull = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QList<QVariantMap> m_results;
    QString m_baseUrl;
    bool m_loading = false;
    bool m_searched = false;
};
