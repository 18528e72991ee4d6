/*
 * Shows one or more pictures full size on black, with paging, zoom, rotation, EXIF text, saving
 * and link copying. Input handlers change the current index or that page's state in m_pages, then
 * call updateControls() for the bars and update() for the picture. loadPage() fills a page from
 * bytes, a local file or the server, decoding on a pool thread and returning to the main thread to
 * store the result. Until then paintEvent() draws a BlurHash, which ensureBlurhash() may fetch
 * along with a title. A single-shot timer hides the controls.
 */
#include "features/messages/media/image_lightbox.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/messages/bubble_glyphs.h"
#include "features/messages/media/attachment_rules.h"
#include "features/messages/media/bubble_media_store.h"
#include "features/messages/media/exif_reader.h"
#include "features/messages/media/optimized_image_blurhash.h"
#include "models/settings_service.h"
#include "storage/file_cache_service.h"
#include "ui/blur_hash.h"
#include "ui/clipboard_text.h"
#include "ui/orvane_snackbar_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QStandardPaths>
#include <QThreadPool>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>

Q_LOGGING_CATEGORY(lcLightbox, "ImageLightbox")

namespace {

// The picture's own name, never its hash: the name the message knows, else the
// one the server gave for the hash, else nothing.
QString lightboxTitleOf(const MessageMedia& media, const QHash<QString, QString>& fetchedNames)
{
    // The same key under which ensureBlurhash() stores fetched names, so both must choose it
    // alike: the hash if there is one, else the path.
    const QString key = media.fileHash && !media.fileHash->isEmpty() ? *media.fileHash : media.path;
    if (media.fileName && !media.fileName->isEmpty() && *media.fileName != key && *media.fileName != media.path)
        return *media.fileName;
    return fetchedNames.value(key);
}

// Returned by reference so that the test setter can change it. The value is read when the timer
// starts, so a change does not affect a countdown already running.
int& hideDelay()
{
    static int delay = 3000;
    return delay;
}

bool isHttp(const QString& path)
{
    return path.startsWith(u"http://") || path.startsWith(u"https://");
}

QToolButton* iconButton(QWidget* parent, BubbleGlyph glyph, const QString& tip, const QString& name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(bubbleGlyphIcon(glyph, Qt::white, 24));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Empty arrays count as no bytes, and the item's own bytes win over those of its media.
std::optional<QByteArray> bytesOf(const LightboxImageItem& item)
{
    if (item.bytes && !item.bytes->isEmpty()) return item.bytes;
    if (item.media.bytes && !item.media.bytes->isEmpty()) return item.media.bytes;
    return std::nullopt;
}

// The server's copy of a picture (or of its thumbnail) through the file cache;
// once asked for, it is fetched also when the viewer has closed meanwhile.
QCoro::Task<std::optional<QString>> fetchLightboxFile(LightboxImageItem item, bool thumb)
{
    QString url = item.media.path;
    if (!isHttp(url)) {
        // Without a hash, a path that is not a web address is itself taken as the key to ask the
        // server for.
        const QString key =
            item.media.fileHash && !item.media.fileHash->isEmpty() ? *item.media.fileHash : item.media.path;
        url = co_await OvApiClient::instance().files().getFileUrl(key);
    }
    if (thumb) {
        // When no thumbnail address can be derived, url keeps the full file's address and the
        // original is fetched instead.
        if (const std::optional<QString> thumbUrl = OvFileEndpoints::thumbnailUrlFromFileUrl(url)) url = *thumbUrl;
    }
    const std::optional<QString> file = co_await FileCacheService::instance().getFile(url);
    co_return file;
}

// Keeps a picture under `name` among the saved files: its bytes when the item
// has them, else the server's copy. Where it went, or none when it failed; a
// save the user asked for finishes also when the viewer has closed.
QCoro::Task<std::optional<QString>> saveLightboxItem(LightboxImageItem item, QString name)
{
    std::optional<QString> written;
    try {
        if (const std::optional<QByteArray> bytes = bytesOf(item)) {
            written = co_await FileCacheService::instance().saveBytesPermanently(*bytes, name);
        } else {
            // Stays empty for an item with neither a web address nor a hash; nothing is then
            // written and the caller gets none, as after an exception.
            QString url;
            if (isHttp(item.media.path))
                url = item.media.path;
            else if (item.media.fileHash && !item.media.fileHash->isEmpty())
                url = co_await OvApiClient::instance().files().getFileUrl(*item.media.fileHash);
            if (!url.isEmpty()) written = co_await FileCacheService::instance().saveFilePermanently(url, name);
        }
    } catch (const std::exception& error) {
        qCWarning(lcLightbox) << "save lightbox image failed" << error.what();
    }
    co_return written;
}

} // namespace

void ImageLightbox::setControlsHideDelayForTests(int milliseconds)
{
    hideDelay() = milliseconds;
}

ImageLightbox::ImageLightbox(Options options, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("image-lightbox"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (!options.items.isEmpty()) {
        m_items = options.items;
    } else {
        // Without a list the single picture becomes a list of one, so the rest of the class can
        // rely on m_items never being empty.
        LightboxImageItem single;
        single.media.path = options.imageUrl;
        // The part after the last slash; with no slash lastIndexOf gives -1, and mid(0) keeps the
        // whole string.
        single.media.fileName = options.imageUrl.mid(options.imageUrl.lastIndexOf(u'/') + 1);
        single.media.hasThumb = false;
        single.bytes = options.bytes;
        m_items.append(single);
    }
    m_heroTag = options.heroTag;
    m_initialIndex = options.initialIndex;
    m_exif = options.exif;
    // The upper bound is at least 0 because the list has an item by now. An initial index of 7 in
    // a list of 3 opens the last picture, index 2.
    m_currentIndex = std::clamp(options.initialIndex, 0, static_cast<int>(m_items.size()) - 1);
    m_showExif = m_exif && !m_exif->isEmpty();
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        m_controlsVisible = false;
        updateControls();
    });
    // The controls must exist before updateControls(), which uses the labels and buttons without
    // checking them.
    buildControls();
    m_hideTimer.start(hideDelay());
    ensureBlurhash(m_currentIndex);
    loadPage(m_currentIndex);
    updateControls();
}

