/*
 * Shows the server's default images, one card per kind, and lets an administrator replace each
 * with a PNG. loadServerInfo fetches the server configuration and base address, and rebuild turns
 * the current state into one body: notice, progress, error or list. uploadAsset picks and checks a
 * file, sends it, renews m_version and loads again, so the previews get new addresses. Both are
 * coroutines on shared members: m_loadSeq lets only the newest load store its answer, and
 * m_uploadingKind allows one upload at a time.
 */
#include "features/admin/default_assets_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/format_bytes.h"
#include "base/while_alive.h"
#include "features/messages/media/optimized_image.h"
#include "session/auth_state.h"
#include "storage/file_dialogs.h"
#include "ui/admin_page_kit.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/symbol_icons.h"
#include "ui/text_controller.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPixmap>
#include <QScrollArea>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <exception>

Q_LOGGING_CATEGORY(lcDefaultAssets, "DefaultAssetsScreen")

namespace {

constexpr int kAssetIconSize = 18;
constexpr int kAssetPreviewRadius = 12;

// The current milliseconds as text. It becomes the v parameter of the preview addresses, so a new
// value gives an address that no earlier fetch has used.
QString assetNowVersion()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

KitGlyph assetGlyph(const QString& kind)
{
    if (kind == u"logo") return KitGlyph::verified;
    if (kind == u"forum") return KitGlyph::forum;
    if (kind == u"user") return KitGlyph::person;
    return KitGlyph::groups;
}

QString assetDescription(const AppLocalizations& l10n, const QString& kind)
{
    if (kind == u"logo") return l10n.defaultAssetsLogoDescription();
    if (kind == u"forum") return l10n.defaultAssetsForumDescription();
    if (kind == u"user") return l10n.defaultAssetsUserDescription();
    return l10n.defaultAssetsGroupDescription();
}

QLabel* assetLabel(const QString& text, QWidget* parent, KitRole role, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    // Without this QLabel guesses from the content whether to read the text as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, role));
    label->setPalette(palette);
    return label;
}

// An empty icon of the glyph's size, so the button keeps its width while its
// symbol gives way to a progress circle.
QIcon assetBlankIcon()
{
    QPixmap blank(kAssetIconSize, kAssetIconSize);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

// The plain box that stands for a preview that cannot be shown.
QWidget* assetUnavailableBox(const QString& text, QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("defaultAssetNoPreview"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#defaultAssetNoPreview { background: %1; border-radius: %2px; }")
                           .arg(KitStyle::color(parent, KitRole::surfaceContainerHigh).name())
                           .arg(kAssetPreviewRadius));
    auto* layout = new QVBoxLayout(box);
    QLabel* label = assetLabel(text, box, KitRole::onSurfaceVariant);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label, 1, Qt::AlignCenter);
    return box;
}

// Holds one view at 16:9 of the width it is given.
class AssetPreviewFrame final : public QWidget
{
public:
    // The policy flag and the overrides below let a parent layout ask for the height that goes
    // with a width: 480 gives 270, and 100 gives 56, as the integer division drops the remainder.
    explicit AssetPreviewFrame(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("defaultAssetPreview"));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // The frame becomes the view's parent. An earlier view would not be removed here, so a frame
    // is given a single view, before it is shown.
    void setView(QWidget* view)
    {
        m_view = view;
        view->setParent(this);
        view->setGeometry(rect());
    }
    QWidget* view() const { return m_view; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 9 / 16; }
    QSize sizeHint() const override { return {480, 270}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (m_view) m_view->setGeometry(rect());
    }

private:
    QPointer<QWidget> m_view;
};

} // namespace

// This order is the order of the cards, and uploadAsset accepts only kinds from this list.
const QStringList& DefaultAssetsScreen::kinds()
{
    static const QStringList all{QStringLiteral("logo"), QStringLiteral("forum"), QStringLiteral("user"),
                                 QStringLiteral("group")};
    return all;
}

