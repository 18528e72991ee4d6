/*
 * Carries out what the user asks of the built-in browser beyond plain navigation: the menu,
 * bookmarks, copying, opening outside, link and image sheets, image download, the crash dialog and
 * clearing data. The page is reached only through m_host, while tabs, stored data and the engine
 * come from shared services. Most actions are coroutines that wait for a dialog, a sheet or the
 * engine, and the page may close meanwhile. Each therefore copies m_alive before its first wait
 * and checks it before touching the object again.
 */
#include "features/browser/browser_actions.h"

#include "api/domain_trust_service.h"
#include "base/app_localizations.h"
#include "features/browser/browser_glyphs.h"
#include "features/browser/browser_image_downloader.h"
#include "features/browser/browser_session.h"
#include "features/browser/browser_web_view.h"
#include "features/messages/browser_service.h"
#include "features/messages/browser_storage.h"
#include "features/messages/link_launcher.h"
#include "storage/activity_waiter.h"
#include "storage/file_dialogs.h"
#include "storage/media_proxy_service.h"
#include "ui/app_sheet.h"
#include "ui/clipboard_text.h"
#include "ui/divider_line.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/sheet_scaffold.h"
#include "ui/symbol_icons.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <array>

Q_LOGGING_CATEGORY(lcBrowserActions, "BrowserActions")

namespace {

const QString kActionsBlankUrl = QStringLiteral("about:blank");
// Limits one engine call, not a whole clearing run, which may make several calls in turn.
constexpr std::chrono::seconds kActionsEngineAnswerLimit{30};

// Tells a real page from an empty tab, so that blank tabs are not bookmarked, copied, searched or
// opened outside. Only the exact blank address is excluded: with a fragment added to it, it would
// count as a page.
bool isActionPageUrl(const QString& url)
{
    return !url.isEmpty() && url != kActionsBlankUrl;
}

bool isActionWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

const AppLocalizations& actionTexts(const QWidget* context)
{
    return AppLocalizations::forContext(context);
}

// The clear-data ranges in the dialog's order: the label's key and the span in
// seconds (none: everything).
struct ActionClearRange {
    const char* key;
    std::optional<qint64> seconds;
};
// The position in this array is the range's identity: it serves as the radio button's id, as
// ActionClearChoices::range and as the rangeIndex of clearBrowsingData(). Reordering the rows also
// changes which range is preselected, since the default is index 0, the last hour.
const std::array<ActionClearRange, 4> kActionClearRanges{{
    {"browserClearDataRangeHour", 3600},
    {"browserClearDataRangeDay", 86400},
    {"browserClearDataRangeWeek", 604800},
    {"browserClearDataRangeAll", std::nullopt},
}};

QString actionRangeLabel(const AppLocalizations& l10n, const ActionClearRange& range)
{
    return l10n.lookup(QString::fromLatin1(range.key));
}

// Runs one of the engine's callback-style maintenance calls and waits for its
// answer; false when it failed or did not answer in time.
// Copies source over target through a temporary file beside it that replaces
// target only once complete: a failed copy leaves an older file as it was.
// The error text, empty on success.
QString saveReplacing(const QString& source, const QString& target)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) return input.errorString();
    QSaveFile output(target);
    if (!output.open(QIODevice::WriteOnly)) return output.errorString();
    // The image is copied piece by piece, so its size does not decide the memory used. A file of
    // 153600 bytes takes two chunks of 65536 and a last one of 22528.
    constexpr qint64 kChunk = 64 * 1024;
    while (!input.atEnd()) {
        const QByteArray chunk = input.read(kChunk);
        // An empty chunk alone is no failure, as it can also mean the end of the input; only
        // together with a file error does it stop the copy.
        if (chunk.isEmpty() && input.error() != QFileDevice::NoError) {
            output.cancelWriting();
            return input.errorString();
        }
        // A full disk may take part of a chunk and report no error until the flush.
        if (output.write(chunk) != chunk.size() || !output.flush()) {
            // The text is taken before cancelWriting(), which sets an error of its own and would
            // hide the real cause.
            const QString error = output.errorString();
            output.cancelWriting();
            return error;
        }
    }
    // Only commit() puts the temporary file in the target's place. On the early returns above it
    // is never reached, so the temporary file is discarded and the target keeps its old content.
    if (!output.commit()) return output.errorString();
    return QString();
}

