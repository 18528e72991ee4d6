/*
 * Shows the user's server storage, its quota above its files, and lets them upload, preview,
 * release and delete. Loading writes the state fields and then calls showState, which derives the
 * visible page, the figures and the rows from them; uploads drive the title and the progress bar
 * in the same way through showProgress. The actions are coroutines that test after their awaits
 * whether the page is still shown before they touch it. A successful upload or change ends in a
 * fresh load, so the list mirrors the server's answer and is never edited locally.
 */
#include "features/files/storage_management_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/files/server_file_preview.h"
#include "features/files/server_file_record.h"
#include "features/files/server_file_row.h"
#include "features/files/storage_quota_panel.h"
#include "features/messages/media/file_attachment_view.h"
#include "models/file_attachment.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "storage/file_dialogs.h"
#include "storage/file_service.h"
#include "ui/app_sheet.h"
#include "ui/empty_state.h"
#include "ui/error_state.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/layout_items.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/pull_to_refresh.h"
#include "ui/sheet_scaffold.h"
#include "ui/symbol_icons.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

Q_LOGGING_CATEGORY(lcStorageManagement, "StorageManagementScreen")

namespace {

QFrame* storageDivider(QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setFixedHeight(1);
    // The colour comes from the Window role of the frame's own palette, which is painted only
    // while the background is filled automatically.
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, KitStyle::color(parent, KitRole::outlineVariant));
    divider->setPalette(palette);
    return divider;
}

} // namespace