DefaultAssetsScreen::DefaultAssetsScreen(QWidget* parent) : QWidget(parent), m_version(assetNowVersion())
{
    setObjectName(QStringLiteral("default-assets-screen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // Made once and kept: rebuild swaps only the scaffold's body and sets whether this button is
    // enabled.
    m_refresh = new QToolButton();
    m_refresh->setObjectName(QStringLiteral("defaultAssetsRefresh"));
    m_refresh->setAutoRaise(true);
    m_refresh->setIcon(kitGlyphIcon(KitGlyph::refresh, KitRole::onSurface));
    m_refresh->setIconSize(QSize(22, 22));
    m_refresh->setToolTip(l10n.adminRetry());
    m_refresh->setAccessibleName(l10n.adminRetry());
    QPointer<DefaultAssetsScreen> self(this);
    connect(m_refresh, &QToolButton::clicked, this, [self] {
        if (!self) return;
        QCoro::Task<void> loading = self->loadServerInfo(true, true);
        Q_UNUSED(loading)
    });
    m_scaffold = new AdminPageScaffold({l10n.defaultAssetsTitle(), nullptr, kMaxContentWidth, {m_refresh}}, this);
    layout->addWidget(m_scaffold);

    // A change of account or role is drawn at once.
    connect(&AuthState::instance(), &AuthState::changed, this, &DefaultAssetsScreen::onAuthChanged);
    rebuild();
    QCoro::Task<void> loading = loadServerInfo(false);
    Q_UNUSED(loading)
}

DefaultAssetsScreen::~DefaultAssetsScreen() = default;

// Asks for the credentials themselves and not just for a role, because an upload sends the uid and
// password taken from them.
bool DefaultAssetsScreen::canManageAssets() const
{
    return AuthState::instance().adminCredentials().has_value();
}

KitButton* DefaultAssetsScreen::uploadButton(const QString& kind) const
{
    return m_uploadButtons.value(kind);
}

// Reads the address back from the drawn widgets instead of resolving it again, so it tells what
// the card on screen was given. The result is empty when the list is not drawn or when the card
// holds the box for an unavailable preview.
std::optional<QUrl> DefaultAssetsScreen::previewUrl(const QString& kind) const
{
    const QWidget* root = m_scaffold->body();
    if (!root) return std::nullopt;
    for (auto* frame : root->findChildren<QWidget*>(QStringLiteral("defaultAssetPreview"))) {
        if (frame->property("assetKind").toString() != kind) continue;
        if (auto* image = frame->findChild<OptimizedImage*>()) {
            if (image->image()) return image->image()->url;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// ---- Drawing -------------------------------------------------------------------

void DefaultAssetsScreen::onAuthChanged()
{
    // The flag is set in loadServerInfo. If access is lost after a successful load it is still
    // false, so when access returns, the kept configuration is drawn again without a new request.
    if (m_loadedWithoutAccess && canManageAssets()) {
        // Access came back: the server was never asked, so ask now.
        QCoro::Task<void> loading = loadServerInfo(false);
        Q_UNUSED(loading)
        return;
    }
    rebuild();
}

// The order of the cases matters. Missing access comes before everything else, so a kept
// configuration is not shown to a user who lost it; loading comes before the configuration, so a
// reload shows progress in place of the old list. An empty configuration after a load means that
// the load failed.
void DefaultAssetsScreen::rebuild()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // These buttons belong to the body that is about to be replaced; only buildCard fills the map
    // again.
    m_uploadButtons.clear();
    m_refresh->setEnabled(!m_loading);
    QWidget* body = nullptr;
    if (!canManageAssets()) {
        body = new AdminEmptyState(l10n.pendingForumsNoAccess(), kitGlyphIcon(KitGlyph::lock));
        body->setObjectName(QStringLiteral("defaultAssetsNoAccess"));
    } else if (m_loading) {
        auto* holder = new QWidget();
        auto* centre = new QVBoxLayout(holder);
        centre->addWidget(new InlineLoadingIndicator(32, 0, holder), 0, Qt::AlignCenter);
        holder->setObjectName(QStringLiteral("defaultAssetsLoading"));
        body = holder;
    } else if (!m_config) {
        QPointer<DefaultAssetsScreen> self(this);
        body = new AdminErrorState(l10n.defaultAssetsLoadFailed(), [self] {
            if (!self) return;
            QCoro::Task<void> loading = self->loadServerInfo(true, true);
            Q_UNUSED(loading)
        });
        body->setObjectName(QStringLiteral("defaultAssetsError"));
    } else {
        body = buildList();
    }
    m_scaffold->setBody(body);
}

QWidget* DefaultAssetsScreen::buildList()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("defaultAssetsList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget(scroll);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 24);
    layout->setSpacing(12);
    layout->addWidget(
        new AdminSectionHeader(kitGlyphIcon(KitGlyph::image), l10n.defaultAssetsTitle(), l10n.defaultAssetsSubtitle()));
    for (const QString& kind : kinds())
        layout->addWidget(buildCard(kind, column));
    layout->addStretch(1);
    scroll->setWidget(column);
    return scroll;
}

QWidget* DefaultAssetsScreen::buildCard(const QString& kind, QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* card = new QFrame(parent);
    // The kind is part of the name, so the style rule below matches this card and neither its
    // siblings nor its children.
    card->setObjectName(QStringLiteral("defaultAssetCard_") + kind);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 12px; }")
                            .arg(card->objectName(), KitStyle::color(this, KitRole::surfaceContainerLow).name()));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);

    auto* heading = new QHBoxLayout();
    heading->setSpacing(8);
    heading->addWidget(new KitIcon(kitGlyphIcon(assetGlyph(kind)), 22, KitRole::primary, card));
    QLabel* label = assetLabel(labelOf(l10n, kind), card, KitRole::onSurface, true);
    label->setObjectName(QStringLiteral("defaultAssetLabel"));
    heading->addWidget(label, 1);
    layout->addLayout(heading);
    layout->addWidget(assetLabel(assetDescription(l10n, kind), card, KitRole::onSurfaceVariant));

    auto* frame = new AssetPreviewFrame(card);
    frame->setProperty("assetKind", kind);
    const QMap<QString, QString> urls = m_config ? m_config->defaultAssetUrls : QMap<QString, QString>();
    const std::optional<QUrl> url = resolveAssetUrl(urls, kind, m_baseUrl, m_version);
    const QString unavailable = l10n.defaultAssetsPreviewUnavailable();
    if (url) {
        OptimizedImage::Options options;
        options.fit = OptimizedImage::Fit::Cover;
        options.cornerRadius = kAssetPreviewRadius;
        // Called later, if the image fails to load, so it holds the text by value and does not
        // depend on this function or the screen.
        options.errorBuilder = [unavailable](QWidget* host, const QString&) -> QWidget* {
            return assetUnavailableBox(unavailable, host);
        };
        frame->setView(new OptimizedImage(OptimizedImageSource::network(*url), std::move(options), frame));
    } else {
        frame->setView(assetUnavailableBox(unavailable, frame));
    }
    layout->addWidget(frame);
    layout->addWidget(assetLabel(l10n.defaultAssetsPngOnly(), card, KitRole::onSurfaceVariant));

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* upload = new KitButton(KitButton::Kind::filled, l10n.defaultAssetsUpload(), false, card);
    upload->setObjectName(QStringLiteral("defaultAssetUpload"));
    // An empty m_uploadingKind equals no kind. Only the button of the running upload is disabled;
    // the others can still be pressed, but uploadAsset returns at its first check while an upload
    // runs.
    const bool uploading = m_uploadingKind == kind;
    upload->setEnabled(!uploading);
    upload->setLeadingIcon(uploading ? assetBlankIcon()
                                     : Symbols::icon({"upload"}, KitStyle::color(this, KitRole::onPrimary)));
    if (uploading) {
        auto* spinner = new InlineLoadingIndicator(kAssetIconSize, 0, upload);
        spinner->setObjectName(QStringLiteral("defaultAssetUploading"));
        spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QSize size = spinner->sizeHint();
        // The circle is not in a layout, so it is placed by hand over the blank icon's side of the
        // button. A button hint 40 high and a circle 18 high give y 11.
        spinner->setGeometry(16, (upload->sizeHint().height() - size.height()) / 2, size.width(), size.height());
    }
    QPointer<DefaultAssetsScreen> self(this);
    connect(upload, &QPushButton::clicked, this, [self, kind] {
        if (!self) return;
        QCoro::Task<void> uploadingTask = self->uploadAsset(kind);
        Q_UNUSED(uploadingTask)
    });
    buttons->addWidget(upload);
    layout->addLayout(buttons);
    m_uploadButtons.insert(kind, upload);
    return card;
}

// ---- Loading -------------------------------------------------------------------

QCoro::Task<void> DefaultAssetsScreen::loadServerInfo(bool showErrors, bool askAgain)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Each call takes the next number and compares it after its awaits. If load 5 starts while
    // load 4 waits, load 4 finds m_loadSeq at 5 and leaves the members alone. The number also
    // rises when access is missing, so an older load cannot bring its answer back after the reset
    // below.
    const quint64 seq = ++m_loadSeq;
    m_loadedWithoutAccess = !canManageAssets();
    if (m_loadedWithoutAccess) {
        // Both are dropped along with the access, so that what an earlier load stored cannot be
        // drawn later.
        m_config.reset();
        m_baseUrl.reset();
        m_loading = false;
        rebuild();
        Q_EMIT loadFinished();
        co_return;
    }
    m_loading = true;
    rebuild();
    OvApiClient& client = OvApiClient::instance();
    const QString baseUrl = co_await whileAlive(this, client.transport().getBaseUrl());
    std::optional<OvServerConfig> config;
    // askAgain is passed by the refresh button and the retry of the error state; the first load,
    // the return of access and the load after an upload go through fetchServerInfo.
    if (askAgain)
        config = co_await whileAlive(this, client.server().refreshServerInfo());
    else
        config = co_await whileAlive(this, client.server().fetchServerInfo());
    // A newer load is under way: its answer is the one to show.
    if (seq != m_loadSeq) {
        // A superseded load still reports its end, so a listener gets a signal for it as well;
        // m_loading stays true for the newer one.
        Q_EMIT loadFinished();
        co_return;
    }
    // A failed load stores an empty configuration over the earlier one, so rebuild draws the error
    // state and not the old list.
    m_config = config;
    m_baseUrl = baseUrl;
    m_loading = false;
    rebuild();
    if (!config && showErrors) OrvaneSnackbarService::instance().show(l10n.defaultAssetsLoadFailed());
    Q_EMIT loadFinished();
}