ImageLightbox::~ImageLightbox()
{
    *m_alive = false;
}

// With a window the viewer is a child laid over its whole area; without one it becomes a window of
// its own, 960 by 720. It deletes itself when closed, so callers must not keep the returned
// pointer beyond that.
ImageLightbox* ImageLightbox::open(QWidget* context, Options options)
{
    QWidget* window = context ? context->window() : nullptr;
    auto* box = new ImageLightbox(std::move(options), window);
    if (window) {
        box->setGeometry(window->rect());
    } else {
        box->resize(960, 720);
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    box->raise();
    box->setFocus();
    return box;
}

void ImageLightbox::buildControls()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(parentWidget());
    m_topBar = new QWidget(this);
    auto* top = new QHBoxLayout(m_topBar);
    top->setContentsMargins(4, 4, 4, 4);
    QToolButton* closeButton =
        iconButton(m_topBar, BubbleGlyph::close, l10n.bubbleClose(), QStringLiteral("lightbox-close"));
    connect(closeButton, &QToolButton::clicked, this, [this] { close(); });
    top->addWidget(closeButton);
    m_title = new QLabel(m_topBar);
    m_title->setObjectName(QStringLiteral("lightbox-title"));
    // File names come from messages or the server, so markup in them is shown as plain characters.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    top->addWidget(m_title, 1);
    m_counter = new QLabel(m_topBar);
    m_counter->setObjectName(QStringLiteral("lightbox-counter"));
    m_counter->setStyleSheet(QStringLiteral("color: rgba(255,255,255,179); font-size: 14px;"));
    top->addWidget(m_counter);
    QToolButton* more = iconButton(m_topBar, BubbleGlyph::more, l10n.lightboxMore(), QStringLiteral("lightbox-more"));
    auto* menu = new QMenu(more);
    QAction* save =
        menu->addAction(bubbleGlyphIcon(BubbleGlyph::save, palette().text().color(), 20), l10n.lightboxSave());
    save->setData(QStringLiteral("save"));
    connect(save, &QAction::triggered, this, [this] { saveCurrent(); });
    QAction* copy =
        menu->addAction(bubbleGlyphIcon(BubbleGlyph::link, palette().text().color(), 20), l10n.lightboxCopyLink());
    copy->setData(QStringLiteral("copy"));
    connect(copy, &QAction::triggered, this, [this] { copyCurrentLink(); });
    more->setMenu(menu);
    more->setPopupMode(QToolButton::InstantPopup);
    top->addWidget(more);

    m_bottomBar = new QWidget(this);
    auto* bottom = new QHBoxLayout(m_bottomBar);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addStretch(1);
    // Builds one button of the bottom bar and returns it, since the EXIF and original buttons are
    // kept for updateControls() to show, hide or relabel.
    const auto add = [&](BubbleGlyph glyph, const QString& tip, const QString& name, std::function<void()> action) {
        QToolButton* button = iconButton(m_bottomBar, glyph, tip, name);
        connect(button, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
        bottom->addWidget(button);
        return button;
    };
    // 0.8 and 1.25 are reciprocal, so one step out and one step in give the old scale back unless
    // a limit was hit in between.
    add(BubbleGlyph::zoomOut, l10n.lightboxZoomOut(), QStringLiteral("lightbox-zoom-out"), [this] { zoomBy(0.8); });
    add(BubbleGlyph::zoomIn, l10n.lightboxZoomIn(), QStringLiteral("lightbox-zoom-in"), [this] { zoomBy(1.25); });
    bottom->addSpacing(8);
    add(BubbleGlyph::rotateLeft, l10n.lightboxRotateLeft(), QStringLiteral("lightbox-rotate-left"),
        [this] { rotateBy(-M_PI / 2); });
    add(BubbleGlyph::rotateRight, l10n.lightboxRotateRight(), QStringLiteral("lightbox-rotate-right"),
        [this] { rotateBy(M_PI / 2); });
    bottom->addSpacing(8);
    m_exifButton =
        add(BubbleGlyph::eye, l10n.lightboxViewExif(), QStringLiteral("lightbox-exif"), [this] { toggleExif(); });
    m_hdButton =
        add(BubbleGlyph::hd, l10n.lightboxViewOriginal(), QStringLiteral("lightbox-hd"), [this] { toggleFullImage(); });
    bottom->addStretch(1);

    m_prev = iconButton(this, BubbleGlyph::chevronLeft, l10n.lightboxPreviousPage(), QStringLiteral("lightbox-prev"));
    connect(m_prev, &QToolButton::clicked, this, [this] { goToPage(m_currentIndex - 1); });
    m_next = iconButton(this, BubbleGlyph::chevronRight, l10n.lightboxNextPage(), QStringLiteral("lightbox-next"));
    connect(m_next, &QToolButton::clicked, this, [this] { goToPage(m_currentIndex + 1); });
}

bool ImageLightbox::heroTagFor(int index) const
{
    return index == m_initialIndex && !m_heroTag.isEmpty();
}

// Offers the switch between thumbnail and original only where both can differ: thumbnails are
// enabled, the picture has one, and the original has to come from the server.
bool ImageLightbox::thumbnailToggleShown() const
{
    const LightboxImageItem& current = m_items.at(m_currentIndex);
    return SettingsService::instance().getValue<bool>(QStringLiteral("thumbnailPreview"), true) &&
           current.media.hasThumb && isRemoteOriginal(current);
}

// Brings the title, counter, buttons and bars in line with the current page and flags. Code that
// changes m_currentIndex, m_controlsVisible, m_showExif, m_fullImage or the fetched names calls it
// afterwards.
void ImageLightbox::updateControls()
{
    const LightboxImageItem& current = m_items.at(m_currentIndex);
    m_title->setText(lightboxTitleOf(current.media, m_fetchedNames));
    const bool paged = m_items.size() >= 2;
    m_counter->setVisible(paged);
    m_counter->setText(QStringLiteral("%1 / %2").arg(m_currentIndex + 1).arg(m_items.size()));
    // The arrows lie directly on the viewer and not in a bar, so they have to follow
    // m_controlsVisible themselves.
    m_prev->setVisible(paged && m_controlsVisible);
    m_next->setVisible(paged && m_controlsVisible);
    m_prev->setEnabled(m_currentIndex > 0);
    m_next->setEnabled(m_currentIndex < m_items.size() - 1);
    m_exifButton->setVisible(m_exif && !m_exif->isEmpty());
    m_exifButton->setIcon(bubbleGlyphIcon(m_showExif ? BubbleGlyph::eye : BubbleGlyph::eyeOff, Qt::white, 24));
    m_hdButton->setVisible(thumbnailToggleShown());
    const AppLocalizations& l10n = AppLocalizations::forContext(parentWidget());
    m_hdButton->setToolTip(m_fullImage ? l10n.lightboxViewThumbnail() : l10n.lightboxViewOriginal());
    m_topBar->setVisible(m_controlsVisible);
    m_bottomBar->setVisible(m_controlsVisible);
    // Places the bars and arrows again; the handler ignores its argument, so null is fine here.
    resizeEvent(nullptr);
    update();
}

void ImageLightbox::resizeEvent(QResizeEvent*)
{
    if (!m_topBar) return;
    m_topBar->setGeometry(0, 0, width(), 56);
    // The bar is 48 high with 12 left below it: in a viewer 720 high it spans 660 to 708.
    m_bottomBar->setGeometry(0, height() - 12 - 48, width(), 48);
    m_prev->setGeometry(8, height() / 2 - 20, 40, 40);
    m_next->setGeometry(width() - 48, height() / 2 - 20, 40, 40);
}

void ImageLightbox::revealControls()
{
    // While the controls are up this returns early, so the countdown goes on from the moment they
    // appeared.
    if (m_controlsVisible) return;
    m_controlsVisible = true;
    m_hideTimer.start(hideDelay());
    updateControls();
}

void ImageLightbox::toggleControls()
{
    if (m_controlsVisible) {
        // Stopped so that an old countdown does not run on after the controls were hidden by hand.
        m_hideTimer.stop();
        m_controlsVisible = false;
        updateControls();
    } else {
        revealControls();
    }
}

void ImageLightbox::goToPage(int index)
{
    // The arrow keys pass the neighbouring index unchecked, so stepping past either end is stopped
    // here.
    if (index < 0 || index >= m_items.size() || index == m_currentIndex) return;
    // Set before the calls below, because updateControls(), also reached through revealControls(),
    // reads it.
    m_currentIndex = index;
    revealControls();
    ensureBlurhash(index);
    loadPage(index);
    // Needed although revealControls() may already have done it, since that returns early while
    // the controls are visible.
    updateControls();
    Q_EMIT pageChanged(index);
}

void ImageLightbox::zoomBy(double factor)
{
    Page& page = m_pages[m_currentIndex];
    // A page has no scale until its first picture arrives, so the buttons do nothing on a page
    // still loading.
    if (!page.scale || *page.scale <= 0) return;
    page.scale = std::clamp(*page.scale * factor, 0.1, 10.0);
    revealControls();
    update();
}

void ImageLightbox::wheelBy(double deltaY)
{
    if (deltaY == 0) return;
    Page& page = m_pages[m_currentIndex];
    // Only the sign of the delta counts, not its size. A missing scale starts from 1.0, so the
    // wheel works before the picture is there; the load then keeps the scale it finds.
    page.scale = std::clamp(page.scale.value_or(1.0) * (deltaY > 0 ? 0.9 : 1.1), 0.1, 10.0);
    update();
}

void ImageLightbox::rotateBy(double radians)
{
    // The angle adds up without being wrapped: five right turns give 450 degrees, which paint like
    // 90.
    m_pages[m_currentIndex].rotation += radians;
    revealControls();
    update();
}

void ImageLightbox::toggleExif()
{
    m_showExif = !m_showExif;
    revealControls();
    updateControls();
}

void ImageLightbox::toggleFullImage()
{
    m_fullImage = !m_fullImage;
    // loadPage() skips a page that already holds a picture, so the pictures are dropped to make it
    // fetch the other kind. Only the current page is requested at once; the others load when
    // visited. Scale and rotation are kept.
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
        it->picture = QImage();
        it->loadedFor.clear();
        it->failed = false;
    }
    revealControls();
    loadPage(m_currentIndex);
    updateControls();
}