StorageManagementScreen::StorageManagementScreen(QWidget* parent) : PlainOverlayPage(parent)
{
    setObjectName(QStringLiteral("storageManagementScreen"));
    setAutoFillBackground(true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new PageTitleBar(l10n.serverFilesTitle(), PageTitleBar::Back::own, l10n.routeBack(), this);
    m_title = bar->titleLabel();
    m_title->setObjectName(QStringLiteral("storageTitle"));
    m_back = bar->backButton();
    m_back->setObjectName(QStringLiteral("storageBack"));
    connect(bar, &PageTitleBar::backClicked, this, &StorageManagementScreen::closePage);
    m_upload = serverFileIconButton("upload", KitRole::onSurface, l10n.serverFilesUpload(),
                                    QStringLiteral("storageUpload"), bar);
    // The lambda drops the returned task; the coroutine carries on without anyone awaiting it.
    connect(m_upload, &QToolButton::clicked, this, [this] { _uploadFile(); });
    bar->addTrailing(m_upload);
    m_refresh = serverFileIconButton("refresh", KitRole::onSurface, l10n.serverFilesRefresh(),
                                     QStringLiteral("storageRefresh"), bar);
    connect(m_refresh, &QToolButton::clicked, this, [this] { _loadData(); });
    bar->addTrailing(m_refresh);
    column->addWidget(bar);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("storageUploadProgress"));
    // One step is a tenth of a percent, matching the factor of 1000 in showProgress.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(3);
    m_progress->hide();
    column->addWidget(m_progress);

    auto* loadingView = new QWidget();
    auto* loadingColumn = new QVBoxLayout(loadingView);
    loadingColumn->addStretch();
    loadingColumn->addWidget(new InlineLoadingIndicator(28, 0, loadingView), 0, Qt::AlignHCenter);
    loadingColumn->addStretch();
    m_errorState = new ErrorState(
        l10n.serverFilesLoadFailed(), QString(), [this] { _loadData(); }, l10n.serverFilesRetry());
    m_errorState->setObjectName(QStringLiteral("storageError"));

    m_content = new QWidget();
    auto* contentColumn = new QVBoxLayout(m_content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    m_quota = new StorageQuotaPanel(m_content);
    contentColumn->addWidget(m_quota);
    contentColumn->addWidget(storageDivider(m_content));

    // The pull action is stored in both list pages, so it holds a guarded pointer and does nothing
    // once the screen is gone. It finishes only when the load has finished.
    QPointer<StorageManagementScreen> self(this);
    const auto pull = [self]() -> QCoro::Task<void> {
        if (self) co_await whileAlive(self, self->_loadData());
    };
    m_lists = new QStackedWidget(m_content);
    auto* uploadAction = new KitButton(KitButton::Kind::tonal, l10n.serverFilesUpload());
    uploadAction->setObjectName(QStringLiteral("storageEmptyUpload"));
    uploadAction->setLeadingIcon(Symbols::icon({"upload"}, KitRole::onSecondaryContainer));
    connect(uploadAction, &QAbstractButton::clicked, this, [this] { _uploadFile(); });
    auto* emptyColumnHost = new QWidget();
    auto* emptyColumn = new QVBoxLayout(emptyColumnHost);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->setObjectName(QStringLiteral("storageEmptyColumn"));
    // Has to stay the first item of this column: rebuildList looks for the spacer at index 0 and
    // resizes it there.
    emptyColumn->addSpacing(0); // the gap above, set from the window's height when shown
    m_emptyState = new EmptyState(
        {Symbols::icon({"cloud_off"}, KitRole::onSurfaceVariant), l10n.serverFilesEmpty(), QString(), uploadAction});
    m_emptyState->setObjectName(QStringLiteral("storageEmpty"));
    emptyColumn->addWidget(m_emptyState);
    emptyColumn->addStretch(1);
    m_emptyPage = new PullToRefresh(emptyColumnHost, pull, true, m_lists);

    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_listHost = new QWidget(scroll);
    m_listHost->setObjectName(QStringLiteral("storageFileList"));
    m_listLayout = new QVBoxLayout(m_listHost);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    // The stretch keeps a short list at the top. It stays the last item, and rebuildList inserts
    // in front of it at count() - 1.
    m_listLayout->addStretch(1);
    scroll->setWidget(m_listHost);
    m_listPage = new PullToRefresh(scroll, pull, false, m_lists);
    m_lists->addWidget(m_emptyPage);
    m_lists->addWidget(m_listPage);
    contentColumn->addWidget(m_lists, 1);

    // There is no page for the empty state because showState never asks for it. An account without
    // files counts as content, so the quota stays visible and the inner stack shows the empty
    // page.
    m_body = new LoadStateBody({loadingView, m_errorState, nullptr, m_content}, this);
    column->addWidget(m_body, 1);
    showState();
    // Runs in place up to its first await and calls showState on the way, so every widget used
    // there must exist by now.
    _loadData();
}

StorageManagementScreen* StorageManagementScreen::open(QWidget* context)
{
    QWidget* host = context;
    AppRouter* router = appRouterOf(context);
    // The screen covers the router's current page when there is one, and otherwise the widget it
    // was opened from.
    if (router && router->currentPage()) host = router->currentPage();
    auto* screen = new StorageManagementScreen();
    screen->coverHost(host);
    return screen;
}

bool StorageManagementScreen::isShown() const
{
    return !isClosed();
}

QWidget* StorageManagementScreen::currentBody() const
{
    return m_body->currentWidget();
}

QList<ServerFileRow*> StorageManagementScreen::rows() const
{
    return m_listHost->findChildren<ServerFileRow*>();
}

std::optional<double> StorageManagementScreen::nextProgress(std::optional<double> shown, qint64 sent, qint64 total)
{
    if (!shown || total <= 0) return std::nullopt;
    const double fraction = std::clamp(double(sent) / double(total), 0.0, 1.0);
    // Comes before the test for completion, so a repeated report of 100 % is dropped.
    if (fraction == *shown) return std::nullopt;
    // The end is reported however small the last step is; from 0.995 the bar would otherwise never
    // reach 1.
    if (fraction >= 1.0 || std::abs(fraction - *shown) >= 0.01) return fraction;
    return std::nullopt;
}

void StorageManagementScreen::showState()
{
    // A second load cannot be started from the button while one runs. Other callers still can,
    // which is why _loadData counts its generations.
    m_refresh->setEnabled(!m_loading);
    m_body->setState(LoadStateBody::stateFor(m_loading, m_error.has_value(), false));
    if (m_body->state() == LoadStateBody::State::error) {
        const AppLocalizations& l10n = AppLocalizations::forContext(this);
        m_errorState->titleLabel()->setText(*m_error == StorageError::notLoggedIn ? l10n.serverFilesNotLoggedIn()
                                                                                  : l10n.serverFilesLoadFailed());
    } else if (m_body->state() == LoadStateBody::State::content) {
        // Figures and rows are rebuilt together each time the content is shown, from the two
        // fields that a successful load sets together.
        m_quota->setFigures(StorageQuotaPanel::Figures::of(m_storageInfo));
        rebuildList();
    }
}

void StorageManagementScreen::showProgress()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // The optional value is both the amount and the sign that an upload is running: with one, the
    // button is off and the bar visible; without one, the plain title returns.
    m_upload->setEnabled(!m_uploadProgress);
    m_progress->setVisible(m_uploadProgress.has_value());
    if (!m_uploadProgress) {
        m_title->setText(l10n.serverFilesTitle());
        return;
    }
    // A progress of 0.374 sets the bar to 374 and the title to "37%".
    m_progress->setValue(int(std::lround(*m_uploadProgress * 1000)));
    m_title->setText(l10n.serverFilesTitle() + QStringLiteral(" \u00b7 ") +
                     QString::number(std::lround(*m_uploadProgress * 100)) + QStringLiteral("%"));
}

