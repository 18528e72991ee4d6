/*
 * Shows how much space the app's local data takes and lets the user clear, export, import or reset
 * it. _build creates the widgets once; from then on _redraw turns the figures, the loading flag
 * and the busy flag into what they show. _load fills the figures one measurement at a time, and an
 * action that succeeds corrects them or has them loaded again where they change. The actions are
 * coroutines whose awaits are bound to the block by whileAlive, while callbacks kept by rows and
 * sheets hold a QPointer to it.
 */
#include "features/settings/local_storage_block.h"

#include "features/settings/local_storage_sheets.h"
#include "features/settings/setting_editor_registry.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/format_bytes.h"
#include "base/while_alive.h"
#include "chat/chat_data_service.h"
#include "models/settings_service.h"
#include "session/auth_state.h"
#include "storage/backup_scope_error.h"
#include "storage/cache_service.h"
#include "storage/database_backup_service.h"
#include "storage/file_cache_service.h"
#include "storage/file_dialogs.h"
#include "storage/local_message_store.h"
#include "storage/media_proxy_service.h"
#include "storage/sticker_cache.h"
#include "ui/clickable_frame.h"
#include "ui/divider_line.h"
#include "ui/hold_to_confirm_button.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/setting_nav_tile.h"
#include "ui/sheet_scaffold.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcLocalStorage, "LocalStorageSettings")

namespace {

constexpr qint64 kBytesPerMb = 1048576;

std::function<void(QWidget*)>& cloudFilesOpener()
{
    // Shared by all blocks and created on first use; it stays empty until setOpenCloudFiles is
    // called, which is why it is tested before it is called.
    static std::function<void(QWidget*)> opener;
    return opener;
}

QLabel* localStorageHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setContentsMargins(16, 8, 16, 4);
    return label;
}

// A row with a title, a subtitle and a trailing text button; a tap beside the
// button runs onTap when given.
class LocalStorageActionRow : public ClickableFrame
{
public:
    LocalStorageActionRow(const QString& title, KitButton* button, std::function<void()> onTap, QWidget* parent)
        : ClickableFrame(std::move(onTap), parent)
    {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(16, 6, 8, 6);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* titleLabel = new QLabel(title, this);
        titleLabel->setWordWrap(true);
        m_subtitle = new QLabel(this);
        m_subtitle->setObjectName(QStringLiteral("subtitle"));
        texts->addWidget(titleLabel);
        texts->addWidget(m_subtitle);
        line->addLayout(texts, 1);
        line->addWidget(button);
    }
    QLabel* subtitle() const { return m_subtitle; }

private:
    QLabel* m_subtitle = nullptr;
};

// Awaits a clear step and tells whether it went through; its failure is logged.
QCoro::Task<bool> localStorageStep(QCoro::Task<> step, const char* name)
{
    // The step is already running when it arrives, as QCoro tasks start at once. Turning a failure
    // into false lets a caller await several steps in a row without the first failure skipping the
    // rest; the name only serves the log.
    try {
        co_await std::move(step);
        co_return true;
    } catch (const std::exception& error) {
        qCWarning(lcLocalStorage).noquote() << "LocalStorageSettings" << name << "failed:" << error.what();
    } catch (...) {
        qCWarning(lcLocalStorage).noquote() << "LocalStorageSettings" << name << "failed";
    }
    co_return false;
}

// Clears the block's busy flag however the action ends.
class LocalStorageBusyGuard
{
public:
    // Suits coroutines: the destructor also runs when an exception leaves the frame or the frame
    // is destroyed while suspended. release must guard its own target, which may be gone by then.
    explicit LocalStorageBusyGuard(std::function<void()> release) : m_release(std::move(release)) {}
    ~LocalStorageBusyGuard()
    {
        if (m_release) m_release();
    }
    // A copy would run release a second time.
    LocalStorageBusyGuard(const LocalStorageBusyGuard&) = delete;
    LocalStorageBusyGuard& operator=(const LocalStorageBusyGuard&) = delete;

private:
    std::function<void()> m_release;
};

// Deletes a room's stored messages and closes the sheet it was picked in, also
// when the block is gone by then.
QCoro::Task<> deleteStoredRoom(QString roomId, QPointer<SheetScaffold> sheet)
{
    // When deleteRoom throws, the dismissal is skipped and the sheet stays open. The sheet is a
    // QPointer because it may be closed during the await, and the id is a by-value parameter, so
    // it lives in this coroutine's frame.
    co_await LocalMessageStore::instance().deleteRoom(roomId);
    if (sheet) sheet->dismiss();
}

QString localStorageDiskFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace

void registerLocalStorageSettingEditors()
{
    // Neither argument of the factory is used; the block is returned without a parent, and the
    // caller has to give it one.
    SettingEditorRegistry::instance().registerEditor(
        QStringLiteral("localStorage"),
        [](const SettingItem&, QWidget*) -> QWidget* { return new LocalStorageBlock(); });
}