// Turns a callback into something a coroutine can wait for. The callback stores its answer in a
// shared slot and wakes the waiter; a refusal and silence up to the limit both come out as false.
QCoro::Task<bool> awaitEngineAnswer(std::function<void(std::function<void(bool)>)> call)
{
    auto waiter = std::make_shared<ActivityWaiter>();
    auto answer = std::make_shared<std::optional<bool>>();
    // The callback shares ownership of the answer but holds the waiter weakly. An answer that
    // comes after the limit still has a valid slot to write to, and finds no waiter to wake once
    // this coroutine has ended.
    std::weak_ptr<ActivityWaiter> weakWaiter = waiter;
    call([answer, weakWaiter](bool ok) {
        // The first answer counts; a repeated callback changes nothing.
        if (answer->has_value()) return;
        *answer = ok;
        if (const std::shared_ptr<ActivityWaiter> alive = weakWaiter.lock()) alive->notify();
    });
    // The engine may answer before call() returns. The notification has then already passed, so
    // waiting for it could last the whole limit.
    if (!answer->has_value()) {
        const std::chrono::milliseconds limit = kActionsEngineAnswerLimit;
        co_await waiter->wait(limit);
    }
    co_return answer->value_or(false);
}

QPushButton* actionSheetButton(const Symbols::Symbol& symbol, const QString& label, const QString& value,
                               QWidget* parent)
{
    auto* button = new QPushButton(Symbols::icon(symbol, KitRole::onSurfaceVariant), label, parent);
    // The row's value becomes part of the name, so the "copy" row is found as
    // "browser-sheet-copy".
    button->setObjectName(QStringLiteral("browser-sheet-") + value);
    button->setFlat(true);
    button->setIconSize(QSize(24, 24));
    button->setMinimumHeight(48);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 16px; font-size: 15px; }"));
    return button;
}

struct ActionSheetRow {
    Symbols::Symbol symbol;
    QString label;
    QString value;
};

// A bottom sheet of rows; each row closes it with its value.
QCoro::Task<std::optional<QString>> showActionRowSheet(QWidget* context, QString title, QString name,
                                                       QList<ActionSheetRow> rows)
{
    const AppSheet::Builder builder = [title, name, rows]() {
        auto* sheet = new SheetScaffold(title, 0.6);
        sheet->setObjectName(name);
        auto* body = new QWidget(sheet);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(8, 4, 8, 12);
        column->setSpacing(0);
        for (const ActionSheetRow& row : rows) {
            QPushButton* button = actionSheetButton(row.symbol, row.label, row.value, body);
            // Each handler keeps its own copy of the value and closes the sheet with it; the
            // callers compare that string to pick the action.
            const QString value = row.value;
            QObject::connect(button, &QPushButton::clicked, sheet,
                             [sheet, value] { AppSheet::closeWith(sheet, QVariant(value)); });
            column->addWidget(button);
        }
        sheet->setBody(body);
        return sheet;
    };
    const std::optional<QString> choice = co_await showAppSheet<QString>(context, builder);
    co_return choice;
}

// The clear-data dialog's choices, kept apart from its widgets, which go with the dialog.
struct ActionClearChoices {
    // An index into kActionClearRanges. The defaults preselect history and cache of the last hour,
    // while cookies must be ticked by the user.
    int range = 0;
    bool history = true;
    bool cookies = false;
    bool cache = true;
};

