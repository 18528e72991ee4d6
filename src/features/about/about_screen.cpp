/*
 * Builds the about page and runs its two tap games. The constructor sets up the frame, shows the
 * loading state, then starts the package-information load and reads the stored tap count. These
 * two may finish in either order: the content is built once the information is there, and the
 * progress panel is refreshed both after that build and after each change of the count. Taps on
 * the name raise the count and store it, and the level follows from the count. Waits that go on to
 * use the page are wrapped in whileAlive, while copying works on its own copies of the texts.
 */
#include "features/about/about_screen.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/about/about_screen_parts.h"
#include "features/about/easter_egg_levels.h"
#include "features/debug/debug_options_screen.h"
#include "models/settings_service.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "ui/clipboard_text.h"
#include "ui/divider_line.h"
#include "ui/error_state.h"
#include "ui/floating_snackbar.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/ov_motion.h"
#include "ui/page_title_bar.h"
#include "ui/setting_nav_tile.h"
#include "ui/symbol_icons.h"

#include <QEasingCurve>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

Q_LOGGING_CATEGORY(lcAboutScreen, "AboutScreen")

using namespace std::chrono_literals;

namespace {

// Copies a value and says how that went, also when the page is gone by the
// time the clipboard answers.
QCoro::Task<void> copyAndTell(QString value, QString copiedText, QString failedText)
{
    // The parameters are taken by value so that they live in the coroutine's own frame across this
    // wait. Nothing here refers to the page, which is why the message goes to the shared snackbar
    // service and not to the page's own snackbar.
    const bool copied = co_await copyTextToClipboard(value);
    if (copied) {
        OrvaneSnackbarService::instance().show(copiedText, SnackbarType::info);
    } else {
        OrvaneSnackbarService::instance().show(failedText, SnackbarType::error);
    }
}

// The fixed name of the program, whatever the platform calls it.
const QString kAboutProgramName = QStringLiteral("Orvane Client");
constexpr int kAboutMaxWidth = 540;
// The progress panel gets exactly this width, through setFixedWidth, and does not shrink in a
// narrower column.
constexpr int kAboutPanelMaxWidth = 300;
// The length of both the logo's turn and the name's shake, before OVMotion::respecting has its
// say.
constexpr auto kAboutAnimation = 500ms;
constexpr int kAboutLogoSnackMs = 2000;
constexpr int kAboutLogoSnackPoints = 12;
constexpr int kAboutNameSnackMs = 3000;
constexpr int kAboutNameSnackPoints = 13;
constexpr int kAboutResetSnackMs = 2000;

// These six names are also listed in symbolNames(); a symbol added here has to be added there too
// for that list to stay complete.
const char* const kAboutPackageSymbol = "inventory_2";
const char* const kAboutBuildSymbol = "build";
const char* const kAboutLicenceSymbol = "description";
const char* const kAboutDeveloperSymbol = "code";
const char* const kAboutDebugSymbol = "bug_report";
const char* const kAboutTrophySymbol = "trophy";

QIcon aboutSymbol(const char* name, KitRole role = KitRole::onSurfaceVariant)
{
    return Symbols::icon(Symbols::Symbol{name}, role);
}

// Makes a wrapping plain-text label, so markup in a value shows as it is written. A pixelSize of 0
// keeps the label's inherited font size. The colour is read once, at creation, from the parent's
// style; callers that want a single line turn wrapping off afterwards.
QLabel* aboutText(const QString& text, QWidget* parent, KitRole role, int pixelSize = 0, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    if (pixelSize > 0) font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, role));
    label->setPalette(palette);
    return label;
}

// A card: its title in bold, a divider, then what the caller adds to the returned layout.
QFrame* aboutCard(const QString& title, QWidget* parent, QVBoxLayout** items)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("aboutCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The selector names the card by its object name, so the background and the rounding do not
    // spread to the labels inside, which are QFrames too. The object name and the selector have to
    // change together.
    card->setStyleSheet(QStringLiteral("#aboutCard { background: %1; border-radius: 12px; }")
                            .arg(KitStyle::color(parent, KitRole::surfaceContainerLow).name()));
    auto* layout = new QVBoxLayout(card);
    // There are no side margins here, so the divider spans the full width; the heading and the
    // rows bring their own 16.
    layout->setContentsMargins(0, 12, 0, 8);
    layout->setSpacing(0);
    QLabel* heading = aboutText(title, card, KitRole::onSurface, 16, true);
    heading->setObjectName(QStringLiteral("aboutCardTitle"));
    heading->setContentsMargins(16, 0, 16, 8);
    layout->addWidget(heading);
    auto* divider = dividerLine(card);
    layout->addWidget(divider);
    *items = layout;
    return card;
}