LocalStorageBlock::LocalStorageBlock(QWidget* parent) : QWidget(parent)
{
    // The order matters: _redraw writes into widgets that _build creates, and _load runs at once
    // up to its first real suspension, so it may touch them before the constructor returns.
    _build();
    _redraw();
    _load();
}

LocalStorageBlock::~LocalStorageBlock() = default;

void LocalStorageBlock::setOpenCloudFiles(std::function<void(QWidget*)> open)
{
    // Call this before a block is built: _build decides from it, once, whether the cloud row is
    // visible.
    cloudFilesOpener() = std::move(open);
}

// A missing figure counts as 0, and a total of 0 is what _redraw takes as unavailable. Example:
// 1000 MiB in total with 250 free gives 750 MiB used and 75 percent.
LocalStorageBlock::DiskUsage LocalStorageBlock::diskUsageOf(std::optional<double> totalMiB,
                                                            std::optional<double> freeMiB)
{
    const auto toBytes = [](std::optional<double> mib) -> qint64 {
        const double bytes = std::round(mib.value_or(0.0) * double(kBytesPerMb));
        // NaN, infinity and negative sizes become 0, so the clamp below gets its bounds in the
        // right order.
        if (!std::isfinite(bytes) || bytes <= 0) return 0;
        // Casting a double beyond the qint64 range is undefined, so the value is capped a little
        // below the maximum of about 9.22e18.
        if (bytes >= 9.0e18) return qint64(9'000'000'000'000'000'000LL);
        return qint64(bytes);
    };
    DiskUsage usage;
    usage.totalBytes = toBytes(totalMiB);
    usage.freeBytes = toBytes(freeMiB);
    // More free than total space gives 0 used, not a negative number.
    usage.usedBytes = std::clamp(usage.totalBytes - usage.freeBytes, qint64(0), usage.totalBytes);
    usage.percent =
        usage.totalBytes > 0 ? int(std::lround(double(usage.usedBytes) / double(usage.totalBytes) * 100.0)) : 0;
    return usage;
}

// Gives nullopt for text that is not a whole number, so the dialog can tell a typo from a real 0.
// "500" with blanks around it gives 524288000 and "0" gives 0, while "1.5" and "500 MB" are
// refused. A sign is accepted, and negative numbers come back as negative bytes.
std::optional<qint64> LocalStorageBlock::cacheLimitBytesFromText(const QString& text)
{
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!wholeNumber.match(trimmed).hasMatch()) return std::nullopt;
    bool ok = false;
    qint64 mb = trimmed.toLongLong(&ok);
    // Digits beyond the 64-bit range are simply a very large limit.
    if (!ok) mb = trimmed.startsWith(QLatin1Char('-')) ? -kMaxCacheLimitMb : kMaxCacheLimitMb;
    // The clamp must come before the multiplication: a large 64-bit number of megabytes would
    // overflow when turned into bytes.
    mb = std::clamp(mb, -kMaxCacheLimitMb, kMaxCacheLimitMb);
    return mb * kBytesPerMb;
}

// The reverse of cacheLimitBytesFromText for the input field: 524288000 gives 500. It rounds to
// whole megabytes, so 1572864 bytes, which is 1.5 MB, gives 2; anything below one byte gives 0.
QString LocalStorageBlock::cacheLimitPrefill(qint64 bytes)
{
    if (bytes < 1) return QStringLiteral("0");
    return QString::number(qint64(std::llround(double(bytes) / double(kBytesPerMb))));
}

bool LocalStorageBlock::_isDesktop()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS) || defined(Q_OS_LINUX)
    return true;
#else
    return false;
#endif
}