// Builds the dialog's body without a parent; the caller hands it over through the dialog's
// options. The widgets write each change straight into choices, so the answers can still be read
// when the dialog and its widgets are gone.
QWidget* buildActionClearDataContent(const AppLocalizations& l10n, const std::shared_ptr<ActionClearChoices>& choices)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("browser-clear-data"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* subtitle = new QLabel(l10n.browserActClearSubtitle(), content);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);

    auto* ranges = new QButtonGroup(content);
    for (int index = 0; index < int(kActionClearRanges.size()); ++index) {
        auto* radio = new QRadioButton(actionRangeLabel(l10n, kActionClearRanges.at(std::size_t(index))), content);
        radio->setObjectName(QStringLiteral("browser-clear-range-%1").arg(index));
        radio->setChecked(index == choices->range);
        ranges->addButton(radio, index);
        column->addWidget(radio);
    }
    // Moving from one range to another reports two changes. Going from the hour to the week gives
    // id 0 switched off and id 2 switched on, and only the second may be stored. The connection is
    // made after the preselection, so filling the dialog does not call the handler.
    QObject::connect(ranges, &QButtonGroup::idToggled, content, [choices](int id, bool checked) {
        if (checked && id >= 0) choices->range = id;
    });

    auto* divider = dividerLine(content);
    column->addWidget(divider);

    // One helper serves all three boxes: the member pointer names the field that gives the box its
    // first state and receives its changes.
    auto addCheck = [&](const QString& label, const QString& name, bool ActionClearChoices::*field) {
        auto* box = new QCheckBox(label, content);
        box->setObjectName(name);
        box->setChecked((*choices).*field);
        QObject::connect(box, &QCheckBox::toggled, content, [choices, field](bool on) { (*choices).*field = on; });
        column->addWidget(box);
    };
    addCheck(l10n.browserActClearHistory(), QStringLiteral("browser-clear-history"), &ActionClearChoices::history);
    addCheck(l10n.browserActClearCookies(), QStringLiteral("browser-clear-cookies"), &ActionClearChoices::cookies);
    auto* note = new QLabel(l10n.browserActClearCookiesNote(), content);
    note->setWordWrap(true);
    note->setIndent(24);
    column->addWidget(note);
    addCheck(l10n.browserActClearCache(), QStringLiteral("browser-clear-cache"), &ActionClearChoices::cache);
    return content;
}

} // namespace

// Clears the flag that waiting coroutines and menu handlers hold a share of. They outlive this
// object with the flag, and see from it that they must not use the object any more.
BrowserActions::~BrowserActions()
{
    *m_alive = false;
}

// Takes the caller's copy of the flag because m_alive itself cannot be read once the object is
// gone. The order matters: m_host is asked only after the flag has shown that the object still
// exists.
bool BrowserActions::stillShown(const std::shared_ptr<bool>& alive) const
{
    return *alive && m_host.isShown();
}

// An engine held in m_engine takes precedence over the shared instance. The result can be null,
// which is logged here for the shared instance, so callers have to check it.
BrowserWebEngine* BrowserActions::webEngine() const
{
    if (m_engine) return *m_engine;
    QString error;
    BrowserWebEngine* engine = BrowserWebEngine::instance(&error);
    if (!engine) qCWarning(lcBrowserActions).noquote() << "The web engine is not available:" << error;
    return engine;
}

QString BrowserActions::imageDownloadFolder()
{
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                             .filePath(QStringLiteral("browser_images"));
    QDir().mkpath(path);
    // The permissions are set on each call, not just when the folder is made, so a folder left
    // from an earlier run is narrowed to its owner too.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Builds the menu for the given parent, which owns it. Each entry carries its value both as object
// name and as data, and its handler runs only while this object exists, because the menu may live
// longer.
QMenu* BrowserActions::buildMenu(QWidget* parent)
{
    const AppLocalizations& l10n = actionTexts(parent);
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("browser-menu"));
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 16px 0 12px; }"));
    const std::shared_ptr<bool> alive = m_alive;
    auto add = [&](Symbols::Symbol icon, const QString& label, const QString& value, std::function<void()> run) {
        QAction* action = menu->addAction(Symbols::icon(icon, KitRole::onSurface), label);
        action->setObjectName(value);
        action->setData(value);
        QObject::connect(action, &QAction::triggered, menu, [alive, run = std::move(run)] {
            if (*alive) run();
        });
    };
    // Called when an entry is triggered, not when the menu is built, so the entry acts on the tab
    // that is active at that moment. Without a tab the address is empty and the entry does
    // nothing.
    auto activeUrl = [this]() {
        BrowserTab* tab = m_host.activeTab();
        return tab ? tab->url : QString();
    };
    add({"content_copy"}, l10n.browserActCopyLink(), QStringLiteral("copy"), [this] { copyCurrentUrl(); });
    add({"bookmarks"}, l10n.browserActBookmarks(), QStringLiteral("bookmarks"),
        [this] { m_host.openListPage(QStringLiteral("/browser/bookmarks")); });
    add({"history"}, l10n.browserActHistory(), QStringLiteral("history"),
        [this] { m_host.openListPage(QStringLiteral("/browser/history")); });
    add({"search"}, l10n.browserActFindOnPage(), QStringLiteral("find"), [this, activeUrl] {
        if (isActionPageUrl(activeUrl())) m_host.openFindBar();
    });
    add({"share"}, l10n.browserActShare(), QStringLiteral("share"), [this] { shareCurrentUrl(); });
    add({"open_in_new"}, l10n.browserActOpenExternal(), QStringLiteral("external"), [this, activeUrl] {
        const QString url = activeUrl();
        if (isActionPageUrl(url)) openExternalAndTrust(url);
    });
    add(browserGlyphSymbol(BrowserGlyph::clearData), l10n.browserActClearData(), QStringLiteral("cleardata"),
        [this] { showClearBrowsingDataDialog(); });
    menu->addSeparator();
    add(browserGlyphSymbol(BrowserGlyph::exit), l10n.browserActExit(), QStringLiteral("exit"),
        [this] { exitBrowser(); });
    return menu;
}