std::optional<QString> ImageLightbox::localPathFor(const LightboxImageItem& item) const
{
    // Only copies in the program's own folders: a path from a received
    // message never makes the viewer read the disk.
    const QString path = item.media.path;
    // An item with a hash is identified by that hash, so its path is not looked up on disk.
    if (path.isEmpty() || isHttp(path) || (item.media.fileHash && !item.media.fileHash->isEmpty())) return std::nullopt;
    // Resolves links and ".." before the folder test and gives an empty string for a file that
    // does not exist. Testing the raw path would let "cache/../other" pass as lying inside the
    // cache.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) return std::nullopt;
    for (const auto location :
         {QStandardPaths::CacheLocation, QStandardPaths::AppDataLocation, QStandardPaths::TempLocation}) {
        const QString root = QDir(QStandardPaths::writableLocation(location)).canonicalPath();
        // The added slash keeps neighbours out: with the root "/tmp/app", "/tmp/app-old/a.png"
        // does not match.
        if (!root.isEmpty() && canonical.startsWith(root + u'/')) return canonical;
    }
    return std::nullopt;
}

// True when the picture has to be fetched: there are no bytes at hand, and the path is a web
// address or leads to no permitted local file.
bool ImageLightbox::isRemoteOriginal(const LightboxImageItem& item) const
{
    if (bytesOf(item)) return false;
    if (isHttp(item.media.path)) return true;
    return !localPathFor(item).has_value();
}