// Decides whether an information row gets a copy button: the value must begin with "http", in
// lower case, or contain "@". A plain version such as "1.2.3" does neither and gets no button.
bool aboutValueIsCopyable(const QString& value)
{
    return value.startsWith(QStringLiteral("http")) || value.contains(QLatin1Char('@'));
}

} // namespace

// Changing this text would leave counts that are already stored unread, and the levels would start
// again from 0.
const QString AboutScreen::kTapCountKey = QStringLiteral("easter_egg_tap_count");

QStringList AboutScreen::symbolNames()
{
    QStringList names;
    for (const char* name : {kAboutPackageSymbol, kAboutBuildSymbol, kAboutLicenceSymbol, kAboutDeveloperSymbol,
                             kAboutDebugSymbol, kAboutTrophySymbol})
        names.append(QString::fromLatin1(name));
    return names;
}

AboutScreen::AboutScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("aboutScreen"));
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // Not a column of boxes: the router lays its back control over the top
    // left corner, where the title bar leaves room for it.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto* bar = new PageTitleBar(l10n.aboutTitle(), PageTitleBar::Back::router, QString(), this);
    bar->titleLabel()->setObjectName(QStringLiteral("aboutTitle"));
    grid->addWidget(bar, 0, 0);

    m_errorState = new ErrorState(
        l10n.aboutLoadFailed(), l10n.aboutTryLater(),
        [this] {
            // A QCoro coroutine starts running when it is called, and dropping its task does not
            // stop it, so the result can go unused. The same holds for the other tasks dropped on
            // this page.
            QCoro::Task<void> loading = loadPackageInfo();
            Q_UNUSED(loading)
        },
        l10n.aboutRetry());
    m_errorState->setObjectName(QStringLiteral("aboutError"));
    m_scroll = new QScrollArea();
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body = new LoadStateBody({new InlineLoadingIndicator(32, 24), m_errorState, nullptr, m_scroll}, this);
    grid->addWidget(m_body, 1, 0);
    grid->setRowStretch(1, 1);

    // 16 from the sides and the bottom, 8 round.
    m_snackbar = new FloatingSnackbar(this, FloatingSnackbar::Look{});
    m_snackbar->setObjectName(QStringLiteral("aboutSnackbar"));

    // The logo turns once, easing in and out; the name shakes and settles.
    m_logoSpin = new QVariantAnimation(this);
    m_logoSpin->setEasingCurve(QEasingCurve::InOutCubic);
    m_nameShake = new QVariantAnimation(this);
    m_nameShake->setEasingCurve(QEasingCurve::OutElastic);

    // m_loading starts out true, so this puts up the loading state before the load below gets its
    // chance to replace it.
    showState();
    QCoro::Task<void> loading = loadPackageInfo();
    Q_UNUSED(loading)
    loadTapCount();
}

AboutScreen::~AboutScreen() = default;

// Derives the state from the members on each call, so nothing has to be kept in step. Missing
// information counts as an error even without an error text. That flag is therefore also set
// during the first load, when m_loading is still true.
AboutScreen::State AboutScreen::state() const
{
    return LoadStateBody::stateFor(m_loading, m_loadError || !m_info, false);
}

// Searches the pairs that buildInfoCard() recorded. The result is null for an unknown item and for
// any item before the content is built, and a label found earlier does not survive a rebuild.
QLabel* AboutScreen::infoValue(const QString& item) const
{
    for (const auto& [name, label] : m_infoValues) {
        if (name == item) return label;
    }
    return nullptr;
}