QCoro::Task<void> BrowserActions::toggleBookmark()
{
    const std::shared_ptr<bool> alive = m_alive;
    BrowserTab* tab = m_host.activeTab();
    if (!tab || !isActionPageUrl(tab->url)) co_return;
    // A page without a title, or with an empty one, is stored under its address, so the bookmark
    // never has an empty name.
    const QString url = tab->url;
    const QString title = tab->title && !tab->title->isEmpty() ? *tab->title : url;
    BrowserStorage& storage = BrowserStorage::instance();
    const bool was = storage.isBookmarked(url);
    if (was)
        storage.removeBookmark(url);
    else
        storage.addBookmark(url, title);
    if (!stillShown(alive)) co_return;
    // The mark is set from the state read before the change: was true means the bookmark has just
    // been removed, so the page is told false.
    m_host.setBookmarked(!was);
    const AppLocalizations& l10n = actionTexts(m_host.actionsContext());
    m_host.showSnackbar(was ? l10n.browserActBookmarkRemoved() : l10n.browserActBookmarkAdded());
}

void BrowserActions::copyCurrentUrl()
{
    BrowserTab* tab = m_host.activeTab();
    if (tab && isActionPageUrl(tab->url)) copyLink(tab->url);
}

void BrowserActions::copyLink(const QString& url)
{
    // The returned task is dropped on purpose: the copy runs on by itself and reports its outcome
    // in a snackbar.
    copyLinkNow(url);
}

// The address is taken by value, so that it stays valid while the clipboard is being written, even
// if the caller's string or the tab it came from is gone.
QCoro::Task<void> BrowserActions::copyLinkNow(QString url)
{
    const std::shared_ptr<bool> alive = m_alive;
    const bool copied = co_await copyTextToClipboard(url);
    if (!stillShown(alive)) co_return;
    const AppLocalizations& l10n = actionTexts(m_host.actionsContext());
    m_host.showSnackbar(copied ? l10n.browserActLinkCopied() : l10n.browserActCopyFailed());
}

void BrowserActions::shareCurrentUrl()
{
    // The desktop has no share sheet: the link goes to the clipboard instead.
    copyCurrentUrl();
}