void LocalStorageBlock::_build()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);
    auto* spinner = new InlineLoadingIndicator(24, 24, m_stack);
    spinner->setObjectName(QStringLiteral("localStorageLoading"));
    // _redraw chooses the page by index: the spinner must stay at 0 and the content at 1.
    m_stack->addWidget(spinner);

    auto* content = new QWidget(m_stack);
    content->setObjectName(QStringLiteral("localStorageContent"));
    m_stack->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(4);

    // Disk usage.
    m_diskUnavailable = new QLabel(l10n.localStorageDiskUnavailable(), content);
    // This label and m_diskInfo share one place; _redraw shows exactly one of them.
    m_diskUnavailable->setObjectName(QStringLiteral("localStorageDiskUnavailable"));
    m_diskUnavailable->setContentsMargins(16, 4, 16, 4);
    QFont small = m_diskUnavailable->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_diskUnavailable->setFont(small);
    column->addWidget(m_diskUnavailable);
    m_diskInfo = new QWidget(content);
    m_diskInfo->setObjectName(QStringLiteral("localStorageDisk"));
    auto* disk = new QVBoxLayout(m_diskInfo);
    disk->setContentsMargins(16, 4, 16, 4);
    auto* top = new QHBoxLayout();
    top->addWidget(new QLabel(l10n.localStorageUsed(), m_diskInfo), 1);
    m_diskPercent = new QLabel(m_diskInfo);
    m_diskPercent->setObjectName(QStringLiteral("localStorageDiskPercent"));
    QFont bold = m_diskPercent->font();
    bold.setBold(true);
    m_diskPercent->setFont(bold);
    m_diskPercent->setStyleSheet(
        QStringLiteral("color: %1;").arg(KitStyle::color(this, KitRole::primary).name(QColor::HexArgb)));
    top->addWidget(m_diskPercent);
    disk->addLayout(top);
    m_diskBar = new QProgressBar(m_diskInfo);
    // A thousand steps let the bar move in tenths of a percent, finer than the whole percent in
    // the label; _redraw scales to the same 1000.
    m_diskBar->setRange(0, 1000);
    m_diskBar->setTextVisible(false);
    m_diskBar->setFixedHeight(8);
    disk->addWidget(m_diskBar);
    auto* bottom = new QHBoxLayout();
    m_diskSizes = new QLabel(m_diskInfo);
    m_diskSizes->setObjectName(QStringLiteral("localStorageDiskSizes"));
    m_diskFree = new QLabel(m_diskInfo);
    m_diskFree->setObjectName(QStringLiteral("localStorageDiskFree"));
    bottom->addWidget(m_diskSizes, 1);
    bottom->addWidget(m_diskFree);
    disk->addLayout(bottom);
    column->addWidget(m_diskInfo);
    column->addWidget(dividerLine(content));

    // The message database and the server files.
    QPointer<LocalStorageBlock> self(this);
    // The tasks returned by the actions that these callbacks start are dropped, which does not
    // stop them: a QCoro task runs on by itself.
    auto* chatRow = new SettingNavTile(kitGlyphIcon(KitGlyph::chatBubble, KitRole::onSurfaceVariant),
                                       l10n.localStorageChatStorage(), l10n.localStorageChatStorageHint(), [self] {
                                           if (self) self->_showChatStorage();
                                       });
    chatRow->setObjectName(QStringLiteral("localStorageChatStorageRow"));
    column->addWidget(chatRow);
    auto* exportRow = new SettingNavTile(QIcon(), l10n.localStorageExport(), QString(), [self] {
        if (self) self->_exportDatabase();
    });
    exportRow->setObjectName(QStringLiteral("localStorageExportRow"));
    column->addWidget(exportRow);
    auto* importRow = new SettingNavTile(QIcon(), l10n.localStorageImport(), QString(), [self] {
        if (self) self->_importDatabase();
    });
    importRow->setObjectName(QStringLiteral("localStorageImportRow"));
    column->addWidget(importRow);
    m_cloudRow = new SettingNavTile(kitGlyphIcon(KitGlyph::cloud, KitRole::onSurfaceVariant),
                                    l10n.localStorageCloudFiles(), l10n.localStorageCloudFilesHint(), [self] {
                                        if (self && cloudFilesOpener()) cloudFilesOpener()(self);
                                    });
    m_cloudRow->setObjectName(QStringLiteral("localStorageCloudRow"));
    m_cloudRow->setVisible(bool(cloudFilesOpener()));
    column->addWidget(m_cloudRow);

    // The caches.
    column->addWidget(dividerLine(content));
    column->addWidget(localStorageHeading(l10n.localStorageAppCache(), content));
    // Builds one cache row. The action is a pointer to a member function, so the rows can share
    // one click handler, and the returned subtitle label is kept so that _redraw can write the
    // size into it. The lambda captures locals by reference and must not outlive _build.
    const auto cacheRow = [&](const QString& title, const QString& name, auto action,
                              std::function<void()> onTap = {}) -> QLabel* {
        auto* button = new KitButton(KitButton::Kind::text, l10n.localStorageClear(), false, content);
        button->setObjectName(name);
        connect(button, &QPushButton::clicked, this, [self, action] {
            if (self) (self.data()->*action)();
        });
        // Buttons in this list are disabled by _redraw while m_busy is set, so a new button that
        // starts an action belongs here too.
        m_busyButtons.append(button);
        auto* row = new LocalStorageActionRow(title, button, std::move(onTap), content);
        row->setObjectName(name + QStringLiteral("Row"));
        column->addWidget(row);
        return row->subtitle();
    };
    m_mediaSize = cacheRow(l10n.localStorageMediaProxyCache(), QStringLiteral("localStorageClearMedia"),
                           &LocalStorageBlock::_clearMediaCache);
    m_appSize = cacheRow(l10n.localStorageImageCache(), QStringLiteral("localStorageClearApp"),
                         &LocalStorageBlock::_clearAppCache);
    m_fileSize = cacheRow(l10n.localStorageFileCache(), QStringLiteral("localStorageClearFile"),
                          &LocalStorageBlock::_clearFileCache, [self] {
                              if (self) self->_showFileCacheSettings();
                          });
    m_stickerSize = cacheRow(l10n.localStorageStickerCache(), QStringLiteral("localStorageClearSticker"),
                             &LocalStorageBlock::_clearStickerCache);

    auto* clearAllLine = new QHBoxLayout();
    clearAllLine->setContentsMargins(16, 4, 16, 4);
    m_clearAll = new KitButton(KitButton::Kind::tonal, l10n.localStorageClearAll(), false, content);
    m_clearAll->setObjectName(QStringLiteral("localStorageClearAll"));
    m_clearAll->setLeadingIcon(kitGlyphIcon(KitGlyph::deleteOutline, KitRole::primary));
    m_clearAll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_clearAll, &QPushButton::clicked, this, [self] {
        if (self) self->_clearAllCaches();
    });
    // Tied to the shared busy flag, so it also shows during a single clear or a reset, not only
    // for this button.
    m_clearAllSpinner = new InlineLoadingIndicator(16, 0, content);
    m_clearAllSpinner->setObjectName(QStringLiteral("localStorageClearAllBusy"));
    m_clearAllSpinner->hide();
    clearAllLine->addWidget(m_clearAllSpinner);
    clearAllLine->addWidget(m_clearAll, 1);
    column->addLayout(clearAllLine);

    // The local database.
    column->addWidget(dividerLine(content));
    column->addWidget(localStorageHeading(l10n.localStorageDatabase(), content));
    // The blank subtitle holds the place until _redraw puts the path there. A tap does nothing
    // while the database path is unknown.
    m_folderRow = new SettingNavTile(kitGlyphIcon(KitGlyph::folder, KitRole::onSurfaceVariant),
                                     l10n.localStorageOpenFolder(), QStringLiteral(" "), [self] {
                                         if (!self || !self->m_figures.databasePath) return;
                                         // The folder, never the file: opening the file would start
                                         // whatever program handles it.
                                         const QString folder = QFileInfo(*self->m_figures.databasePath).absolutePath();
                                         QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
                                     });
    m_folderRow->setObjectName(QStringLiteral("localStorageOpenFolderRow"));
    // _redraw shortens the path to fit one line, so wrapping is switched off.
    if (QLabel* subtitle = m_folderRow->subtitleLabel()) subtitle->setWordWrap(false);
    column->addWidget(m_folderRow);
    auto* reset = new KitButton(KitButton::Kind::text, l10n.localStorageReset(), true, content);
    reset->setObjectName(QStringLiteral("localStorageReset"));
    connect(reset, &QPushButton::clicked, this, [self] {
        if (self) self->_resetMessages();
    });
    m_busyButtons.append(reset);
    auto* databaseRow = new LocalStorageActionRow(l10n.localStorageMessageDatabase(), reset, {}, content);
    databaseRow->setObjectName(QStringLiteral("localStorageDatabaseRow"));
    m_databaseSize = databaseRow->subtitle();
    column->addWidget(databaseRow);
}