bool ImageLightbox::preferThumbnail(const LightboxImageItem& item) const
{
    if (m_fullImage) return false;
    if (!SettingsService::instance().getValue<bool>(QStringLiteral("thumbnailPreview"), true)) return false;
    if (!item.media.hasThumb || !isRemoteOriginal(item)) return false;
    // For a web address it is known here whether a thumbnail address can be derived. For a hash
    // the file address is not yet resolved, so the answer is yes and fetchLightboxFile() falls
    // back to the original if need be.
    if (item.media.path.startsWith(u"http"))
        return OvFileEndpoints::thumbnailUrlFromFileUrl(item.media.path).has_value();
    return true;
}

QString ImageLightbox::fileNameFor(const LightboxImageItem& item)
{
    const QString path = item.media.path;
    // A name that merely repeats the path is passed over in favour of the path's last part.
    // "a/b/photo.png" yields "photo.png" to clean, while a path ending in a slash yields
    // "image.jpg".
    if (item.media.fileName && !item.media.fileName->isEmpty() && *item.media.fileName != path)
        return safeAttachmentBaseName(*item.media.fileName);
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    return last.isEmpty() ? QStringLiteral("image.jpg") : safeAttachmentBaseName(last);
}

void ImageLightbox::loadPage(int index)
{
    if (index < 0 || index >= m_items.size()) return;
    Page& page = m_pages[index];
    // A page that failed has neither flag nor picture, so coming back to it tries again.
    if (page.loading || !page.picture.isNull()) return;
    const LightboxImageItem item = m_items.at(index);
    const bool thumb = preferThumbnail(item);
    page.loading = true;
    page.showingThumbnail = thumb;
    // The constructor loads the first page before open() sets the size, so a minimum of 1280 by
    // 960 applies. A 960 by 720 viewer at pixel ratio 2 decodes for 2560 by 1920, which also
    // leaves some detail for zooming.
    const QSize decode = (QSizeF(std::max(width(), 1280), std::max(height(), 960)) * devicePixelRatioF()).toSize();
    std::weak_ptr<bool> alive = m_alive;
    // Stores a decoded picture, or marks the page failed for a null one. It touches the viewer and
    // must run on the main thread, which is why the pool jobs below post it to the application
    // object. The weak reference has expired once the viewer is destroyed, so a late result is
    // dropped.
    const auto finish = [this, alive, index](QImage image) {
        if (alive.expired()) return;
        Page& target = m_pages[index];
        target.loading = false;
        target.failed = image.isNull();
        target.picture = image;
        // Set only the first time, so a zoom chosen earlier survives a reload after switching
        // between thumbnail and original.
        if (!image.isNull() && !target.scale) target.scale = 1.0;
        update();
    };
    // The sources are tried from nearest to farthest: bytes in memory, a local copy, then the
    // server.
    if (const std::optional<QByteArray> bytes = bytesOf(item)) {
        const QByteArray data = *bytes;
        QThreadPool::globalInstance()->start([data, decode, finish] {
            const QImage image = BubbleMediaStore::decodeScaled(data, decode);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [finish, image] { finish(image); }, Qt::QueuedConnection);
        });
        return;
    }
    if (const std::optional<QString> local = localPathFor(item)) {
        const QString path = *local;
        QThreadPool::globalInstance()->start([path, decode, finish] {
            // Reading is done in the pool job along with decoding, so a large file does not stall
            // the interface. No data gives a null image, which finish() records as a failure.
            const std::optional<QByteArray> data =
                BubbleMediaStore::readRegularFile(path, BubbleMediaStore::kMaxLocalFileBytes);
            const QImage image = data ? BubbleMediaStore::decodeScaled(*data, decode) : QImage();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [finish, image] { finish(image); }, Qt::QueuedConnection);
        });
        return;
    }
    // The values are passed as parameters because a coroutine copies those into its frame;
    // captures would live in the lambda object, which is gone after this statement while the
    // coroutine may still be suspended.
    [](ImageLightbox* view, LightboxImageItem item, bool thumb, QSize decode,
       std::function<void(QImage)> finish) -> QCoro::Task<void> {
        try {
            const std::optional<QString> file = co_await whileAlive(view, fetchLightboxFile(item, thumb));
            if (!file) {
                finish(QImage());
                co_return;
            }
            const QString path = *file;
            QThreadPool::globalInstance()->start([path, decode, finish] {
                const std::optional<QByteArray> data = BubbleMediaStore::readRegularFile(path, 512LL * 1024 * 1024);
                const QImage image = data ? BubbleMediaStore::decodeScaled(*data, decode) : QImage();
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [finish, image] { finish(image); }, Qt::QueuedConnection);
            });
        } catch (const std::exception& error) {
            // The page stays on its loading placeholder.
            qCWarning(lcLightbox) << "resolve lightbox url failed" << error.what();
        }
    }(this, item, thumb, decode, finish);
}