void StorageManagementScreen::rebuildList()
{
    clearLayoutItems(m_listLayout, 1);
    if (m_files.isEmpty()) {
        if (auto* column = qobject_cast<QVBoxLayout*>(m_emptyState->parentWidget()->layout())) {
            if (QSpacerItem* gap = column->itemAt(0)->spacerItem()) {
                // The gap is 18 % of the window's height, 180 for a window of 1000. It is worked
                // out each time the empty list is shown, not when the window is resized.
                gap->changeSize(0, int(window()->height() * 0.18), QSizePolicy::Minimum, QSizePolicy::Fixed);
                // A changed spacer has no effect until its layout is invalidated.
                column->invalidate();
            }
        }
        m_lists->setCurrentWidget(m_emptyPage);
        return;
    }
    QPointer<StorageManagementScreen> self(this);
    int index = 0;
    for (const OvJson& record : std::as_const(m_files)) {
        // The divider goes in before every row but the first, so three files get two.
        if (index++ > 0) {
            auto* holder = new QWidget(m_listHost);
            auto* holderRow = new QHBoxLayout(holder);
            // Starts the line under the texts: the row's margin of 16, the badge's 44 and the
            // spacing of 12 make 72.
            holderRow->setContentsMargins(72, 0, 0, 0);
            holderRow->addWidget(storageDivider(holder));
            m_listLayout->insertWidget(m_listLayout->count() - 1, holder);
        }
        auto* row = new ServerFileRow(record, ServerFileRow::Mode::manage, m_listHost);
        // Each connection keeps its own copy of the record, so a click acts on the file the row
        // was built for even after m_files has been replaced.
        connect(row, &ServerFileRow::previewRequested, this, [self, record] {
            if (self) self->_showFileActions(record);
        });
        connect(row, &ServerFileRow::releaseRequested, this, [self, record] {
            if (self) self->_dereferenceFile(record);
        });
        connect(row, &ServerFileRow::deleteRequested, this, [self, record] {
            if (self) self->_deleteFile(record);
        });
        m_listLayout->insertWidget(m_listLayout->count() - 1, row);
    }
    m_lists->setCurrentWidget(m_listPage);
}

