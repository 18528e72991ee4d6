/*
 * Shows the stored files to administrators and runs the loads, the owner filter and the force
 * deletes behind that list. rebuild() draws the frame for the access the account has at that
 * moment, and showList() fills its list slot from the row lists, the loading flag, the error and
 * the active filter. Code that changes this state therefore calls showList() afterwards. Loads and
 * deletes are coroutines that take the credentials from AuthState shortly before sending and check
 * isClosed() before they act on the answer. A successful delete ends in a fresh load rather than
 * in removing the row by hand.
 */
#include "features/admin/admin_file_management_screen.h"

#include "api/api_error_from.h"
#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/format_bytes.h"
#include "base/while_alive.h"
#include "features/files/server_file_preview.h"
#include "features/files/server_file_record.h"
#include "features/files/server_file_row.h"
#include "features/messages/media/file_attachment_view.h"
#include "models/file_attachment.h"
#include "session/auth_state.h"
#include "ui/admin_page_kit.h"
#include "ui/app_sheet.h"
#include "ui/divider_line.h"
#include "ui/elided_label.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/pull_to_refresh.h"
#include "ui/sheet_scaffold.h"
#include "ui/symbol_icons.h"
#include "ui/text_controller.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcAdminFiles, "AdminFileManagementScreen")

// -------------------------------------------------------------------- row