// Gives 0 until the content is built, as the cast of a null m_bar is null. At the top level
// updateProgress() leaves the bar alone, so this then returns the value the bar last had.
double AboutScreen::progressValue() const
{
    const auto* bar = qobject_cast<const AboutLevelBar*>(m_bar);
    return bar ? bar->value() : 0.0;
}

// ---- Loading --------------------------------------------------------------------------------------------------------

QCoro::Task<void> AboutScreen::loadPackageInfo()
{
    // The local shared pointer keeps the source alive for as long as the load is waited for, even
    // if current() hands out another one meanwhile.
    const std::shared_ptr<PackageInfoSource> source = PackageInfoSource::current();
    // The lines after this wait use members, so the wait is tied to the life of the page.
    const PackageInfoResult result = co_await whileAlive(this, source->load());
    if (!result.info) {
        qCCritical(lcAboutScreen).noquote() << "Failed to load package info:" << result.error;
        // Keeping the error makes state() report it. Both this and m_loading have to be set before
        // showState(), and the signal goes out last, when listeners can already see the new state.
        m_loadError = result.error;
        m_loading = false;
        showState();
        Q_EMIT packageInfoLoaded();
        co_return;
    }
    PackageInfo info = *result.info;
    info.appName = kAboutProgramName;
    // The information must be in place before buildContent(), because the header and the
    // information card dereference m_info without checking it.
    m_info = info;
    // Without this, a successful retry would still read as an error, since state() looks at the
    // old error too.
    m_loadError.reset();
    m_loading = false;
    // The scroll area is filled before showState() brings it forward.
    buildContent();
    showState();
    Q_EMIT packageInfoLoaded();
}

void AboutScreen::loadTapCount()
{
    SettingsService& store = SettingsService::instance();
    if (!store.isInitialized()) store.init();
    // The count is read with 0 as the fallback here and with -1 in the check below. An integer
    // gives the same answer both times; a value that cannot be read gives 0 and then -1, and that
    // difference is what triggers the warning.
    const qint64 stored = store.getValue<qint64>(kTapCountKey, 0);
    // A value of another kind reads as nothing: the count stays 0 and the log says why.
    if (store.contains(kTapCountKey) && store.getValue<qint64>(kTapCountKey, -1) != stored)
        qCWarning(lcAboutScreen) << "The stored tap count is not an integer; starting from 0";
    // A stored -5 becomes 0, and a number too large for an int becomes the largest int, so the
    // conversion cannot wrap round.
    setTapCount(int(std::clamp<qint64>(stored, 0, std::numeric_limits<int>::max())));
}

void AboutScreen::showState()
{
    m_body->setState(state());
}

// ---- Content --------------------------------------------------------------------------------------------------------

