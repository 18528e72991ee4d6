#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class InlineLoadingIndicator;
class KitButton;
class QLabel;
class QProgressBar;
class QStackedWidget;
class SettingNavTile;

// The storage block of the settings screen: disk use, the local message
// database (per-conversation sizes, export, import, reset, its folder), the
// caches with their clear buttons and the file cache's size limit. It owns no
// data: every figure is measured afresh by a pass over the storage services.
class LocalStorageBlock : public QWidget
{
    Q_OBJECT
public:
    struct Figures {
        std::optional<double> freeMiB;
        std::optional<double> totalMiB;
        qint64 databaseBytes = 0;
        qint64 mediaProxyBytes = 0;
        qint64 stickerBytes = 0;
        qint64 appCacheBytes = 0;
        qint64 fileCacheBytes = 0;
        qint64 fileCacheCount = 0;
        std::optional<QString> databasePath;
    };

    struct DiskUsage {
        qint64 totalBytes = 0;
        qint64 freeBytes = 0;
        qint64 usedBytes = 0;
        int percent = 0;
    };

    // The cache limit never goes beyond this many MB (16 TiB), so that MB × 1048576
    // always fits.
    static constexpr qint64 kMaxCacheLimitMb = 16LL * 1024 * 1024;

    explicit LocalStorageBlock(QWidget* parent = nullptr);
    ~LocalStorageBlock() override;

    // Opens the list of the user's files on the server; the "Cloud Files" row is
    // hidden while none is set.
    static void setOpenCloudFiles(std::function<void(QWidget* context)> open);

    // Disk figures from MiB values (absent counts as 0); used is clamped to 0..total.
    static DiskUsage diskUsageOf(std::optional<double> totalMiB, std::optional<double> freeMiB);
    // The limit typed in MB as bytes: a whole number (negative or 0: no limit), its
    // size clamped to kMaxCacheLimitMb; nullopt for anything else ("1.5", letters, empty).
    static std::optional<qint64> cacheLimitBytesFromText(const QString& text);
    // The dialog's prefill for a stored limit: "0" below 1, else whole MB.
    static QString cacheLimitPrefill(qint64 bytes);

    const Figures& figures() const { return m_figures; }
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }

Q_SIGNALS:
    // A measurement pass ended (after the first one the block shows its content).
    void measured();
    // A clear, reset, export or import ended, whatever its outcome.
    void actionFinished();

private:
    QCoro::Task<> _load();
    QCoro::Task<> _showChatStorage();
    QCoro::Task<> _exportDatabase();
    QCoro::Task<> _importDatabase();
    QCoro::Task<> _clearMediaCache();
    QCoro::Task<> _clearAppCache();
    QCoro::Task<> _clearFileCache();
    QCoro::Task<> _clearStickerCache();
    QCoro::Task<> _clearAllCaches();
    QCoro::Task<> _resetMessages();
    QCoro::Task<> _confirmedReset();
    QCoro::Task<> _deleteRoom(QString roomId, QWidget* sheet);
    void _showFileCacheSettings();
    QCoro::Task<> _showCacheLimitDialog(QWidget* sheet);
    static bool _isDesktop();

    void _build();
    void _redraw();
    void _setBusy(bool busy);
    void _snack(const QString& text, bool error = false);

    Figures m_figures;
    bool m_loading = true;
    bool m_busy = false;

    QStackedWidget* m_stack = nullptr;
    QLabel* m_diskUnavailable = nullptr;
    QWidget* m_diskInfo = nullptr;
    QLabel* m_diskPercent = nullptr;
    QProgressBar* m_diskBar = nullptr;
    QLabel* m_diskSizes = nullptr;
    QLabel* m_diskFree = nullptr;
    SettingNavTile* m_cloudRow = nullptr;
    QLabel* m_mediaSize = nullptr;
    QLabel* m_appSize = nullptr;
    QLabel* m_fileSize = nullptr;
    QLabel* m_stickerSize = nullptr;
    QList<KitButton*> m_busyButtons;
    KitButton* m_clearAll = nullptr;
    InlineLoadingIndicator* m_clearAllSpinner = nullptr;
    SettingNavTile* m_folderRow = nullptr;
    QLabel* m_databaseSize = nullptr;
};

// Registers the block as the editor of the settings entry "localStorage".
void registerLocalStorageSettingEditors();