AdminFileRow::AdminFileRow(const OvJson& file, QWidget* parent) : QWidget(parent), m_file(file)
{
    setObjectName(QStringLiteral("adminFileRow"));
    setCursor(Qt::PointingHandCursor);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(12);
    row->addWidget(new KitIcon(Symbols::icon({"description"}), 24, KitRole::primary, this), 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_name = new ElidedLabel(this);
    m_name->setObjectName(QStringLiteral("adminFileName"));
    m_name->setText(AdminFileManagementScreen::nameOf(file, this));
    column->addWidget(m_name);

    // A missing uid shows as "?", so it cannot be mistaken for a real uid of 0.
    const std::optional<qint64> uid = AdminFileManagementScreen::uidOf(file);
    m_meta = new QLabel(l10n.adminFilesRowMeta(AdminFileManagementScreen::ownerOf(file, this),
                                               uid ? QString::number(*uid) : QStringLiteral("?"),
                                               formatBytes(wholeNumberOf(file, "size")),
                                               QString::number(wholeNumberOf(file, "ref_count")),
                                               QString::number(wholeNumberOf(file, "upload_user_count"))),
                        this);
    m_meta->setObjectName(QStringLiteral("adminFileMeta"));
    // The owner's name comes from the server; as plain text, any markup in it is shown literally
    // instead of being rendered.
    m_meta->setTextFormat(Qt::PlainText);
    m_meta->setWordWrap(true);
    QFont small = m_meta->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_meta->setFont(small);
    QPalette muted = m_meta->palette();
    muted.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    m_meta->setPalette(muted);
    column->addWidget(m_meta);
    row->addLayout(column, 1);

    m_preview = serverFileIconButton("visibility", KitRole::onSurfaceVariant, l10n.serverFilesPreview(),
                                     QStringLiteral("adminFilePreview"), this);
    connect(m_preview, &QToolButton::clicked, this, &AdminFileRow::previewRequested);
    row->addWidget(m_preview, 0, Qt::AlignVCenter);
    m_delete = serverFileIconButton("delete_forever", KitRole::error, l10n.adminFilesForceDelete(),
                                    QStringLiteral("adminFileForceDelete"), this);
    // The server names the file by its hash: without one there is nothing it could delete.
    if (AdminFileManagementScreen::hashOf(file).isEmpty()) {
        m_delete->setEnabled(false);
        m_delete->setToolTip(l10n.adminFilesNoHash());
    }
    connect(m_delete, &QToolButton::clicked, this, &AdminFileRow::forceDeleteRequested);
    row->addWidget(m_delete, 0, Qt::AlignVCenter);
}

// Accepting the left press makes this row the receiver of the matching release, even when the
// pointer has left it by then. Other buttons go to the base class.
void AdminFileRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// A click needs a left press that began on this row and a release still inside it, so dragging off
// the row cancels the preview. The flag is cleared first and for any button, which keeps an old
// press from counting towards a later release.
void AdminFileRow::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    if (event->button() == Qt::LeftButton && wasPressed && rect().contains(event->position().toPoint())) {
        event->accept();
        Q_EMIT previewRequested();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// ----------------------------------------------------------------- screen

AdminFileManagementScreen::AdminFileManagementScreen(QWidget* parent)
    : PlainOverlayPage(parent), m_filterText(std::make_unique<TextController>())
{
    setObjectName(QStringLiteral("adminFileManagementScreen"));
    setAttribute(Qt::WA_StyledBackground);
    // rebuild() adds the scaffold through layout(), so the layout has to exist before that call.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
    // A change of account or role is drawn at once.
    connect(&AuthState::instance(), &AuthState::changed, this, [this] {
        // Compared with the access last drawn, so other changes of the sign-in state do not
        // rebuild the page.
        if (AuthState::instance().isAdmin() != m_drawnWithAccess) rebuild();
    });
}

// Defined here, where TextController is a complete type: the header only declares it, and
// destroying the unique_ptr needs the full definition.
AdminFileManagementScreen::~AdminFileManagementScreen() = default;

// The constructor only draws; the first request is started here. A page created directly shows its
// loading view to an administrator until someone calls loadAllFiles().
AdminFileManagementScreen* AdminFileManagementScreen::open(QWidget* host)
{
    auto* screen = new AdminFileManagementScreen();
    screen->coverHost(host);
    screen->startLoad();
    return screen;
}

// --- what a row shows ---------------------------------------------------------------

QString AdminFileManagementScreen::nameOf(const OvJson& file, const QObject* context)
{
    return jsonString(file, "file_name").value_or(AppLocalizations::forContext(context).serverFilesUnknown());
}

QString AdminFileManagementScreen::ownerOf(const OvJson& file, const QObject* context)
{
    return jsonString(file, "username").value_or(AppLocalizations::forContext(context).serverFilesUnknown());
}

// For a file with uid 7 and no user name this gives "7", while ownerOf() gives the "unknown" text.
QString AdminFileManagementScreen::confirmOwnerOf(const OvJson& file, const QObject* context)
{
    if (const std::optional<QString> name = jsonString(file, "username")) return *name;
    if (const std::optional<qint64> uid = uidOf(file)) return QString::number(*uid);
    return AppLocalizations::forContext(context).serverFilesUnknown();
}

QString AdminFileManagementScreen::hashOf(const OvJson& file)
{
    // A missing hash becomes an empty string, and callers test isEmpty() before offering or
    // sending a delete.
    return jsonString(file, "hash").value_or(QString());
}

std::optional<qint64> AdminFileManagementScreen::uidOf(const OvJson& file)
{
    if (!file.is_object()) return std::nullopt;
    const auto it = file.find("uid");
    // Tested here because wholeNumberOf() returns a bare number and cannot say "none". A uid of 0
    // therefore stays a uid, while an absent or textual one gives nullopt.
    if (it == file.end() || !it->is_number()) return std::nullopt;
    return wholeNumberOf(file, "uid");
}

// Three rows with uids 7, 7 and none and sizes 100, 200 and 300 give 3 files, 2 owners and a total
// of 600 bytes.
QString AdminFileManagementScreen::summaryOf(const QList<OvJson>& rows, const QObject* context)
{
    // Rows without a uid count together as one owner.
    QSet<QString> owners;
    qint64 total = 0;
    for (const OvJson& row : rows) {
        const std::optional<qint64> uid = uidOf(row);
        owners.insert(uid ? QString::number(*uid) : QString());
        total += wholeNumberOf(row, "size");
    }
    return AppLocalizations::forContext(context).adminFilesSummary(QString::number(rows.size()),
                                                                   QString::number(owners.size()), formatBytes(total));
}

// --- state and views ------------------------------------------------------------

bool AdminFileManagementScreen::showsNoAccess() const
{
    // Answers for the page as it was last drawn, not for what AuthState says now.
    return !m_drawnWithAccess;
}

QToolButton* AdminFileManagementScreen::backButton() const
{
    return m_scaffold ? m_scaffold->titleBar()->backButton() : nullptr;
}

QToolButton* AdminFileManagementScreen::refreshButton() const
{
    return m_refresh;
}

AdminSearchField* AdminFileManagementScreen::filterField() const
{
    return m_filterField;
}

KitButton* AdminFileManagementScreen::filterButton() const
{
    return m_filterButton;
}

QLabel* AdminFileManagementScreen::summaryLabel() const
{
    return m_summary;
}

QList<AdminFileRow*> AdminFileManagementScreen::rows() const
{
    // The search is recursive, which it must be: the rows sit several levels down, inside the
    // scroll area's content widget.
    return m_list ? m_list->findChildren<AdminFileRow*>() : QList<AdminFileRow*>();
}

AdminFileRow* AdminFileManagementScreen::rowFor(const QString& fileName) const
{
    // Compares the file's own JSON name, not the label, so a file without a name is not found
    // under the "unknown" text. When several files share a name, the first match is returned.
    for (AdminFileRow* row : rows()) {
        if (jsonString(row->file(), "file_name") == fileName) return row;
    }
    return nullptr;
}

QWidget* AdminFileManagementScreen::placeholder() const
{
    if (!m_list) return nullptr;
    // The loading view is m_list itself, while the empty and error views are wrapped in a
    // PullToRefresh. findChild() does not look at the object it is called on, hence the second
    // test.
    for (const char* name : {"adminFilesEmpty", "adminFilesError", "adminFilesLoading"}) {
        if (auto* found = m_list->findChild<QWidget*>(QLatin1String(name))) return found;
        if (m_list->objectName() == QLatin1String(name)) return m_list;
    }
    return nullptr;
}

void AdminFileManagementScreen::rebuild()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_drawnWithAccess = AuthState::instance().isAdmin();
    AdminPageScaffold* old = m_scaffold;
    // The old scaffold lives until the event loop deletes it, so these pointers would still lead
    // to its widgets. Cleared, they make the accessors return null on the no-access page and make
    // showList() stop early; buildMain() sets most of them again.
    m_refresh = nullptr;
    m_filterField = nullptr;
    m_filterButton = nullptr;
    m_summary = nullptr;
    m_list = nullptr;

    AdminPageScaffold::Params params;
    params.title = l10n.adminFilesTitle();
    params.maxContentWidth = kMaxContentWidth;
    params.ownBack = true;
    params.backText = l10n.routeBack();
    if (m_drawnWithAccess) {
        auto* refresh = new QToolButton();
        refresh->setObjectName(QStringLiteral("adminFilesRefresh"));
        refresh->setAutoRaise(true);
        refresh->setIcon(Symbols::icon({"refresh"}, KitRole::onSurfaceVariant));
        refresh->setIconSize(QSize(22, 22));
        refresh->setToolTip(l10n.serverFilesRefresh());
        refresh->setAccessibleName(l10n.serverFilesRefresh());
        QPointer<AdminFileManagementScreen> self(this);
        connect(refresh, &QToolButton::clicked, this, [self] {
            if (self) self->startLoad();
        });
        m_refresh = refresh;
        params.actions = {refresh};
        params.body = buildMain();
    } else {
        auto* notice = new AdminEmptyState(l10n.pendingForumsNoAccess(), Symbols::icon({"lock"}));
        notice->setObjectName(QStringLiteral("adminFilesNoAccess"));
        params.body = notice;
    }
    m_scaffold = new AdminPageScaffold(params, this);
    QPointer<AdminFileManagementScreen> self(this);
    connect(m_scaffold->titleBar(), &PageTitleBar::backClicked, this, [self] {
        if (self) self->closePage();
    });
    layout()->addWidget(m_scaffold);
    m_scaffold->show();
    if (old) {
        old->hide();
        // Deletion has to wait, because the call may come from inside the old page: a click on its
        // refresh button runs loadAllFiles(), which rebuilds when the credentials are gone.
        // Deleting at once would destroy the button while it is still emitting clicked. Hiding
        // keeps the two scaffolds from being visible together.
        old->deleteLater();
    }
    // Must follow buildMain(), which creates the slot and the summary label. The rows and the
    // filter live in members, so they reappear after a rebuild.
    if (m_drawnWithAccess) showList();
}

QWidget* AdminFileManagementScreen::buildMain()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* main = new QWidget();
    main->setObjectName(QStringLiteral("adminFilesMain"));
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* filterBar = new QWidget(main);
    auto* filterRow = new QHBoxLayout(filterBar);
    filterRow->setContentsMargins(16, 12, 16, 12);
    filterRow->setSpacing(12);
    QPointer<AdminFileManagementScreen> self(this);
    AdminSearchField::Options options;
    options.hint = l10n.adminFilesFilterHint();
    // The field's setting does not replace the check in applyUidFilter(), which still refuses text
    // that is not a number.
    options.numeric = true;
    options.onChanged = [self](const QString& text) {
        if (self) self->onFilterChanged(text);
    };
    options.onSubmitted = [self](const QString&) {
        if (self) self->applyUidFilter();
    };
    // The text controller belongs to the screen and not to the field, so what was typed outlives a
    // rebuild that replaces the field.
    m_filterField = new AdminSearchField(m_filterText.get(), options, filterBar);
    m_filterField->setObjectName(QStringLiteral("adminFilesFilterField"));
    filterRow->addWidget(m_filterField, 1);
    m_filterButton = new KitButton(KitButton::Kind::tonal, l10n.adminFilesFilter(), false, filterBar);
    m_filterButton->setObjectName(QStringLiteral("adminFilesFilterButton"));
    connect(m_filterButton, &KitButton::clicked, this, [self] {
        if (self) self->applyUidFilter();
    });
    filterRow->addWidget(m_filterButton);
    column->addWidget(filterBar);
    column->addWidget(dividerLine(main));

    m_summary = new QLabel(main);
    m_summary->setObjectName(QStringLiteral("adminFilesSummary"));
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setContentsMargins(16, 10, 16, 10);
    QFont semiBold = m_summary->font();
    semiBold.setWeight(QFont::DemiBold);
    m_summary->setFont(semiBold);
    column->addWidget(m_summary);
    column->addWidget(dividerLine(main));

    auto* slot = new QVBoxLayout();
    slot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(slot, 1);
    // The slot stays empty here; showList() puts one view into it at a time, and the stretch gives
    // that view the remaining height.
    m_listSlot = slot;
    return main;
}