void AboutScreen::buildContent()
{
    // takeWidget() hands the old content over to the caller, so it has to be deleted here. It is
    // null on the first build.
    if (QWidget* old = m_scroll->takeWidget()) old->deleteLater();
    // The recorded labels belong to the old content; keeping them would make infoValue() return
    // pointers to deleted widgets.
    m_infoValues.clear();

    auto* host = new QWidget();
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(16, 24, 16, 0);
    auto* column = new QWidget(host);
    column->setObjectName(QStringLiteral("aboutColumn"));
    column->setMaximumWidth(kAboutMaxWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(buildHeader(column));
    auto* panelRow = new QHBoxLayout();
    panelRow->addStretch(1);
    panelRow->addWidget(buildProgressPanel(column));
    panelRow->addStretch(1);
    layout->addLayout(panelRow);
    layout->addWidget(buildInfoCard(column));
    layout->addWidget(buildLinksCard(column));
    layout->addWidget(buildDeveloperCard(column));

    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QLabel* footer = aboutText(l10n.aboutFooter(), column, KitRole::onSurfaceVariant, 12);
    footer->setObjectName(QStringLiteral("aboutFooter"));
    footer->setAlignment(Qt::AlignCenter);
    layout->addWidget(footer);
    // The bottom safe-area inset (none on the desktop) plus 16.
    layout->addSpacing(16);
    layout->addStretch(1);
    // Equal stretches centre the column once it reaches its maximum width. In a view 1000 wide,
    // the margins leave 968, the column takes 540 and each side gets 214. In a narrow view the
    // factor of 100 gives the column nearly all the room.
    row->addStretch(1);
    row->addWidget(column, 100);
    row->addStretch(1);
    // The host already has its layout and children, as QScrollArea requires of a widget handed to
    // it, and the scroll area owns it from here on.
    m_scroll->setWidget(host);
    // The tap count may have been loaded while there was no panel, so the new widgets are filled
    // from it now.
    updateProgress();
}

// Needs m_info to be set. The logo and the name holder are rebuilt each time, and their taps lead
// to tapLogo() and tapName().
QWidget* AboutScreen::buildHeader(QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    auto* header = new QWidget(parent);
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* logo = new AboutLogo(header);
    m_logo = logo;
    connect(logo, &AboutLogo::tapped, this, &AboutScreen::tapLogo);
    // The logo is the connection's context object, so the connection ends when the logo is deleted
    // and the captured pointer is not used after that, although the animation lives on.
    connect(m_logoSpin, &QVariantAnimation::valueChanged, logo,
            [logo](const QVariant& value) { logo->setTurn(value.toDouble()); });
    layout->addWidget(logo, 0, Qt::AlignHCenter);

    m_name = aboutText(m_info->appName, header, KitRole::onSurface, 28, true);
    m_name->setObjectName(QStringLiteral("aboutName"));
    m_name->setWordWrap(false);
    m_name->setAlignment(Qt::AlignCenter);
    auto* holder = new AboutShakeHolder(m_name, header);
    m_nameHolder = holder;
    connect(holder, &AboutShakeHolder::tapped, this, &AboutScreen::tapName);
    // At value v the name stands sin(4πv) × 10 × (1 − v) pixels aside: a shake that dies out.
    connect(m_nameShake, &QVariantAnimation::valueChanged, holder, [holder](const QVariant& value) {
        const double v = value.toDouble();
        // At v = 0.125 the sine is 1 and the name stands 8.75 pixels aside; at v = 1 it is back at
        // 0. The elastic curve overshoots 1 on its way, where 1 − v turns negative and gives a
        // small swing: about −0.95 pixels at v = 1.1.
        holder->setOffset(std::sin(4.0 * std::numbers::pi * v) * 10.0 * (1.0 - v));
    });
    layout->addWidget(holder);

    m_version =
        aboutText(l10n.aboutVersionLine(m_info->version, m_info->buildNumber), header, KitRole::onSurfaceVariant, 14);
    m_version->setObjectName(QStringLiteral("aboutVersionLine"));
    m_version->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_version);
    return header;
}

