#pragma once

#include "ui/load_state_body.h"

#include "base/ov_json.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;

// The sheet listing the signed-in user's files on the server; the chosen record
// exactly as the server listed it, none when the sheet is closed without a choice.
QCoro::Task<std::optional<OvJson>> showServerFilePicker(QWidget* context);

// The body of the server file sheet: a search field over the list the server
// answered (filtered by name as the user types, without a new request).
class ServerFilePickerSheet : public QWidget
{
    Q_OBJECT
public:
    explicit ServerFilePickerSheet(QWidget* parent = nullptr);

    // The records whose "file_name" contains the trimmed, lower-cased search
    // text, in their order; all of them when that text is empty.
    static QList<OvJson> filter(const QList<OvJson>& files, const QString& search);

    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }
    QLabel* emptyLabel() const { return m_empty; }
    QWidget* failedView() const { return m_failed; }
    bool isLoading() const { return m_loading; }
    // Asks the server again (the "Retry" of the failed view).
    void retry();

Q_SIGNALS:
    void picked(const OvJson& record);

private:
    QCoro::Task<> load();
    void refresh();

    QLineEdit* m_search = nullptr;
    LoadStateBody* m_pages = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_failed = nullptr;
    QList<OvJson> m_files;
    QList<OvJson> m_shown;
    bool m_loading = false;
    int m_generation = 0;
};
