#pragma once

#include "ui/load_state_body.h"

#include "base/ov_json.h"
#include "ui/plain_overlay_page.h"

#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class EmptyState;
class ErrorState;
class QLabel;
class QProgressBar;
class QToolButton;
class QVBoxLayout;
class ServerFileRow;
class StorageQuotaPanel;

// The signed-in user's uploads on the server: the quota and how much of it is
// used, the list of files, and upload, preview, release and delete. Nothing is
// kept locally: every visit and every change loads the list and the figures
// from the server again. A page without a route: open lays it over the page
// shown; Esc, Alt+Left and its back button close it.
class StorageManagementScreen : public PlainOverlayPage
{
    Q_OBJECT
public:
    enum class StorageError { notLoggedIn, loadFailed };

    explicit StorageManagementScreen(QWidget* parent = nullptr);

    // Opens the page over the page shown in context's window (context itself
    // when the window has no router); it deletes itself once it is closed.
    static StorageManagementScreen* open(QWidget* context);

    // The upload progress to show after sent of total bytes, or none when the
    // shown value should stay: the bar moves when the fraction reaches 1 or has
    // moved by at least 0.01, so an upload redraws it about a hundred times at most.
    static std::optional<double> nextProgress(std::optional<double> shown, qint64 sent, qint64 total);

    QCoro::Task<> _loadData();
    QCoro::Task<> _uploadFile();
    void _showFileActions(const OvJson& record);
    QCoro::Task<> _deleteFile(OvJson record);
    QCoro::Task<> _dereferenceFile(OvJson record);

    bool isLoading() const { return m_loading; }
    std::optional<StorageError> error() const { return m_error; }
    const QList<OvJson>& files() const { return m_files; }
    std::optional<double> uploadProgress() const { return m_uploadProgress; }

    QLabel* titleLabel() const { return m_title; }
    QToolButton* backButton() const { return m_back; }
    QToolButton* uploadButton() const { return m_upload; }
    QToolButton* refreshButton() const { return m_refresh; }
    QProgressBar* progressBar() const { return m_progress; }
    StorageQuotaPanel* quotaPanel() const { return m_quota; }
    ErrorState* errorState() const { return m_errorState; }
    EmptyState* emptyState() const { return m_emptyState; }
    // The page of the body shown now: the loading indicator, the error view or the content.
    QWidget* currentBody() const;
    QWidget* loadingView() const { return m_body->view(LoadStateBody::State::loading); }
    QWidget* contentView() const { return m_content; }
    QList<ServerFileRow*> rows() const;

Q_SIGNALS:
    // A load ended and its answer is shown.
    void loaded();
    // An upload ended (whatever its outcome).
    void uploadFinished();
    // A delete or release got its answer.
    void changeFinished();

private:
    enum class Change { remove, release };
    QCoro::Task<> changeFile(OvJson record, Change change);
    bool isShown() const;
    void showState();
    void showProgress();
    void rebuildList();

    QList<OvJson> m_files;
    std::optional<OvJson> m_storageInfo;
    bool m_loading = true;
    std::optional<double> m_uploadProgress;
    std::optional<StorageError> m_error;
    int m_loadGeneration = 0;

    QLabel* m_title = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_upload = nullptr;
    QToolButton* m_refresh = nullptr;
    QProgressBar* m_progress = nullptr;
    LoadStateBody* m_body = nullptr;
    ErrorState* m_errorState = nullptr;
    QWidget* m_content = nullptr;
    StorageQuotaPanel* m_quota = nullptr;
    QStackedWidget* m_lists = nullptr;
    QWidget* m_emptyPage = nullptr;
    EmptyState* m_emptyState = nullptr;
    QWidget* m_listPage = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
};