// Asks before an address leaves the browser and lets the user change how its host is treated from
// then on. An address that does not parse strictly or has no scheme is dropped without a message.
QCoro::Task<void> BrowserActions::openExternalAndTrust(const QString& url)
{
    const std::shared_ptr<bool> alive = m_alive;
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty()) co_return;
    // There is no host to remember, as in a mail link, so the question about trusting one is
    // skipped and the address goes straight to openExternal().
    if (parsed.host().isEmpty()) {
        openExternal(parsed);
        co_return;
    }
    const QString host = parsed.host();
    BrowserStorage& storage = BrowserStorage::instance();
    // The stored setting decides which question is asked: a host already set to open outside gets
    // the offer to stop that, any other the offer to make it permanent. The same value later
    // selects whether the entry is removed or added.
    const bool always = storage.isAlwaysExternal(host);
    if (!stillShown(alive)) co_return;

    QPointer<QWidget> context = m_host.actionsContext();
    const AppLocalizations& l10n = actionTexts(context);
    OrvaneDialogOptions<bool> options;
    options.icon = Symbols::icon(Symbols::Symbol{"open_in_new"}, KitRole::primary);
    QString title;
    QString message;
    if (always) {
        title = l10n.browserActStopExternalTitle();
        message = l10n.browserActStopExternalMessage(host);
        options.actions = {OrvaneDialogAction<bool>{l10n.browserActCancel(), false, false, false},
                           OrvaneDialogAction<bool>{l10n.browserActStopExternal(), true, true, false}};
    } else {
        // Opening and trusting are separate answers: the page can be opened
        // once without its host becoming trusted.
        title = l10n.browserActExternalTitle();
        message = l10n.browserActExternalMessage(host);
        options.actions = {OrvaneDialogAction<bool>{l10n.browserActOpenOnly(), false, false, false},
                           OrvaneDialogAction<bool>{l10n.browserActAlwaysExternalTrust(), true, true, false}};
    }
    const std::optional<QString> shownTitle = title;
    const std::optional<bool> answer =
        co_await showOrvaneInfoDialog<bool>(context.data(), message, shownTitle, std::move(options));
    // Only the object's existence is required here, not a visible page. An answer given while the
    // page went away is still stored; just the snackbar needs the page.
    if (!*alive) co_return;

    if (answer.value_or(false)) {
        if (always) {
            storage.removeAlwaysExternalDomain(host);
            if (stillShown(alive)) m_host.showSnackbar(l10n.browserActAlwaysExternalCleared(host));
        } else {
            storage.addAlwaysExternalDomain(host);
            co_await DomainTrustService::instance().addTrustedDomain(host);
            // Storing the trusted host is another wait, so the object may have gone in the
            // meantime, and openExternal() below needs it.
            if (!*alive) co_return;
            if (stillShown(alive)) m_host.showSnackbar(l10n.browserActAlwaysExternalSet(host));
        }
    }
    openExternal(parsed);
}

// Web addresses go to the system's launcher, and a refusal by it is reported on the page if that
// is still shown. This is the common last step of the menu entry, the long-press sheets and the
// download dialog.
void BrowserActions::openExternal(const QUrl& url)
{
    if (!isActionWebScheme(url)) {
        // Anything but a web address goes through the link opener, which
        // refuses schemes that run code or read files and confirms the rest.
        openExternalFromPage(url);
        return;
    }
    if (LinkLauncher::current().openExternal(url)) return;
    if (m_host.isShown()) m_host.showSnackbar(actionTexts(m_host.actionsContext()).browserActNoApp());
}

QCoro::Task<void> BrowserActions::openExternalFromPage(const QUrl& url)
{
    const std::shared_ptr<bool> alive = m_alive;
    // Copied before the first wait, because the reference may point to a temporary:
    // showLongPressLinkMenu() passes QUrl(link) to openExternal(), which drops this task and
    // returns while the confirmation is still open.
    const QUrl target = url;
    if (!stillShown(alive)) co_return;
    QWidget* context = m_host.actionsContext();
    // The link opener opens mail and the program's own links without asking,
    // as it does for links in messages; a page's link is confirmed all the same.
    const QString scheme = target.scheme().toLower();
    if (scheme == u"mailto" || scheme == u"orvane") {
        const bool allowed = co_await BrowserService::instance()._confirmScheme(context, target);
        if (!allowed || !stillShown(alive)) co_return;
        // The widget is asked for again, since the one fetched before the confirmation may have
        // been replaced or deleted while it was open.
        context = m_host.actionsContext();
    }
    co_await BrowserService::instance().openUri(context, target);
}

// Shows the link's address as the sheet's title and acts on the row chosen. The strings in the
// rows and in the comparisons below must match, as an unknown value does nothing.
QCoro::Task<void> BrowserActions::showLongPressLinkMenu(const QString& url)
{
    const std::shared_ptr<bool> alive = m_alive;
    const QString link = url;
    if (!stillShown(alive)) co_return;
    QWidget* context = m_host.actionsContext();
    const AppLocalizations& l10n = actionTexts(context);
    const QList<ActionSheetRow> rows{
        {Symbols::Symbol{"tab"}, l10n.browserActOpenInNewTab(), QStringLiteral("newtab")},
        {Symbols::Symbol{"open_in_new"}, l10n.browserActOpenExternal(), QStringLiteral("external")},
        {Symbols::Symbol{"content_copy"}, l10n.browserActCopyLink(), QStringLiteral("copy")}};
    const QString sheetName = QStringLiteral("browser-link-menu");
    const std::optional<QString> choice = co_await showActionRowSheet(context, link, sheetName, rows);
    if (!choice || !stillShown(alive)) co_return;
    if (*choice == u"newtab")
        m_host.openNewTab(link);
    else if (*choice == u"external")
        openExternal(QUrl(link));
    else if (*choice == u"copy")
        copyLink(link);
}