void AdminFileManagementScreen::showList()
{
    // On the no-access page m_summary is null and there is nothing to fill.
    if (!m_listSlot || !m_summary) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_summary->setText(summaryOf(m_shownRows, this));
    if (m_refresh) m_refresh->setEnabled(!m_loading);

    QPointer<AdminFileManagementScreen> self(this);
    // A lambda coroutine keeps its captures in the closure, not in its own frame. The load
    // replaces the view this closure is handed to, so self is used before the wait and must not be
    // used after it.
    const auto reload = [self]() -> QCoro::Task<void> {
        if (self) co_await whileAlive(self, self->loadAllFiles());
    };
    QWidget* view = nullptr;
    // The order of the cases matters. Loading wins, so the rows are out of sight while a reload
    // runs. An error takes the list's place only when no rows are held: after a failed reload with
    // 12 rows loaded, the later cases decide and the rows come back.
    if (m_loading) {
        auto* holder = new QWidget();
        // placeholder() finds the loading, error and empty views by their object names, so a name
        // changed here has to be changed there too.
        holder->setObjectName(QStringLiteral("adminFilesLoading"));
        auto* centre = new QVBoxLayout(holder);
        centre->addWidget(new InlineLoadingIndicator(32, 0, holder), 0, Qt::AlignCenter);
        view = holder;
    } else if (m_error && m_allRows.isEmpty()) {
        // Nothing to keep on screen: the failure takes the list's place.
        auto* failed = new AdminErrorState(l10n.adminFilesLoadFailed(), [self] {
            if (self) self->startLoad();
        });
        failed->setObjectName(QStringLiteral("adminFilesError"));
        view = new PullToRefresh(failed, reload, false);
    } else if (m_shownRows.isEmpty()) {
        const QString message =
            m_filterUid ? l10n.adminFilesEmptyForUid(QString::number(*m_filterUid)) : l10n.adminFilesEmpty();
        auto* empty = new AdminEmptyState(message, Symbols::icon({"inventory_2"}));
        empty->setObjectName(QStringLiteral("adminFilesEmpty"));
        view = new PullToRefresh(empty, reload, false);
    } else {
        auto* scroll = new QScrollArea();
        scroll->setObjectName(QStringLiteral("adminFilesList"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget(scroll);
        auto* rows = new QVBoxLayout(content);
        rows->setContentsMargins(0, 4, 0, 24);
        rows->setSpacing(0);
        for (const OvJson& file : std::as_const(m_shownRows)) {
            auto* row = new AdminFileRow(file, content);
            // Each handler captures its own copy of file. m_shownRows is replaced by loads and
            // filtering, so a reference into it could dangle while the row still exists.
            connect(row, &AdminFileRow::previewRequested, this, [self, file] {
                if (self) self->previewFile(file);
            });
            connect(row, &AdminFileRow::forceDeleteRequested, this, [self, file] {
                if (!self) return;
                QCoro::Task<void> deleting = self->forceDeleteFile(file);
                Q_UNUSED(deleting)
            });
            rows->addWidget(row);
        }
        // Takes up the spare height, so that a few rows stay together at the top instead of being
        // spread out.
        rows->addStretch(1);
        scroll->setWidget(content);
        view = new PullToRefresh(scroll, reload, false);
    }
    if (m_list) {
        m_list->hide();
        // Deleted later, since the call can come from a widget inside this very view, such as the
        // retry action of the error state.
        m_list->deleteLater();
    }
    m_list = view;
    m_listSlot->addWidget(view, 1);
}

// --- loading and filtering ------------------------------------------------------------

void AdminFileManagementScreen::startLoad()
{
    // A QCoro task runs on after its Task object is gone, so this returns without waiting for the
    // answer. The outcome arrives through showList() and loadFinished().
    QCoro::Task<void> loading = loadAllFiles();
    Q_UNUSED(loading)
}

QCoro::Task<void> AdminFileManagementScreen::loadAllFiles()
{
    const AuthState& auth = AuthState::instance();
    // With nobody signed in, the load ends without touching the state and without emitting
    // loadFinished().
    if (!auth.uid() || !auth.password()) co_return;
    const std::optional<AuthState::StaffCredentials> credentials = AuthState::instance().adminCredentials();
    if (!credentials) {
        // Checked again right before sending: a demoted account asks nothing.
        if (m_drawnWithAccess) rebuild();
        co_return;
    }
    // Loads can overlap, for example when the filter field is emptied while one is running. If
    // loads 3 and 4 are under way, the answer to 3 finds the counter at 4 and is dropped;
    // m_loading stays true until 4 is answered, and loadFinished() is emitted for 4 alone.
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    m_error.reset();
    showList();

    // The active filter goes out with the request, so m_allRows may afterwards hold the files of
    // one owner only. clearUidFilter() loads again for that reason.
    QCoro::Task<std::optional<QList<OvJson>>> request =
        OvApiClient::instance().admin().adminGetAllFiles(credentials->uid, credentials->password, m_filterUid);
    const ApiResult<std::optional<QList<OvJson>>> answer = co_await whileAlive(this, apiResultOf(std::move(request)));
    if (!answer.ok()) qCCritical(lcAdminFiles) << "AdminFileManagementScreen: load failed" << answer.error().toString();
    // A failed request and an answer that carries no list both become nullopt and count as a
    // failed load. An empty list is a success and shows the empty view.
    const std::optional<QList<OvJson>> files = answer.valueOr(std::nullopt);
    // Only the newest load is applied; an older reply that arrives late is dropped.
    if (isClosed() || generation != m_loadGeneration) co_return;
    m_loading = false;
    if (files) {
        m_allRows = *files;
        m_shownRows = *files;
    } else {
        // The rows already shown stay; the failure is said, not shown as an empty store.
        m_error = QStringLiteral("loadFailed");
        if (!m_allRows.isEmpty())
            OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).adminFilesLoadFailed());
    }
    showList();
    Q_EMIT loadFinished();
}