// Builds both faces of the panel, the level row and the banner, with the texts still empty.
// updateProgress() picks the one to show and fills it in, so it has to run before the panel is
// seen.
QWidget* AboutScreen::buildProgressPanel(QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_progressPanel = new QWidget(parent);
    m_progressPanel->setObjectName(QStringLiteral("aboutProgressPanel"));
    m_progressPanel->setFixedWidth(kAboutPanelMaxWidth);
    auto* layout = new QVBoxLayout(m_progressPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    // Below the top level: title, taps to go, the bar and the reset button.
    m_levelRow = new QWidget(m_progressPanel);
    auto* rows = new QVBoxLayout(m_levelRow);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    auto* texts = new QHBoxLayout();
    m_levelTitle = aboutText(QString(), m_levelRow, KitRole::onSurface, 12, true);
    m_levelTitle->setObjectName(QStringLiteral("aboutLevelTitle"));
    m_remaining = aboutText(QString(), m_levelRow, KitRole::onSurfaceVariant, 12);
    m_remaining->setObjectName(QStringLiteral("aboutRemaining"));
    // On one line this label keeps its natural width, and the title beside it, which has the
    // stretch, wraps in what is left.
    m_remaining->setWordWrap(false);
    texts->addWidget(m_levelTitle, 1);
    texts->addWidget(m_remaining, 0, Qt::AlignRight | Qt::AlignVCenter);
    rows->addLayout(texts);
    auto* barRow = new QHBoxLayout();
    barRow->setSpacing(8);
    m_bar = new AboutLevelBar(m_levelRow);
    m_bar->setObjectName(QStringLiteral("aboutLevelBar"));
    barRow->addWidget(m_bar, 1, Qt::AlignVCenter);
    m_reset = new QToolButton(m_levelRow);
    m_reset->setObjectName(QStringLiteral("aboutResetProgress"));
    m_reset->setFixedSize(28, 28);
    m_reset->setIconSize(QSize(16, 16));
    m_reset->setIcon(kitGlyphIcon(KitGlyph::refresh, KitStyle::color(this, KitRole::onErrorContainer)));
    m_reset->setToolTip(l10n.aboutResetProgress());
    m_reset->setAccessibleName(l10n.aboutResetProgress());
    // A radius of 14 on a button of 28 by 28 makes a circle; the two sizes have to change
    // together.
    m_reset->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 14px; }")
                               .arg(KitStyle::color(this, KitRole::errorContainer).name()));
    connect(m_reset, &QToolButton::clicked, this, [this] {
        QCoro::Task<void> asking = confirmReset();
        Q_UNUSED(asking)
    });
    barRow->addWidget(m_reset);
    rows->addLayout(barRow);
    layout->addWidget(m_levelRow);

    // At the top level: the banner instead.
    m_banner = new QFrame(m_progressPanel);
    m_banner->setObjectName(QStringLiteral("aboutHighestLevel"));
    m_banner->setAttribute(Qt::WA_StyledBackground);
    m_banner->setStyleSheet(QStringLiteral("#aboutHighestLevel { background: %1; border-radius: 12px; }")
                                .arg(KitStyle::color(this, KitRole::primaryContainer).name()));
    auto* banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(12, 10, 12, 10);
    banner->setSpacing(8);
    banner->addStretch(1);
    banner->addWidget(new KitIcon(aboutSymbol(kAboutTrophySymbol), 22, KitRole::onPrimaryContainer, m_banner));
    QLabel* highest = aboutText(l10n.aboutHighestLevel(), m_banner, KitRole::onPrimaryContainer, 13, true);
    highest->setAlignment(Qt::AlignCenter);
    banner->addWidget(highest, 0);
    banner->addStretch(1);
    layout->addWidget(m_banner);
    return m_progressPanel;
}