void LocalStorageBlock::_redraw()
{
    // Every change of m_figures, m_loading or m_busy needs a call to this method to become
    // visible; it creates no widgets and may be repeated freely after _build.
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_stack->setCurrentIndex(m_loading ? 0 : 1);
    const DiskUsage disk = diskUsageOf(m_figures.totalMiB, m_figures.freeMiB);
    // A total below one byte means no usable measurement; the same test keeps the division for the
    // bar away from zero.
    m_diskUnavailable->setVisible(disk.totalBytes < 1);
    m_diskInfo->setVisible(disk.totalBytes >= 1);
    if (disk.totalBytes >= 1) {
        m_diskPercent->setText(QString::number(disk.percent) + QLatin1Char('%'));
        m_diskBar->setValue(int(std::lround(double(disk.usedBytes) / double(disk.totalBytes) * 1000.0)));
        m_diskSizes->setText(formatBytes(disk.usedBytes, true) + QStringLiteral(" / ") +
                             formatBytes(disk.totalBytes, true));
        m_diskFree->setText(l10n.localStorageFree(formatBytes(disk.freeBytes, true)));
    }
    m_mediaSize->setText(formatBytes(m_figures.mediaProxyBytes, true));
    m_appSize->setText(formatBytes(m_figures.appCacheBytes, true));
    const QString fileBytes = formatBytes(m_figures.fileCacheBytes, true);
    // The count is added when either number is above zero, so cached files of zero bytes still
    // show up; with both at zero the size stands alone.
    m_fileSize->setText(m_figures.fileCacheBytes > 0 || m_figures.fileCacheCount > 0
                            ? l10n.localStorageFileCount(fileBytes, QString::number(m_figures.fileCacheCount))
                            : fileBytes);
    m_stickerSize->setText(formatBytes(m_figures.stickerBytes, true));
    m_databaseSize->setText(formatBytes(m_figures.databaseBytes, true));
    const bool showFolder = _isDesktop() && m_figures.databasePath.has_value();
    m_folderRow->setVisible(showFolder);
    if (showFolder && m_folderRow->subtitleLabel()) {
        QLabel* subtitle = m_folderRow->subtitleLabel();
        subtitle->setToolTip(*m_figures.databasePath);
        // Uses the row's width at this moment: 400 leaves 304 pixels. The minimum of 120 covers a
        // row that is very narrow or not laid out yet.
        const int width = std::max(120, m_folderRow->width() - 96);
        subtitle->setText(subtitle->fontMetrics().elidedText(*m_figures.databasePath, Qt::ElideMiddle, width));
        subtitle->show();
    }
    for (KitButton* button : std::as_const(m_busyButtons))
        button->setEnabled(!m_busy);
    m_clearAll->setEnabled(!m_busy);
    m_clearAllSpinner->setVisible(m_busy);
}