// ---- Uploading -----------------------------------------------------------------

QCoro::Task<void> DefaultAssetsScreen::uploadAsset(QString kind)
{
    // The kind is a copy because the coroutine outlives the caller's string. These checks run
    // before the file dialog opens; access and the running upload are checked a second time after
    // it.
    if (!canManageAssets() || m_uploadingKind || !kinds().contains(kind)) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const QString label = labelOf(l10n, kind);
    // Empty when there is no configuration or the server names no limit. A negative limit is
    // treated below as no limit either.
    const std::optional<qint64> limit = m_config ? m_config->maxAvatarSize : std::nullopt;

    const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
    const QStringList extensions{QStringLiteral("png")};
    const std::optional<QString> path = co_await whileAlive(this, dialogs->openFilePath(extensions));
    if (!path) co_return;

    // The picked file must really be a PNG within the server's limit; nothing is
    // sent otherwise. The size is known before the file is read.
    const QFileInfo info(*path);
    if (limit && *limit >= 0 && info.size() > *limit) {
        OrvaneSnackbarService::instance().show(l10n.defaultAssetsTooLarge(formatBytes(*limit)));
        co_return;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        OrvaneSnackbarService::instance().show(l10n.defaultAssetsReadFailed());
        co_return;
    }
    // One byte more than the limit is enough to notice a file that grew after the size check: with
    // a limit of 1000 at most 1001 bytes are read, and rejectionOf refuses 1001. Without a limit
    // the whole file is read.
    const QByteArray bytes = limit && *limit >= 0 ? file.read(*limit + 1) : file.readAll();
    file.close();
    if (const std::optional<QString> rejection = rejectionOf(l10n, bytes, limit)) {
        OrvaneSnackbarService::instance().show(*rejection);
        co_return;
    }

    // The access is checked again right before sending; one upload at a time.
    const std::optional<AuthState::StaffCredentials> admin = AuthState::instance().adminCredentials();
    if (!admin) {
        rebuild();
        co_return;
    }
    // m_uploadingKind is set only after the dialog, so two dialogs can be open at once; the one
    // that finishes second stops here. There is no await between this check and the assignment, so
    // nothing can slip in between.
    if (m_uploadingKind) co_return;
    m_uploadingKind = kind;
    rebuild();
    try {
        const bool uploaded = co_await whileAlive(
            this, OvApiClient::instance().admin().uploadDefaultAvatar(admin->uid, admin->password, kind, bytes));
        // Cleared as soon as the answer is in, whatever it says, so that the next rebuild draws an
        // enabled button again.
        m_uploadingKind.reset();
        if (!uploaded) {
            rebuild();
            OrvaneSnackbarService::instance().show(l10n.defaultAssetsUpdateFailed(label));
            Q_EMIT uploadEnded();
            co_return;
        }
        // A new value in every preview address: the images are fetched again.
        m_version = assetNowVersion();
        co_await whileAlive(this, loadServerInfo(false));
        OrvaneSnackbarService::instance().show(l10n.defaultAssetsUpdated(label));
    } catch (const std::exception& e) {
        qCCritical(lcDefaultAssets).noquote() << "DefaultAssetsScreen._uploadAsset failed" << e.what();
        // Without this reset the first check of uploadAsset would refuse later uploads for as long
        // as the screen lives.
        m_uploadingKind.reset();
        rebuild();
        OrvaneSnackbarService::instance().show(l10n.defaultAssetsUpdateFailed(label));
    }
    // Reached after a success or an exception; the refused upload sends the signal in its own
    // branch. Ending before anything is sent, for example by closing the dialog, gives no signal.
    Q_EMIT uploadEnded();
}