// Needs m_info to be set. Each row is made by one local helper, which also records the value label
// under its id for infoValue().
QWidget* AboutScreen::buildInfoCard(QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QVBoxLayout* items = nullptr;
    QFrame* card = aboutCard(l10n.aboutAppInfo(), parent, &items);
    // The cards all share one object name for their style, so a property tells this one apart.
    card->setProperty("aboutCard", QStringLiteral("info"));
    const auto addItem = [&](const QString& id, const QIcon& icon, const QString& label, const QString& value) {
        auto* item = new QWidget(card);
        item->setObjectName(QStringLiteral("aboutInfo-%1").arg(id));
        auto* row = new QHBoxLayout(item);
        row->setContentsMargins(16, 10, 8, 10);
        row->setSpacing(16);
        row->addWidget(new KitIcon(icon, 22, KitRole::primary, item), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(aboutText(label, item, KitRole::onSurfaceVariant, 12));
        QLabel* shown = aboutText(value, item, KitRole::onSurface, 14);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        texts->addWidget(shown);
        row->addLayout(texts, 1);
        if (aboutValueIsCopyable(value)) {
            auto* copy = new QToolButton(item);
            copy->setObjectName(QStringLiteral("aboutCopy"));
            copy->setAutoRaise(true);
            copy->setIcon(kitGlyphIcon(KitGlyph::contentCopy, KitRole::onSurfaceVariant));
            copy->setIconSize(QSize(20, 20));
            copy->setToolTip(l10n.aboutCopyTooltip());
            copy->setAccessibleName(l10n.aboutCopyTooltip());
            // The value is captured by copy because the click comes long after addItem and its
            // reference parameters are gone.
            connect(copy, &QToolButton::clicked, this, [this, value] {
                QCoro::Task<void> copying = copyValue(value);
                Q_UNUSED(copying)
            });
            row->addWidget(copy, 0, Qt::AlignVCenter);
        }
        items->addWidget(item);
        m_infoValues.append({id, shown});
    };
    addItem(QStringLiteral("packageName"), aboutSymbol(kAboutPackageSymbol), l10n.aboutPackageName(),
            m_info->packageName);
    addItem(QStringLiteral("version"), kitGlyphIcon(KitGlyph::info, KitRole::onSurfaceVariant), l10n.aboutVersion(),
            m_info->version);
    addItem(QStringLiteral("buildNumber"), aboutSymbol(kAboutBuildSymbol), l10n.aboutBuildNumber(),
            m_info->buildNumber);
    return card;
}

QWidget* AboutScreen::buildLinksCard(QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QVBoxLayout* items = nullptr;
    QFrame* card = aboutCard(l10n.aboutLinks(), parent, &items);
    m_licenses =
        new SettingNavTile(aboutSymbol(kAboutLicenceSymbol), l10n.aboutOpenSourceLicenses(), QString(), [this] {
            // Without a router around the page a click does nothing. The pushed page's result is
            // not used, so its task is dropped.
            if (AppRouter* router = appRouterOf(this)) {
                QCoro::Task<QVariant> pushed = router->push(QStringLiteral("/licenses"));
                Q_UNUSED(pushed)
            }
        });
    m_licenses->setObjectName(QStringLiteral("aboutLicenses"));
    items->addWidget(m_licenses);
    return card;
}

QWidget* AboutScreen::buildDeveloperCard(QWidget* parent)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    QVBoxLayout* items = nullptr;
    QFrame* card = aboutCard(l10n.aboutDeveloperInfo(), parent, &items);
    // The credits: who makes the program and what it stands on.
    const auto credit = [&](const QString& label, const QString& value) {
        auto* item = new QWidget(card);
        auto* row = new QHBoxLayout(item);
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(16);
        row->addWidget(new KitIcon(aboutSymbol(kAboutDeveloperSymbol), 22, KitRole::onSurfaceVariant, item), 0,
                       Qt::AlignVCenter);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(aboutText(label, item, KitRole::onSurfaceVariant, 12));
        texts->addWidget(aboutText(value, item, KitRole::onSurface, 14));
        row->addLayout(texts, 1);
        items->addWidget(item);
    };
    credit(l10n.aboutDeveloper(), l10n.aboutDeveloperName());
    credit(l10n.aboutBuiltWith(), l10n.aboutBuiltWithValue());
    m_debugOptions = new SettingNavTile(aboutSymbol(kAboutDebugSymbol), l10n.aboutDebugOptions(), QString(),
                                        [this] { openDebugOptions(); });
    m_debugOptions->setObjectName(QStringLiteral("aboutDebugOptions"));
    items->addWidget(m_debugOptions);
    return card;
}

void AboutScreen::openDebugOptions()
{
    // One diagnostics page at a time over this one.
    if (m_debugPage) return;
    // m_debugPage is a QPointer, which turns null by itself when the page it points to is
    // destroyed; after that the options can be opened again.
    m_debugPage = DebugOptionsScreen::open(this);
}

// ---- The pastimes ---------------------------------------------------------------------------------------------------

void AboutScreen::setTapCount(int count)
{
    m_tapCount = count;
    m_level = EasterEggLevels::levelFor(count);
    updateProgress();
}

// Brings the panel in line with the count and the level: hidden at 0 taps, the level row below the
// top level, the banner from there on.
void AboutScreen::updateProgress()
{
    // The count can arrive before the content is built; buildContent() calls this again once the
    // panel exists.
    if (!m_progressPanel) return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_progressPanel->setVisible(m_tapCount > 0);
    const bool top = m_level >= EasterEggLevels::kTopLevel;
    m_levelRow->setVisible(!top);
    m_banner->setVisible(top);
    // The texts and the bar describe the way to the next level, which the top level does not have.
    if (top) return;
    m_levelTitle->setText(EasterEggLevels::levelTitle(l10n, m_level));
    m_remaining->setText(
        l10n.aboutToNextLevel(QString::number(m_level + 1), QString::number(EasterEggLevels::tapsToNext(m_tapCount))));
    // The cast holds because buildProgressPanel() creates m_bar as an AboutLevelBar and nothing
    // else assigns it.
    static_cast<AboutLevelBar*>(m_bar)->setValue(EasterEggLevels::progressFor(m_tapCount));
}