void AdminFileManagementScreen::applyUidFilter()
{
    // Works on the rows in memory and sends nothing, but the uid set here is also passed along by
    // the next load.
    const QString text = m_filterText->text().trimmed();
    if (text.isEmpty()) {
        m_filterUid.reset();
        m_shownRows = m_allRows;
        showList();
        return;
    }
    bool isNumber = false;
    // The whole text must be a decimal number that fits 64 bits: "42" gives 42, while "42a" and
    // "99999999999999999999" leave isNumber false.
    const qint64 uid = text.toLongLong(&isNumber);
    if (!isNumber) {
        // Refused as a whole: the active filter and the rows shown stay as they are.
        OrvaneSnackbarService::instance().show(AppLocalizations::forContext(this).adminFilesFilterNotNumber());
        return;
    }
    m_filterUid = uid;
    m_shownRows.clear();
    for (const OvJson& row : std::as_const(m_allRows)) {
        // A row without a uid compares unequal to any number, so it never passes the filter.
        if (uidOf(row) == uid) m_shownRows.append(row);
    }
    showList();
}

void AdminFileManagementScreen::onFilterChanged(const QString& text)
{
    // Typing alone does not filter; that waits for the button or for submitting. With filter 42
    // active, shortening the text to "4" changes nothing, while emptying the field drops the
    // filter.
    if (!text.trimmed().isEmpty() || !m_filterUid) return;
    clearUidFilter();
}