// ---- Rules ---------------------------------------------------------------------

std::optional<QUrl> DefaultAssetsScreen::resolveAssetUrl(const QMap<QString, QString>& assetUrls, const QString& kind,
                                                         const std::optional<QString>& baseUrl, const QString& version)
{
    // A kind missing from the map gives an empty string and so no address, just like an entry of
    // blanks.
    const QString entry = assetUrls.value(kind).trimmed();
    if (entry.isEmpty() || !baseUrl || baseUrl->isEmpty()) return std::nullopt;
    // An entry such as /img/logo.png is appended to the base address as plain text, so one of the
    // two has to bring the slash between host and path.
    const QString text = entry.startsWith(QStringLiteral("http")) ? entry : *baseUrl + entry;
    QUrl url(text, QUrl::StrictMode);
    const QUrl server(*baseUrl, QUrl::StrictMode);
    // Only what lies on the server's own host is fetched; an address that does
    // not parse has no host to check and is not fetched either.
    if (!url.isValid() || url.host().isEmpty() || url.host().compare(server.host(), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // The base address may itself use another scheme, so a matching host is not enough on its own.
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") return std::nullopt;
    QUrlQuery query(url);
    // An older v is removed first so that the address carries a single one, while other parameters
    // stay: size=2&v=1 with version 1700 becomes size=2&v=1700.
    query.removeAllQueryItems(QStringLiteral("v"));
    query.addQueryItem(QStringLiteral("v"), version);
    url.setQuery(query);
    return url;
}

// Returns the message to show, or nothing when the bytes may be sent. The first eight bytes must
// be the PNG signature, so an empty or shorter array counts as not a PNG. That test comes first
// and wins when both fail; a size equal to the limit passes.
std::optional<QString> DefaultAssetsScreen::rejectionOf(const AppLocalizations& l10n, const QByteArray& bytes,
                                                        std::optional<qint64> maxAvatarSize)
{
    static const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.startsWith(kPngSignature)) return l10n.defaultAssetsNotPng();
    if (maxAvatarSize && *maxAvatarSize >= 0 && bytes.size() > *maxAvatarSize)
        return l10n.defaultAssetsTooLarge(formatBytes(*maxAvatarSize));
    return std::nullopt;
}

// The last return serves group and also any kind outside the list, as in assetGlyph and
// assetDescription, so a new kind needs its own line in all three.
QString DefaultAssetsScreen::labelOf(const AppLocalizations& l10n, const QString& kind)
{
    if (kind == u"logo") return l10n.defaultAssetsLogoLabel();
    if (kind == u"forum") return l10n.defaultAssetsForumLabel();
    if (kind == u"user") return l10n.defaultAssetsUserLabel();
    return l10n.defaultAssetsGroupLabel();
}