void ImageLightbox::ensureBlurhash(int index)
{
    const LightboxImageItem& item = m_items.at(index);
    // The file information also names a picture that came with its hash alone.
    const bool named = !lightboxTitleOf(item.media, m_fetchedNames).isEmpty();
    // The request brings both the BlurHash and the name, so it is skipped only when both are
    // already known.
    if (isValidBlurHash(item.media.blurhash) && named) return;
    const QString key = item.media.fileHash && !item.media.fileHash->isEmpty() ? *item.media.fileHash : item.media.path;
    // A key with a slash is a path or web address, not a file hash the server could look up. The
    // set limits each key to one request, however often its page is visited.
    if (key.isEmpty() || key.contains(u'/') || key.contains(u'\\') || m_blurhashAsked.contains(key)) return;
    m_blurhashAsked.insert(key);
    [](ImageLightbox* view, QString key) -> QCoro::Task<void> {
        const std::optional<FileAttachment> meta =
            co_await whileAlive(view, OvApiClient::instance().files().getFileMetadata(key));
        if (!meta) co_return;
        // A server name equal to the hash is no use as a title and is not stored.
        if (!meta->fileName.isEmpty() && meta->fileName != key) {
            view->m_fetchedNames.insert(key, meta->fileName);
            view->updateControls();
        }
        if (!isValidBlurHash(meta->blurhash)) co_return;
        view->m_fetchedBlurhash.insert(key, *meta->blurhash);
        view->update();
    }(this, key);
}