void LocalStorageBlock::_setBusy(bool busy)
{
    // One flag, not a counter: the first action to finish clears it. The redraw also picks up
    // figures changed just before, so callers set them first.
    m_busy = busy;
    _redraw();
}

void LocalStorageBlock::_snack(const QString& text, bool error)
{
    if (error)
        OrvaneSnackbarService::instance().showError(text);
    else
        OrvaneSnackbarService::instance().show(text);
}

QCoro::Task<> LocalStorageBlock::_load()
{
    // Each figure is stored as soon as it is measured. If a measurement throws a std::exception,
    // those before it are kept, the later ones keep their old values, and the content page still
    // appears because the code after the catch runs.
    try {
        const QStorageInfo storage(localStorageDiskFolder().isEmpty() ? QDir::homePath() : localStorageDiskFolder());
        if (storage.isValid() && storage.isReady()) {
            // bytesAvailable leaves out space reserved for the system, so that space is counted as
            // used.
            m_figures.freeMiB = double(storage.bytesAvailable()) / double(kBytesPerMb);
            m_figures.totalMiB = double(storage.bytesTotal()) / double(kBytesPerMb);
        }
        const qint64 databaseBytes = co_await whileAlive(this, LocalMessageStore::instance().databaseSize());
        m_figures.databaseBytes = databaseBytes;
        const std::optional<QString> path = co_await whileAlive(this, LocalMessageStore::instance().databasePath());
        m_figures.databasePath = path;
        const qint64 media = co_await whileAlive(this, MediaProxyService::instance().cacheSize());
        m_figures.mediaProxyBytes = media;
        const qint64 stickers = co_await whileAlive(this, StickerCache::instance().sizeBytes());
        m_figures.stickerBytes = stickers;
        const qint64 app = co_await whileAlive(this, CacheService::instance().getAppCacheSize());
        m_figures.appCacheBytes = app;
        const CacheStats files = co_await whileAlive(this, FileCacheService::instance().getCacheStats());
        m_figures.fileCacheBytes = files.totalBytes;
        m_figures.fileCacheCount = files.fileCount;
    } catch (const std::exception& error) {
        qCInfo(lcLocalStorage).noquote() << "LocalStorageSettings _load stopped:" << error.what();
    }
    // Nothing in these methods sets the flag again, so a reload after an import or a deletion
    // updates the numbers in place without going back to the spinner.
    m_loading = false;
    _redraw();
    // Sent after a failed measurement too: it says that the attempt is over, not that all figures
    // are fresh.
    Q_EMIT measured();
}

QCoro::Task<> LocalStorageBlock::_clearMediaCache()
{
    // The four single clears follow the same order: busy on, await the step, correct the figure,
    // busy off, then the message and the signal.
    _setBusy(true);
    const bool ok =
        co_await whileAlive(this, localStorageStep(MediaProxyService::instance().clearCache(), "_clearMediaCache"));
    // Set to 0 rather than measured again, and only on success; after a failure the last known
    // size stays. This must come before _setBusy(false), whose redraw shows it.
    if (ok) m_figures.mediaProxyBytes = 0;
    _setBusy(false);
    // Looked up after the await rather than before, so the message uses the localizations that
    // apply when the action ends.
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    _snack(ok ? l10n.localStorageCacheCleared() : l10n.localStorageFailed(), !ok);
    Q_EMIT actionFinished();
}

QCoro::Task<> LocalStorageBlock::_clearAppCache()
{
    _setBusy(true);
    const bool ok =
        co_await whileAlive(this, localStorageStep(CacheService::instance().clearAppCache(), "_clearAppCache"));
    if (ok) m_figures.appCacheBytes = 0;
    _setBusy(false);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    _snack(ok ? l10n.localStorageCacheCleared() : l10n.localStorageFailed(), !ok);
    Q_EMIT actionFinished();
}

QCoro::Task<> LocalStorageBlock::_clearFileCache()
{
    _setBusy(true);
    const bool ok =
        co_await whileAlive(this, localStorageStep(FileCacheService::instance().clearCache(), "_clearFileCache"));
    // Both numbers have to go: _redraw shows the file count as long as either one is above zero.
    if (ok) {
        m_figures.fileCacheBytes = 0;
        m_figures.fileCacheCount = 0;
    }
    _setBusy(false);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    _snack(ok ? l10n.localStorageCacheCleared() : l10n.localStorageFailed(), !ok);
    Q_EMIT actionFinished();
}

QCoro::Task<> LocalStorageBlock::_clearStickerCache()
{
    _setBusy(true);
    const bool ok = co_await whileAlive(this, localStorageStep(StickerCache::instance().clear(), "_clearStickerCache"));
    // Only this cache was touched, so the other figures need no new measurement.
    if (ok) m_figures.stickerBytes = 0;
    _setBusy(false);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    _snack(ok ? l10n.localStorageCacheCleared() : l10n.localStorageFailed(), !ok);
    Q_EMIT actionFinished();
}