QCoro::Task<> StorageManagementScreen::_loadData()
{
    // Marks this load as the latest. When load 2 starts while load 1 waits, load 1 finds the
    // counter changed and leaves, without clearing m_loading or emitting loaded().
    const int generation = ++m_loadGeneration;
    m_loading = true;
    m_error.reset();
    showState();
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    // Without credentials no request is sent, but loaded() is still emitted, so a listener learns
    // of this outcome too.
    if (!uid || !password) {
        m_loading = false;
        m_error = StorageError::notLoggedIn;
        showState();
        Q_EMIT loaded();
        co_return;
    }
    bool failed = false;
    QList<OvJson> files;
    std::optional<OvJson> info;
    try {
        // Both requests are under way before either answer is awaited.
        QCoro::Task<QList<OvJson>> filesRequest = OvApiClient::instance().admin().getUserFiles(*uid, *password);
        QCoro::Task<std::optional<OvJson>> infoRequest =
            OvApiClient::instance().admin().getStorageInfo(*uid, *password);
        // Both answers are needed: if either request throws, the whole load counts as failed and
        // neither result is stored.
        files = co_await whileAlive(this, std::move(filesRequest));
        info = co_await whileAlive(this, std::move(infoRequest));
    } catch (const std::exception& e) {
        if (isShown()) qCWarning(lcStorageManagement) << "StorageManagement load failed" << e.what();
        failed = true;
    }
    // A later load has started meanwhile: its answer is the one shown.
    if (!isShown() || generation != m_loadGeneration) co_return;
    m_loading = false;
    if (failed) {
        // The files and figures of the last good load stay in their fields; the error page merely
        // takes their place until another load succeeds.
        m_error = StorageError::loadFailed;
    } else {
        m_files = files;
        m_storageInfo = info;
    }
    showState();
    Q_EMIT loaded();
}

// Goes through choosing a file, comparing it with the server's limit, reading it whole into memory
// and sending it. The progress display begins only at the last of these steps, so a file refused
// earlier leads to a message and leaves the title and bar alone.
QCoro::Task<> StorageManagementScreen::_uploadFile()
{
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return;
    QPointer<StorageManagementScreen> self(this);
    const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
    const std::optional<QString> path = co_await whileAlive(this, dialogs->openFilePath({}));
    // The page may have been closed while the dialog was open; a cancelled dialog ends here
    // without a message.
    if (!isShown() || !path || path->isEmpty()) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneSnackbarService& snackbar = OrvaneSnackbarService::instance();
    const QFileInfo info(*path);
    // Catches folders and missing files before the server is asked for its limit.
    if (!info.isFile() || !info.isReadable()) {
        snackbar.show(l10n.serverFilesUnreadable());
        co_return;
    }
    const QString name = info.fileName();
    const auto tooLarge = [&l10n, &snackbar](qint64 limit) {
        // The limit is shown in units of 1048576 bytes, rounded, so 26214400 becomes 25.
        snackbar.show(l10n.serverFilesTooLarge(QString::number(std::llround(double(limit) / 1048576.0))));
    };
    bool started = false;
    bool failed = false;
    try {
        // The size on disk is checked against the server's limit before a byte is read.
        const std::optional<qint64> limit = co_await whileAlive(this, OvApiClient::instance().files().getMaxFileSize());
        if (!isShown()) co_return;
        // When the server gives no limit, this test and the later one are skipped and the file is
        // read to its end.
        if (limit && info.size() > *limit) {
            tooLarge(*limit);
            co_return;
        }
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) {
            snackbar.show(l10n.serverFilesUnreadable());
            co_return;
        }
        // One byte past the limit is enough to see a file that grew since it was measured.
        QByteArray bytes = limit ? file.read(*limit + 1) : file.readAll();
        if (file.error() != QFileDevice::NoError) {
            snackbar.show(l10n.serverFilesUnreadable());
            co_return;
        }
        file.close();
        if (limit && bytes.size() > *limit) {
            tooLarge(*limit);
            co_return;
        }
        // Taken before the bytes are moved into the upload, since their size cannot be relied on
        // afterwards.
        const qint64 total = bytes.size();
        // Tells the code after the try block that the progress display was switched on and has to
        // be taken down, also when the upload throws.
        started = true;
        m_uploadProgress = 0.0;
        showProgress();
        // Reports may arrive after the page is gone, so the callback uses the guarded pointer and
        // not this.
        const FileService::Progress onProgress = [self, total](qint64 sent) {
            if (!self || !self->isShown()) return;
            const std::optional<double> next = nextProgress(self->m_uploadProgress, sent, total);
            if (!next) return;
            self->m_uploadProgress = next;
            self->showProgress();
        };
        const std::optional<QString> hash = co_await whileAlive(
            this, FileService::instance().uploadBytes(std::move(bytes), name, password, uid, onProgress));
        if (!isShown()) co_return;
        // An upload that ends without a hash has failed without an exception and gets its own
        // message; exceptions are reported after the try block.
        if (!hash) {
            snackbar.show(l10n.serverFilesUploadFailed());
        } else {
            snackbar.show(l10n.serverFilesUploaded(name));
            // The new list is awaited while the progress is still shown, so the upload button
            // comes back and uploadFinished is emitted only after this load has ended.
            co_await whileAlive(this, _loadData());
        }
    } catch (const std::exception& e) {
        qCWarning(lcStorageManagement) << "Storage upload failed" << e.what();
        failed = true;
    }
    if (!isShown()) co_return;
    if (failed) snackbar.show(l10n.serverFilesUploadError());
    if (started) {
        m_uploadProgress.reset();
        showProgress();
    }
    // Marks the end of an attempt that got this far, successful or not. The early exits, such as a
    // cancelled dialog or a file over the limit, return without it.
    Q_EMIT uploadFinished();
}