void ImageLightbox::saveCurrent()
{
    // Item and name are copied up front, so paging on while the save runs does not change what is
    // saved.
    const LightboxImageItem item = m_items.at(m_currentIndex);
    const QString name = fileNameFor(item);
    const AppLocalizations& l10n = AppLocalizations::forContext(parentWidget());
    [](ImageLightbox* view, LightboxImageItem item, QString name, QString savedText,
       QString failedText) -> QCoro::Task<void> {
        const std::optional<QString> written = co_await whileAlive(view, saveLightboxItem(item, name));
        if (written)
            OrvaneSnackbarService::instance().show(savedText.replace(QStringLiteral("{path}"), *written));
        else
            OrvaneSnackbarService::instance().show(failedText);
    }(this, item, name, l10n.attachmentSavedTo(QStringLiteral("{path}")), l10n.lightboxSaveFailed());
}

void ImageLightbox::copyCurrentLink()
{
    const QString path = m_items.at(m_currentIndex).media.path;
    // A picture known only by hash or local path has no link to share, so the action does nothing.
    if (!isHttp(path)) return;
    const QString copied = AppLocalizations::forContext(parentWidget()).lightboxLinkCopied();
    [](ImageLightbox* view, QString path, QString copied) -> QCoro::Task<void> {
        co_await whileAlive(view, copyTextToClipboard(path));
        OrvaneSnackbarService::instance().show(copied);
    }(this, path, copied);
}

