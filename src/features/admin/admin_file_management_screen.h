#pragma once

#include "base/ov_json.h"
#include "ui/plain_overlay_page.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AdminPageScaffold;
class AdminSearchField;
class ElidedLabel;
class KitButton;
class QLabel;
class QToolButton;
class QVBoxLayout;
class TextController;

// One stored file in the administrators' file list: a file symbol, the name,
// a line of owner, size and reference counts, and the buttons "Preview" and
// "Force Delete". A click on the row previews the file. A file the server
// lists without a hash cannot be named in a delete, so its delete button is
// disabled.
class AdminFileRow : public QWidget
{
    Q_OBJECT
public:
    AdminFileRow(const OvJson& file, QWidget* parent = nullptr);

    const OvJson& file() const { return m_file; }
    ElidedLabel* nameLabel() const { return m_name; }
    QLabel* metaLabel() const { return m_meta; }
    QToolButton* previewButton() const { return m_preview; }
    QToolButton* forceDeleteButton() const { return m_delete; }

Q_SIGNALS:
    void previewRequested();
    void forceDeleteRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    OvJson m_file;
    ElidedLabel* m_name = nullptr;
    QLabel* m_meta = nullptr;
    QToolButton* m_preview = nullptr;
    QToolButton* m_delete = nullptr;
    bool m_pressed = false;
};

// Every file stored on the server, for administrators: each with its owner,
// size and reference counts, a filter by the owner's user id, a summary of the
// files shown, a preview and a force delete that removes a file whatever still
// refers to it. Laid over the administration hub as a page of its own (back
// button, Esc, Alt+Left). Only the newest load is applied; a failed load keeps
// the rows already shown and says so. Anybody without administrator access
// sees a notice and nothing is asked of the server.
class AdminFileManagementScreen : public PlainOverlayPage
{
    Q_OBJECT
public:
    static constexpr int kMaxContentWidth = 960;

    explicit AdminFileManagementScreen(QWidget* parent = nullptr);
    ~AdminFileManagementScreen() override;

    // Lays the page over host (filling it) and starts the first load.
    static AdminFileManagementScreen* open(QWidget* host);

    // --- what a row shows ---
    static QString nameOf(const OvJson& file, const QObject* context);
    // The owner as the row names it ("Unknown" without a user name) and as the
    // confirmation names it (the uid then, else "Unknown").
    static QString ownerOf(const OvJson& file, const QObject* context);
    static QString confirmOwnerOf(const OvJson& file, const QObject* context);
    static QString hashOf(const OvJson& file);
    // The uid as a whole number; none when absent or not a number.
    static std::optional<qint64> uidOf(const OvJson& file);
    // "Files: n · Users: u · Total: size" over rows.
    static QString summaryOf(const QList<OvJson>& rows, const QObject* context);

    // --- state ---
    const QList<OvJson>& allRows() const { return m_allRows; }
    const QList<OvJson>& shownRows() const { return m_shownRows; }
    bool isLoading() const { return m_loading; }
    // "loadFailed" after the last load failed; none otherwise.
    std::optional<QString> error() const { return m_error; }
    std::optional<qint64> filterUid() const { return m_filterUid; }
    bool showsNoAccess() const;

    // --- what is shown ---
    AdminPageScaffold* scaffold() const { return m_scaffold; }
    QToolButton* backButton() const;
    QToolButton* refreshButton() const;
    AdminSearchField* filterField() const;
    KitButton* filterButton() const;
    QLabel* summaryLabel() const;
    QList<AdminFileRow*> rows() const;
    AdminFileRow* rowFor(const QString& fileName) const;
    // The placeholder shown instead of rows ("adminFilesEmpty", "adminFilesError",
    // "adminFilesLoading"), or null while rows are shown.
    QWidget* placeholder() const;

    // --- actions ---
    QCoro::Task<void> loadAllFiles();
    // The filter field's text applied to the rows already loaded.
    void applyUidFilter();
    QCoro::Task<void> forceDeleteFile(OvJson file);
    void previewFile(const OvJson& file);

Q_SIGNALS:
    // After each load that was applied, once the list shows its outcome.
    void loadFinished();
    // After a force delete was answered (and, when it succeeded, the list reloaded).
    void forceDeleteFinished(bool deleted);

private:
    void rebuild();
    QWidget* buildMain();
    void showList();
    void onFilterChanged(const QString& text);
    void clearUidFilter();
    void startLoad();

    AdminPageScaffold* m_scaffold = nullptr;
    QPointer<QToolButton> m_refresh;
    QPointer<AdminSearchField> m_filterField;
    QPointer<KitButton> m_filterButton;
    QPointer<QLabel> m_summary;
    QPointer<QVBoxLayout> m_listSlot;
    QPointer<QWidget> m_list;
    std::unique_ptr<TextController> m_filterText;

    QList<OvJson> m_allRows;
    QList<OvJson> m_shownRows;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<qint64> m_filterUid;
    quint64 m_loadGeneration = 0;
    bool m_drawnWithAccess = false;
};