QCoro::Task<> LocalStorageBlock::_clearAllCaches()
{
    _setBusy(true);
    // All four start at once; each is awaited, so none is left running unobserved.
    QCoro::Task<bool> app = localStorageStep(CacheService::instance().clearAppCache(), "_clearAllCaches app");
    QCoro::Task<bool> media = localStorageStep(MediaProxyService::instance().clearCache(), "_clearAllCaches media");
    QCoro::Task<bool> stickers = localStorageStep(StickerCache::instance().clear(), "_clearAllCaches stickers");
    QCoro::Task<bool> files = localStorageStep(FileCacheService::instance().clearCache(), "_clearAllCaches files");
    // The steps are awaited in turn but overlap in time. Since localStorageStep reports a failure
    // as false instead of throwing, a failed first step does not keep the others from being
    // awaited.
    const bool appOk = co_await whileAlive(this, std::move(app));
    const bool mediaOk = co_await whileAlive(this, std::move(media));
    const bool stickersOk = co_await whileAlive(this, std::move(stickers));
    const bool filesOk = co_await whileAlive(this, std::move(files));
    // Each figure follows its own result: if only the stickers fail, their size stays and the
    // other three caches drop to 0.
    if (appOk) m_figures.appCacheBytes = 0;
    if (mediaOk) m_figures.mediaProxyBytes = 0;
    if (stickersOk) m_figures.stickerBytes = 0;
    if (filesOk) {
        m_figures.fileCacheBytes = 0;
        m_figures.fileCacheCount = 0;
    }
    _setBusy(false);
    // One message covers all four: a single failure is enough for the error text.
    const bool ok = appOk && mediaOk && stickersOk && filesOk;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    _snack(ok ? l10n.localStorageCacheCleared() : l10n.localStorageFailed(), !ok);
    Q_EMIT actionFinished();
}

// Deletes nothing itself. It counts rooms and messages for the confirmation sheet, and the reset
// starts in _confirmedReset when the user agrees there.
QCoro::Task<> LocalStorageBlock::_resetMessages()
{
    QPointer<LocalStorageBlock> self(this);
    QList<RoomStorageStats> stats;
    try {
        stats = co_await whileAlive(this, LocalMessageStore::instance().roomStats());
    } catch (const std::exception& error) {
        qCWarning(lcLocalStorage).noquote() << "LocalStorageSettings _resetMessages failed:" << error.what();
        _snack(AppLocalizations::forContext(this).localStorageFailed(), true);
        co_return;
    }
    qint64 messages = 0;
    for (const RoomStorageStats& room : std::as_const(stats))
        messages += room.messages;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* sheet = new SheetScaffold(l10n.localStorageReset(), 0.6);
    sheet->setObjectName(QStringLiteral("databaseResetSheet"));
    // The callbacks reach the sheet through this QPointer, so one that runs after the sheet is
    // destroyed leaves it alone.
    QPointer<SheetScaffold> guardedSheet(sheet);
    sheet->setBody(new DatabaseResetSheet(
        stats.size(), messages, formatBytes(m_figures.databaseBytes, true),
        [self, guardedSheet] {
            if (guardedSheet) guardedSheet->dismiss();
            if (self) self->_confirmedReset();
        },
        [guardedSheet] {
            if (guardedSheet) guardedSheet->dismiss();
        },
        sheet));
    // The sheet was created without a parent, so when opening fails it has to be deleted here.
    if (!sheet->open(this)) sheet->deleteLater();
}

QCoro::Task<> LocalStorageBlock::_confirmedReset()
{
    // Unlike the cache clears, this leaves the busy flag to the guard, which acts after the last
    // line. actionFinished is therefore sent while the buttons are still disabled, and the new
    // size appears with the guard's redraw.
    QPointer<LocalStorageBlock> self(this);
    _setBusy(true);
    LocalStorageBusyGuard release([self] {
        if (self) self->_setBusy(false);
    });
    bool ok = true;
    try {
        co_await whileAlive(this, ChatDataService::instance().history().clearLocalMessageDatabase());
    } catch (const std::exception& error) {
        qCWarning(lcLocalStorage).noquote() << "LocalStorageSettings _resetMessages failed:" << error.what();
        ok = false;
    }
    if (ok) m_figures.databaseBytes = 0;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    _snack(ok ? l10n.localStorageCacheCleared() : l10n.localStorageFailed(), !ok);
    Q_EMIT actionFinished();
}