void AdminFileManagementScreen::clearUidFilter()
{
    // The filter goes first: emptying the field reports "" once more.
    m_filterUid.reset();
    // Text made of spaces counts as empty for onFilterChanged() but is still in the field, so it
    // is cleared here. The change this reports returns early there, as m_filterUid is already
    // gone; otherwise the two methods would call each other again.
    if (!m_filterText->text().isEmpty()) m_filterText->clear();
    // With the field empty this puts m_allRows back on show, so those rows remain if the load that
    // follows fails.
    applyUidFilter();
    startLoad();
}

// --- preview and force delete ---------------------------------------------------------

void AdminFileManagementScreen::previewFile(const OvJson& file)
{
    showServerFilePreview(this, file, QStringLiteral("adminFilePreviewSheet"));
}

// Takes file by value, because the coroutine goes on after its caller has returned and a reference
// could outlive the row's data. The early returns for missing credentials, a missing hash, a
// refused confirmation or a closed page emit no forceDeleteFinished().
QCoro::Task<void> AdminFileManagementScreen::forceDeleteFile(OvJson file)
{
    // Checked before asking, so an account without access does not get the dialog at all.
    if (!AuthState::instance().adminCredentials()) co_return;
    const QString hash = hashOf(file);
    // A file without a hash cannot be named to the server.
    if (hash.isEmpty()) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const QString name = nameOf(file, this);
    QCoro::Task<bool> asked = showAdminConfirmDialog(
        this, l10n.adminFilesForceDeleteTitle(), l10n.adminFilesForceDeleteMessage(name, confirmOwnerOf(file, this)),
        l10n.adminFilesForceDelete(), Symbols::icon({"warning"}, KitRole::error), AdminConfirmOptions{nullptr, true});
    const bool confirmed = co_await whileAlive(this, std::move(asked));
    if (!confirmed || isClosed()) co_return;
    // The role is checked again right before sending: it may have changed meanwhile.
    const std::optional<AuthState::StaffCredentials> credentials = AuthState::instance().adminCredentials();
    if (!credentials) co_return;

    QCoro::Task<bool> sent =
        OvApiClient::instance().admin().adminForceDeleteFile(credentials->uid, credentials->password, hash);
    const ApiResult<bool> answer = co_await whileAlive(this, apiResultOf(std::move(sent)));
    if (!answer.ok())
        qCCritical(lcAdminFiles) << "AdminFileManagementScreen: force delete failed" << answer.error().toString();
    // A request that failed and a server that answered false end up the same: one failure message
    // and forceDeleteFinished(false). Only the first is logged.
    const bool deleted = answer.valueOr(false);
    // Once the page is closed there is no message and no signal, even if the server did delete the
    // file.
    if (isClosed()) co_return;
    OrvaneSnackbarService& snackbar = OrvaneSnackbarService::instance();
    if (deleted) {
        snackbar.show(AppLocalizations::forContext(this).adminFilesForceDeleted(name));
        // The signal waits for the reload, so listeners find the list already redrawn. Its true
        // speaks for the delete alone and is sent even when the reload fails.
        co_await whileAlive(this, loadAllFiles());
        Q_EMIT forceDeleteFinished(true);
    } else {
        snackbar.show(AppLocalizations::forContext(this).adminFilesForceDeleteFailed());
        Q_EMIT forceDeleteFinished(false);
    }
}