void ImageLightbox::close()
{
    // Sent before closing, so directly connected receivers still find the viewer alive and shown.
    Q_EMIT closed();
    QWidget::close();
    if (!testAttribute(Qt::WA_DeleteOnClose)) hide();
}

void ImageLightbox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The widget is marked opaque, so Qt does not clear it first; without this fill, remains of
    // the last frame would stay around the picture.
    p.fillRect(rect(), Qt::black);
    const LightboxImageItem& item = m_items.at(m_currentIndex);
    // value() returns a default page for an index not yet stored, so painting never adds entries.
    const Page page = m_pages.value(m_currentIndex);
    const QRectF area = QRectF(rect()).translated(0, m_dragDy);
    if (!page.picture.isNull()) {
        const QSizeF natural = QSizeF(page.picture.size()) / page.picture.devicePixelRatio();
        // Scale 1.0 means fitted to the viewer: 4000 by 2000 in 1000 by 800 becomes 1000 by 500.
        // Small pictures are enlarged in the same way.
        const QSizeF contained = natural.scaled(area.size(), Qt::KeepAspectRatio);
        const double s = page.scale.value_or(1.0);
        p.save();
        // With the origin moved to the centre first, rotation and scale both act around the
        // middle, and the picture is drawn centred on that origin.
        p.translate(area.center());
        p.rotate(page.rotation * 180.0 / M_PI);
        p.scale(s, s);
        p.drawImage(QRectF(-contained.width() / 2, -contained.height() / 2, contained.width(), contained.height()),
                    page.picture);
        p.restore();
    } else {
        QString hash = isValidBlurHash(item.media.blurhash) ? *item.media.blurhash : QString();
        if (hash.isEmpty()) hash = m_fetchedBlurhash.value(item.media.fileHash.value_or(item.media.path));
        if (!hash.isEmpty()) {
            const QImage blur = decodeBlurHash(hash);
            if (!blur.isNull()) p.drawImage(area, blur);
        }
        if (page.failed) {
            paintBubbleGlyph(p, QRectF(area.center().x() - 24, area.center().y() - 24, 48, 48),
                             BubbleGlyph::brokenImage, QColor(255, 255, 255, 180));
        } else {
            p.setPen(QPen(QColor(255, 255, 255, 138), 2));
            // Angles are in sixteenths of a degree and negative spans run clockwise: three
            // quarters of a circle from the top, open at the upper left.
            p.drawArc(QRectF(area.center().x() - 14, area.center().y() - 14, 28, 28), 90 * 16, -270 * 16);
        }
    }
    if (m_controlsVisible) {
        QLinearGradient top(0, 0, 0, 72);
        top.setColorAt(0, QColor(0, 0, 0, 166));
        top.setColorAt(1, Qt::transparent);
        p.fillRect(QRect(0, 0, width(), 72), top);
        QLinearGradient bottom(0, height(), 0, height() - 96);
        bottom.setColorAt(0, QColor(0, 0, 0, 166));
        bottom.setColorAt(1, Qt::transparent);
        p.fillRect(QRect(0, height() - 96, width(), 96), bottom);
    }
    if (m_showExif && m_exif && !m_exif->isEmpty()) {
        // The two lists run in parallel: keys look up the stored value, labels tell
        // formatExifValue() how to treat it. The tests on i below depend on this order, so a new
        // entry belongs at the end.
        static const QStringList keys = {QStringLiteral("DateTime"),        QStringLiteral("Model"),
                                         QStringLiteral("ISOSpeedRatings"), QStringLiteral("FNumber"),
                                         QStringLiteral("ExposureTime"),    QStringLiteral("FocalLength")};
        static const QStringList labels = {QStringLiteral("DateTime"),     QStringLiteral("Model"),
                                           QStringLiteral("ISO"),          QStringLiteral("FNumber"),
                                           QStringLiteral("ExposureTime"), QStringLiteral("FocalLength")};
        QStringList shown;
        for (int i = 0; i < keys.size(); ++i) {
            if (!m_exif->contains(keys[i])) continue;
            const QString value = m_exif->value(keys[i]);
            // Date and model are left out when empty; the other entries are passed to the
            // formatter even then.
            if (i < 2 && value.isEmpty()) continue;
            shown.append((i == 2 ? QStringLiteral("ISO ") : QString()) + formatExifValue(labels[i], value));
        }
        if (!shown.isEmpty()) {
            QFont font = p.font();
            font.setPixelSize(12);
            font.setWeight(QFont::Medium);
            p.setFont(font);
            // Keeps the text clear of the bottom bar. In a viewer 720 high the line starts at 592
            // with the controls shown, above the bar at 660, and at 656 without them.
            const int lift = m_controlsVisible ? 88 : 24;
            const QRect box(16, height() - lift - 40, width() - 32, 24);
            p.setPen(QColor(0, 0, 0, 138));
            // A dark copy one pixel off, drawn first, keeps the white text readable on bright
            // pictures.
            p.drawText(box.translated(1, 1), Qt::AlignRight | Qt::AlignVCenter, shown.join(QStringLiteral("   ")));
            p.setPen(Qt::white);
            p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, shown.join(QStringLiteral("   ")));
        }
    }
}