// Collects the stored rooms for the list in the sheet. The statistics come from the message store
// and the names from the chat service; the room id links the two.
QCoro::Task<> LocalStorageBlock::_showChatStorage()
{
    QPointer<LocalStorageBlock> self(this);
    QList<RoomStorageStats> stats;
    try {
        stats = co_await whileAlive(this, LocalMessageStore::instance().roomStats());
    } catch (const std::exception& error) {
        qCWarning(lcLocalStorage).noquote() << "LocalStorageSettings _showChatStorage failed:" << error.what();
        _snack(AppLocalizations::forContext(this).localStorageFailed(), true);
        co_return;
    }
    QHash<QString, QString> names;
    // Only rooms in the current chat list get a name here; a stored room that is not in it has no
    // entry in the map.
    for (const ChatRoom& room : ChatDataService::instance().list().rooms())
        names.insert(room.id, room.name);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* sheet = new SheetScaffold(l10n.localStorageChatStorage(), 0.92);
    sheet->setObjectName(QStringLiteral("chatStorageSheet"));
    QPointer<SheetScaffold> guardedSheet(sheet);
    sheet->setBody(buildChatStorageList(stats, names, [self, guardedSheet](const QString& roomId) {
        if (self) self->_deleteRoom(roomId, guardedSheet);
    }));
    if (!sheet->open(this)) sheet->deleteLater();
}

QCoro::Task<> LocalStorageBlock::_deleteRoom(QString roomId, QWidget* sheet)
{
    // The cast gives null for any other widget, and deleteStoredRoom then merely skips the
    // closing. The QPointer is made before the first await, while the raw pointer is still valid.
    QPointer<SheetScaffold> guardedSheet(qobject_cast<SheetScaffold*>(sheet));
    try {
        co_await whileAlive(this, deleteStoredRoom(roomId, guardedSheet));
    } catch (const std::exception& error) {
        qCWarning(lcLocalStorage).noquote() << "LocalStorageSettings _deleteRoom failed:" << error.what();
        _snack(AppLocalizations::forContext(this).localStorageFailed(), true);
        co_return;
    }
    // The freed size is not known here, so everything is measured again.
    co_await whileAlive(this, _load());
}

QCoro::Task<> LocalStorageBlock::_exportDatabase()
{
    // The export is made for one server and one user, so without a user id it ends with an error
    // before anything is written.
    const std::optional<qint64> uid = AuthState::instance().uid();
    if (!uid) {
        _snack(AppLocalizations::forContext(this).localStorageFailed(), true);
        Q_EMIT actionFinished();
        co_return;
    }
    // Two flags for three outcomes: written gives the success text, failed the error, and neither
    // gives no message, which happens when exportMessages returns false without throwing.
    bool written = false;
    bool failed = false;
    try {
        const QString base = co_await whileAlive(this, OvApiClient::instance().transport().getBaseUrl());
        written = co_await whileAlive(this, DatabaseBackupService::instance().exportMessages(base, *uid));
    } catch (const std::exception& error) {
        qCWarning(lcLocalStorage).noquote() << "LocalStorageSettings _exportDatabase failed:" << error.what();
        failed = true;
    }
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (failed) _snack(l10n.localStorageFailed(), true);
    if (written) _snack(l10n.localStorageExported());
    Q_EMIT actionFinished();
}

QCoro::Task<> LocalStorageBlock::_importDatabase()
{
    if (!AuthState::instance().uid()) {
        _snack(AppLocalizations::forContext(this).localStorageFailed(), true);
        Q_EMIT actionFinished();
        co_return;
    }
    // Stays empty when no file was chosen or the user declined, and then no message is shown.
    // Being optional, it keeps that apart from an import of 0 messages, which is reported.
    std::optional<int> count;
    bool failed = false;
    try {
        // The local shared_ptr keeps the dialogs object alive while the file dialog is open.
        const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
        const QStringList extensions{QStringLiteral("json")};
        const std::optional<QString> path = co_await whileAlive(this, dialogs->openFilePath(extensions));
        if (path) {
            // C++ does not allow co_await inside a catch handler, so the error is copied out and
            // the question is asked after the handler has ended.
            std::optional<BackupScopeError> otherScope;
            try {
                // The first try passes false; only after an explicit yes is the same file imported
                // again with true.
                count = co_await whileAlive(this, DatabaseBackupService::instance().importMessagesFrom(*path, false));
            } catch (const BackupScopeError& error) {
                otherScope = error;
            }
            // A backup of another server or user is imported only when the user says so.
            if (otherScope) {
                const AppLocalizations& l10n = AppLocalizations::forContext(this);
                // Builds for example "server #7". Without a user id only the server is named, and
                // if nothing but blanks is left the text for an unknown origin is used.
                QString named = otherScope->backupServer();
                if (otherScope->backupUid()) named += QStringLiteral(" #") + QString::number(*otherScope->backupUid());
                if (named.trimmed().isEmpty()) named = l10n.localStorageUnknownScope();
                OrvaneDialogOptions<bool> options;
                // Cancel carries no value, so it counts as a no through value_or(false).
                options.actions = {{l10n.localStorageCancel(), std::nullopt, false, false},
                                   {l10n.localStorageImportAnyway(), true, true, false}};
                const std::optional<bool> confirmed =
                    co_await whileAlive(this, showOrvaneInfoDialog<bool>(this, l10n.localStorageOtherScope(named),
                                                                         l10n.localStorageOtherScopeTitle(), options));
                if (confirmed.value_or(false))
                    count =
                        co_await whileAlive(this, DatabaseBackupService::instance().importMessagesFrom(*path, true));
            }
        }
    } catch (const std::exception& error) {
        qCWarning(lcLocalStorage).noquote() << "LocalStorageSettings _importDatabase failed:" << error.what();
        failed = true;
    }
    // A failure wins over a count. After a success the figures are loaded first, so the sizes are
    // redrawn before the message appears.
    if (failed) {
        _snack(AppLocalizations::forContext(this).localStorageFailed(), true);
    } else if (count) {
        co_await whileAlive(this, _load());
        _snack(AppLocalizations::forContext(this).localStorageImported(QString::number(*count)));
    }
    Q_EMIT actionFinished();
}