// Works like the link sheet, with a download in place of the new tab. The download is awaited, so
// this task ends only when the image has been saved, declined or has failed.
QCoro::Task<void> BrowserActions::showLongPressImageMenu(const QString& url)
{
    const std::shared_ptr<bool> alive = m_alive;
    const QString image = url;
    if (!stillShown(alive)) co_return;
    QWidget* context = m_host.actionsContext();
    const AppLocalizations& l10n = actionTexts(context);
    const QList<ActionSheetRow> rows{
        {Symbols::Symbol{"open_in_new"}, l10n.browserActOpenExternal(), QStringLiteral("external")},
        {Symbols::Symbol{"download"}, l10n.browserActDownloadImage(), QStringLiteral("download")},
        {Symbols::Symbol{"content_copy"}, l10n.browserActCopyLink(), QStringLiteral("copy")}};
    const QString sheetName = QStringLiteral("browser-image-menu");
    const std::optional<QString> choice = co_await showActionRowSheet(context, image, sheetName, rows);
    if (!choice || !stillShown(alive)) co_return;
    if (*choice == u"external")
        openExternal(QUrl(image));
    else if (*choice == u"download")
        co_await downloadImage(image);
    else if (*choice == u"copy")
        copyLink(image);
}

// Fetches the image into the private cache folder first and then copies it to the place the user
// picks. The cached file is only a stopover and is removed at the end, whatever happened in
// between.
QCoro::Task<void> BrowserActions::downloadImage(const QString& url)
{
    const std::shared_ptr<bool> alive = m_alive;
    const QString address = url;
    if (!stillShown(alive)) co_return;
    const AppLocalizations& l10n = actionTexts(m_host.actionsContext());
    m_host.showSnackbar(l10n.browserActDownloadingImage());

    const QString folder = imageDownloadFolder();
    // The user agent is read from the page before the wait, while the page is known to be there,
    // and the download is made with it.
    const QString userAgent = m_host.appliedUserAgent();
    const BrowserImageDownloader::Result result =
        co_await BrowserImageDownloader::download(QUrl(address), userAgent, folder);
    QString failure = result.error;
    // If the page was left during the download, no save dialog is opened; the code goes on to
    // remove the cached file.
    if (result.filePath && *alive && m_host.isShown()) {
        // The desktop has no share sheet: the image is offered for saving.
        std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
        std::optional<QString> target;
        if (dialogs) target = co_await dialogs->downloadFilePath(result.fileName);
        // No path, or an empty one, means that the user declined to save. That is not a failure,
        // so nothing is logged or shown.
        if (target && !target->isEmpty()) {
            const QString written = saveReplacing(*result.filePath, *target);
            if (!written.isEmpty())
                failure = QStringLiteral("cannot write ") + *target + QStringLiteral(": ") + written;
        }
    }
    // Must come after saveReplacing(), which reads this file. It needs no check of the page, as it
    // works on the coroutine's own data.
    if (result.filePath) QFile::remove(*result.filePath);
    if (failure.isEmpty()) co_return;
    qCCritical(lcBrowserActions).noquote() << "Failed to download image: " + address << failure;
    if (stillShown(alive)) m_host.showSnackbar(l10n.browserActDownloadImageFailed());
}