void AboutScreen::tapLogo()
{
    const auto duration = OVMotion::respecting(this, kAboutAnimation);
    // Stopping first lets a tap during a turn start it again from 0. With a duration of zero the
    // animation is not started at all, but the message still appears.
    m_logoSpin->stop();
    if (duration.count() > 0) {
        m_logoSpin->setDuration(int(duration.count()));
        m_logoSpin->setStartValue(0.0);
        m_logoSpin->setEndValue(1.0);
        m_logoSpin->start();
    }
    m_snackbar->enqueue(AppLocalizations::forContext(this).aboutEasterEggFound(), kAboutLogoSnackMs,
                        kAboutLogoSnackPoints);
}

void AboutScreen::tapName()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const auto duration = OVMotion::respecting(this, kAboutAnimation);
    m_nameShake->stop();
    if (duration.count() > 0) {
        m_nameShake->setDuration(int(duration.count()));
        m_nameShake->setStartValue(0.0);
        m_nameShake->setEndValue(1.0);
        m_nameShake->start();
    }
    // Messages from earlier taps are dropped, so quick tapping shows the latest level instead of
    // working through a queue. tapLogo() does not clear and simply adds its message.
    m_snackbar->clearAll();
    // At the largest int the count stays put, because adding 1 would overflow. The new count and
    // level have to be set before the lines below store the one and show the other.
    if (m_tapCount < std::numeric_limits<int>::max()) setTapCount(m_tapCount + 1);
    // Each tap writes the count it has just set, so the store follows the last tap.
    if (!SettingsService::instance().setValue(kTapCountKey, m_tapCount))
        qCWarning(lcAboutScreen) << "Could not store the tap count";
    // bounded(n) yields 0 to n − 1, so the index stays below the message count.
    const int index = int(QRandomGenerator::global()->bounded(EasterEggLevels::kMessageCount));
    m_snackbar->enqueue(EasterEggLevels::levelTitle(l10n, m_level) + QLatin1Char('\n') +
                            EasterEggLevels::tapMessage(l10n, index),
                        kAboutNameSnackMs, kAboutNameSnackPoints);
}

QCoro::Task<void> AboutScreen::confirmReset()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    OrvaneDialogOptions<bool> options;
    options.icon = kitGlyphIcon(KitGlyph::refresh, KitRole::primary);
    options.actions = {OrvaneDialogAction<bool>{l10n.kitDialogCancel(), false, false, false},
                       OrvaneDialogAction<bool>{l10n.aboutResetConfirm(), true, true, false}};
    // The message and the title are locals of the coroutine, so they stay valid for as long as the
    // dialog is waited for.
    const QString message = l10n.aboutResetMessage();
    const std::optional<QString> title = l10n.aboutResetTitle();
    const std::optional<bool> answer =
        co_await whileAlive(this, showOrvaneInfoDialog<bool>(this, message, title, options));
    // A dialog closed without an answer counts as a refusal, just like the cancel button.
    if (!answer.value_or(false)) co_return;
    // The stored count goes first: a page showing 0 over a stored count would come back on the next visit.
    if (!SettingsService::instance().setValue(kTapCountKey, 0)) {
        qCWarning(lcAboutScreen) << "Could not reset the stored tap count";
        // The page keeps its count when the write fails, so it goes on matching what is stored.
        co_return;
    }
    setTapCount(0);
    // The text is looked up again instead of going through l10n, so nothing here relies on a
    // reference taken before the wait.
    m_snackbar->enqueue(AppLocalizations::forContext(this).aboutProgressReset(), kAboutResetSnackMs, 0);
}

// Not a coroutine itself: it reads the two texts while the page is certain to exist and passes on
// the task of copyAndTell(), which can then finish without the page.
QCoro::Task<void> AboutScreen::copyValue(QString value)
{
    const QString copiedText = AppLocalizations::forContext(this).bubbleCopied();
    const QString failedText = AppLocalizations::forContext(this).bubbleCopyFailed();
    return copyAndTell(value, copiedText, failedText);
}