void StorageManagementScreen::_showFileActions(const OvJson& record)
{
    showServerFilePreview(this, record, QStringLiteral("storagePreviewSheet"));
}

QCoro::Task<> StorageManagementScreen::_deleteFile(OvJson record)
{
    co_await whileAlive(this, changeFile(std::move(record), Change::remove));
}

QCoro::Task<> StorageManagementScreen::_dereferenceFile(OvJson record)
{
    co_await whileAlive(this, changeFile(std::move(record), Change::release));
}

// Shared path of delete and release: ask, send, report, reload. The record is taken by value
// because a coroutine goes on after its caller has returned, when a reference could point to a
// destroyed object.
QCoro::Task<> StorageManagementScreen::changeFile(OvJson record, Change change)
{
    const AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    if (!uid || !password) co_return;
    const ServerFileRecord file = ServerFileRecord::fromJson(record);
    // The server names the file by its hash; without one there is nothing to ask it.
    if (!file.canChange()) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const QString name = file.shownName(l10n);
    const bool remove = change == Change::remove;
    OrvaneDialogOptions<bool> options;
    options.icon = remove ? Symbols::icon({"delete"}, KitRole::error) : kitGlyphIcon(KitGlyph::linkOff, KitRole::error);
    const QString confirmLabel = remove ? l10n.serverFilesDelete() : l10n.serverFilesRelease();
    options.actions = {OrvaneDialogAction<bool>{l10n.serverFilesCancel(), false, false, false},
                       OrvaneDialogAction<bool>{confirmLabel, true, true, remove}};
    const QString message = remove ? l10n.serverFilesDeleteConfirm(name) : l10n.serverFilesReleaseConfirm(name);
    const std::optional<bool> confirmed =
        co_await whileAlive(this, showOrvaneErrorDialog<bool>(this, message, confirmLabel, options, false));
    // Cancelling gives false and a dialog closed without an answer gives no value; both leave the
    // file alone.
    if (!isShown() || !confirmed.value_or(false)) co_return;
    bool done = false;
    OvApiClient& api = OvApiClient::instance();
    if (remove)
        done = co_await whileAlive(this, api.admin().deleteFile(*uid, *password, file.hash));
    else
        done = co_await whileAlive(this, api.admin().dereferenceFile(*uid, *password, file.hash));
    if (!isShown()) co_return;
    OrvaneSnackbarService& snackbar = OrvaneSnackbarService::instance();
    // A refused request changes nothing on the page, so the list is not loaded again.
    if (!done) {
        snackbar.show(remove ? l10n.serverFilesDeleteFailed() : l10n.serverFilesReleaseFailed());
        Q_EMIT changeFinished();
        co_return;
    }
    snackbar.show(remove ? l10n.serverFilesDeleted(name) : l10n.serverFilesReleased(name));
    // Emitted before the reload, so a listener still finds the old rows; loaded() follows when the
    // new ones are in place.
    Q_EMIT changeFinished();
    co_await whileAlive(this, _loadData());
}