// Offers to hand a download to the system's browser instead of fetching it here. Addresses other
// than http and https are ignored without a dialog.
QCoro::Task<void> BrowserActions::showDownloadDialog(const QUrl& url)
{
    const std::shared_ptr<bool> alive = m_alive;
    const QUrl target = url;
    if (!isActionWebScheme(target) || !stillShown(alive)) co_return;
    QPointer<QWidget> context = m_host.actionsContext();
    const AppLocalizations& l10n = actionTexts(context);
    OrvaneDialogOptions<bool> options;
    options.icon = Symbols::icon(Symbols::Symbol{"download"}, KitRole::primary);
    options.actions = {OrvaneDialogAction<bool>{l10n.browserActCancel(), false, false, false},
                       OrvaneDialogAction<bool>{l10n.browserActOpenInBrowser(), true, true, false}};
    const std::optional<QString> title = l10n.browserActDownloadTitle();
    const std::optional<bool> answer = co_await showOrvaneInfoDialog<bool>(
        context.data(), l10n.browserActDownloadMessage(), title, std::move(options));
    // A visible page is not required: a confirmed download is still opened after the page was
    // left, and openExternal() itself checks the page before showing a message.
    if (!*alive || !answer.value_or(false)) co_return;
    openExternal(target);
}

// Lets the user reload or close a tab whose renderer has ended. Closing the dialog without an
// answer counts as closing the tab; if the page is no longer shown by then, the tab is left as it
// is.
QCoro::Task<void> BrowserActions::handleRendererGone(BrowserTab* tab)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (!tab || !stillShown(alive)) co_return;
    // The id is kept because the pointer may be dangling after the dialog; tab is not used again
    // below the wait.
    const int tabId = tab->id;
    QPointer<QWidget> context = m_host.actionsContext();
    const AppLocalizations& l10n = actionTexts(context);
    OrvaneDialogOptions<bool> options;
    options.actions = {OrvaneDialogAction<bool>{l10n.browserActCloseTab(), false, false, false},
                       OrvaneDialogAction<bool>{l10n.browserActRetry(), true, true, false}};
    const std::optional<QString> title = l10n.browserActCrashTitle();
    const std::optional<bool> answer = co_await showOrvaneErrorDialog<bool>(
        context.data(), l10n.browserActCrashMessage(), *title, std::move(options), false);
    if (!stillShown(alive)) co_return;
    // The tab may have been closed while the dialog was open: it is looked up
    // again by its id.
    BrowserSession& session = BrowserSession::instance();
    BrowserTab* crashed = nullptr;
    for (BrowserTab* candidate : session.tabs()) {
        if (candidate->id == tabId) crashed = candidate;
    }
    if (!crashed) co_return;
    if (answer.value_or(false)) {
        // The page is redrawn only after the tab has been recycled, and only if it is still there
        // to redraw.
        co_await session.recycleTab(crashed);
        if (stillShown(alive)) m_host.redraw();
    } else {
        m_host.closeTab(crashed);
    }
}

// Collects the choices and passes them to clearBrowsingData(). Every opening starts from the
// defaults of ActionClearChoices, not from the previous answers, and cancelling or dismissing the
// dialog clears nothing.
QCoro::Task<void> BrowserActions::showClearBrowsingDataDialog()
{
    const std::shared_ptr<bool> alive = m_alive;
    if (!stillShown(alive)) co_return;
    QPointer<QWidget> context = m_host.actionsContext();
    const AppLocalizations& l10n = actionTexts(context);
    auto choices = std::make_shared<ActionClearChoices>();
    OrvaneDialogOptions<bool> options;
    options.content = buildActionClearDataContent(l10n, choices);
    options.icon = Symbols::icon(browserGlyphSymbol(BrowserGlyph::clearData), KitRole::primary);
    options.actions = {OrvaneDialogAction<bool>{l10n.browserActCancel(), false, false, false},
                       OrvaneDialogAction<bool>{l10n.browserActClear(), true, true, true}};
    const std::optional<QString> title = l10n.browserActClearData();
    const std::optional<bool> answer =
        co_await showOrvaneInfoDialog<bool>(context.data(), QString(), title, std::move(options));
    if (!answer.value_or(false) || !stillShown(alive)) co_return;
    const ActionClearChoices chosen = *choices;
    co_await clearBrowsingData(chosen.range, chosen.history, chosen.cookies, chosen.cache);
}