void LocalStorageBlock::_showFileCacheSettings()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* sheet = new SheetScaffold(l10n.localStorageFileCacheSettings(), 0.6);
    sheet->setObjectName(QStringLiteral("fileCacheSheet"));
    auto* body = new QWidget(sheet);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 16);
    const FileCacheService& files = FileCacheService::instance();
    // Read once when the sheet opens: 524288000 bytes show as 500. _showCacheLimitDialog closes
    // the sheet after a change, so the row need not follow the setting.
    const QString limit =
        files.isCacheLimitEnabled()
            ? l10n.localStorageLimitMb(QString::number(std::llround(double(files.maxCacheSizeBytes()) / kBytesPerMb)))
            : l10n.localStorageUnlimited();
    QPointer<LocalStorageBlock> self(this);
    QPointer<SheetScaffold> guardedSheet(sheet);
    auto* row = new SettingNavTile(kitGlyphIcon(KitGlyph::folder, KitRole::onSurfaceVariant),
                                   l10n.localStorageCacheLimit(), limit, [self, guardedSheet] {
                                       if (self) self->_showCacheLimitDialog(guardedSheet);
                                   });
    row->setObjectName(QStringLiteral("fileCacheLimitRow"));
    column->addWidget(row);
    column->addWidget(dividerLine(body));
    auto* hint = new QLabel(l10n.localStorageFileCacheHint(), body);
    hint->setWordWrap(true);
    hint->setContentsMargins(16, 8, 16, 0);
    column->addWidget(hint);
    column->addStretch(1);
    sheet->setBody(body);
    if (!sheet->open(this)) sheet->deleteLater();
}

QCoro::Task<> LocalStorageBlock::_showCacheLimitDialog(QWidget* sheet)
{
    // The raw pointer could dangle after the dialog's await, so only the guarded one is used from
    // here on.
    QPointer<QWidget> guardedSheet(sheet);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // The fallback for a missing setting is 500 MB, as 500 x 1048576 = 524288000.
    const qint64 stored =
        SettingsService::instance().getValue<qint64>(QStringLiteral("fileCacheMaxSizeBytes"), 524288000);

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new QLabel(l10n.localStorageLimitField(), content));
    auto* field = new QLineEdit(cacheLimitPrefill(stored), content);
    field->setObjectName(QStringLiteral("cacheLimitInput"));
    // Only a hint for on-screen keyboards; other characters can still be typed or pasted, so the
    // text is checked after the dialog.
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(field);
    auto* hint = new QLabel(l10n.localStorageLimitHint(), content);
    QFont small = hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    hint->setFont(small);
    column->addWidget(hint);
    QPointer<QLineEdit> guardedField(field);

    OrvaneDialogOptions<bool> options;
    options.content = content;
    options.actions = {{l10n.localStorageCancel(), std::nullopt, false, false},
                       {l10n.localStorageOk(), true, true, false}};
    const std::optional<bool> accepted =
        co_await whileAlive(this, showOrvaneInfoDialog<bool>(this, QString(), l10n.localStorageSetLimit(), options));
    if (!accepted.value_or(false)) co_return;
    // The field may be deleted along with the dialog; it then counts as no text and is refused
    // below like a typo.
    const QString text = guardedField ? guardedField->text() : QString();
    const std::optional<qint64> bytes = cacheLimitBytesFromText(text);
    if (!bytes) {
        // Nothing is stored: "1.5" or a typo must not silently mean "no limit".
        _snack(AppLocalizations::forContext(this).localStorageLimitInvalid(), true);
        // The sheet is left open on this path, so its row can be tapped for another try.
        Q_EMIT actionFinished();
        co_return;
    }
    try {
        co_await whileAlive(this, FileCacheService::instance().setMaxCacheSize(*bytes));
    } catch (const std::exception& error) {
        qCWarning(lcLocalStorage).noquote() << "LocalStorageSettings _showCacheLimitDialog failed:" << error.what();
        _snack(AppLocalizations::forContext(this).localStorageFailed(), true);
    }
    // Reached after a failed change as well. The sheet is closed because its row still shows the
    // limit from when it was opened.
    if (auto* scaffold = qobject_cast<SheetScaffold*>(guardedSheet.data())) scaffold->dismiss();
    co_await whileAlive(this, _load());
    Q_EMIT actionFinished();
}