void ImageLightbox::keyPressEvent(QKeyEvent* event)
{
    // Holding an arrow key does not race through the pages; the repeats are accepted but have no
    // effect.
    if (event->isAutoRepeat()) {
        if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right || event->key() == Qt::Key_Escape)
            event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
        goToPage(m_currentIndex - 1);
        event->accept();
        return;
    case Qt::Key_Right:
        goToPage(m_currentIndex + 1);
        event->accept();
        return;
    case Qt::Key_Escape:
        event->accept();
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ImageLightbox::wheelEvent(QWheelEvent* event)
{
    // Scrolling down zooms out, up zooms in.
    wheelBy(-event->angleDelta().y());
    event->accept();
}

void ImageLightbox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    m_pressed = true;
    m_pressPos = event->position().toPoint();
    m_dragDy = 0;
}

void ImageLightbox::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed) return;
    const double s = m_pages.value(m_currentIndex).scale.value_or(1.0);
    // Dismissing by dragging down only while not zoomed in.
    if (s > 1.0) return;
    // The picture follows at 0.7 of the pointer's way, so 100 pixels down moves it 70. Upward
    // movement is held at 0.
    m_dragDy = std::max(0, static_cast<int>((event->position().y() - m_pressPos.y()) * 0.7));
    update();
}

void ImageLightbox::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed) return;
    m_pressed = false;
    const int dy = m_dragDy;
    // Cleared before the decision, so a drag that was too short lets the picture jump back on the
    // update below.
    m_dragDy = 0;
    // The limit applies to the damped distance: in a viewer 720 high it is 108, which takes a pull
    // of about 156 pixels.
    if (dy > height() * 0.15) {
        close();
        return;
    }
    // Less than 6 pixels of travel, horizontal and vertical added, counts as a click and not as a
    // drag.
    if ((event->position().toPoint() - m_pressPos).manhattanLength() < 6) toggleControls();
    update();
}