// Clears the chosen kinds one after the other and reports them with a single message. The range
// bounds the history and the choice of cookie hosts; the cache is cleared whole whichever range is
// picked. Once begun, the clearing finishes even if the page closes, since the steps after the
// first wait use only local data and shared services.
QCoro::Task<void> BrowserActions::clearBrowsingData(int rangeIndex, bool history, bool cookies, bool cache)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (rangeIndex < 0 || rangeIndex >= int(kActionClearRanges.size())) {
        qCWarning(lcBrowserActions) << "No clear-data range" << rangeIndex;
        co_return;
    }
    // None stands for everything. With index 1 and a clock of 12:00 UTC on a Tuesday, 86400
    // seconds are taken off and since becomes 12:00 UTC on Monday.
    std::optional<QDateTime> since;
    if (const std::optional<qint64> span = kActionClearRanges.at(std::size_t(rangeIndex)).seconds)
        since = QDateTime::currentDateTimeUtc().addSecs(-*span);
    BrowserStorage& storage = BrowserStorage::instance();
    bool failed = false;

    // The engine is asked for only when cookies or cache need it, so clearing the history alone
    // works without it.
    BrowserWebEngine* engine = (cookies || cache) ? webEngine() : nullptr;
    // The hosts are read before the history they come from is cleared; the
    // hosts the pages reached without a history entry of their own (frames,
    // pictures, redirects) set cookies as well.
    QStringList hosts;
    // The list is needed only for a limited range; for the whole range all cookies are deleted in
    // one call.
    if (cookies && since) {
        hosts = storage.historyDomainsSince(*since);
        if (engine) {
            for (const QString& host : engine->hostsContactedSince(*since)) {
                // A host found in both sources is listed once, which saves a second engine call
                // for it.
                if (!hosts.contains(host)) hosts << host;
            }
        }
    }
    if (history) storage.clearHistorySince(since);

    if (cookies) {
        // Without an engine, cookies count as not cleared. With an engine and an empty host list
        // the value stays true, because there was nothing to delete.
        bool cookiesCleared = engine != nullptr;
        if (engine && !since) {
            const std::function<void(std::function<void(bool)>)> deleteAll = [engine](std::function<void(bool)> done) {
                engine->deleteAllCookies(std::move(done));
            };
            cookiesCleared = co_await awaitEngineAnswer(deleteAll);
        } else if (engine) {
            // The range chooses the hosts, not the cookies: a host visited in the last hour loses
            // its older cookies as well.
            for (const QString& host : std::as_const(hosts)) {
                // Every cookie of the host and of its subdomains, whatever its path.
                const std::function<void(std::function<void(bool)>)> deleteOfHost =
                    [engine, host](std::function<void(bool)> done) {
                        engine->deleteCookiesOfHost(host, std::move(done));
                    };
                const bool ok = co_await awaitEngineAnswer(deleteOfHost);
                if (!ok) {
                    cookiesCleared = false;
                    // The first failure ends the loop. With five hosts and an engine that does not
                    // answer, the user waits 30 seconds instead of 150.
                    break;
                }
            }
        }
        if (!cookiesCleared) {
            qCCritical(lcBrowserActions) << "Failed to clear cookies";
            failed = true;
        }
    }
    if (cache) {
        // The tabs share one profile, so one call clears the cache of every tab.
        if (engine) {
            const std::function<void(std::function<void(bool)>)> clearCache = [engine](std::function<void(bool)> done) {
                engine->clearHttpCache(std::move(done));
            };
            const bool ok = co_await awaitEngineAnswer(clearCache);
            if (!ok) {
                qCCritical(lcBrowserActions) << "Failed to clear webview cache";
                failed = true;
            }
        } else {
            // Without the engine its cache stays where it is: not cleared.
            qCCritical(lcBrowserActions) << "Failed to clear webview cache";
            failed = true;
        }
        // The media proxy keeps a cache apart from the engine's, so it is cleared even when the
        // engine is absent or has failed.
        co_await MediaProxyService::instance().clearCache();
    }
    if (!stillShown(alive)) co_return;
    const AppLocalizations& l10n = actionTexts(m_host.actionsContext());
    // One failed part is enough for the failure message, although the other parts may have been
    // cleared.
    m_host.showSnackbar(failed ? l10n.browserActClearFailed() : l10n.browserActCleared());
}

// The session is cleared completely before the page is left. The page can disappear during that
// wait, hence the check before leave().
QCoro::Task<void> BrowserActions::exitBrowser()
{
    const std::shared_ptr<bool> alive = m_alive;
    co_await BrowserSession::instance().clearAll();
    if (stillShown(alive)) m_host.leave();
}
