#include "features/browser/browser_screen.h"

#include "base/app_localizations.h"
#include "features/browser/browser_actions.h"
#include "features/browser/browser_glyphs.h"
#include "features/browser/browser_screen_parts.h"
#include "features/messages/browser_service.h"
#include "features/messages/browser_storage.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "shell/route_screen_registry.h"
#include "ui/animated_progress_bar.h"
#include "ui/empty_state.h"
#include "ui/floating_snackbar.h"
#include "ui/kit_button.h"
#include "ui/kit_style.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The screen's own message: 4 s, 12 above the bottom bar.
constexpr int kBrowserSnackbarMs = 4000;
constexpr int kBrowserSnackbarGap = 12;

QList<QPointer<BrowserScreen>>& liveBrowserScreens()
{
    static QList<QPointer<BrowserScreen>> screens;
    return screens;
}

QToolButton* browserBarButton(QWidget* parent, const QString& name, const QString& tooltip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setFixedSize(40, 40);
    button->setIconSize(QSize(22, 22));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void fillBrowserBar(QWidget* widget, const QColor& color)
{
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, color);
    widget->setPalette(colours);
    widget->setAutoFillBackground(true);
}

bool browserUrlIsBlank(const QString& url)
{
    return url.isEmpty() || url == u"about:blank";
}

} // namespace

BrowserScreen::BrowserScreen(std::optional<QString> initialUrl, QWidget* parent)
    : QWidget(parent), m_initialUrl(std::move(initialUrl))
{
    setObjectName(QStringLiteral("browserScreen"));
    setProperty(RouteScreenRegistry::kTakesBackRequests, true);
    liveBrowserScreens().append(this);
    m_actions = std::make_unique<BrowserActions>(*this);
    // Read once: the "Recent" list shows the history as it was on opening.
    m_recentHistory = BrowserStorage::instance().getHistory();

    m_suggestTimer = new QTimer(this);
    m_suggestTimer->setSingleShot(true);
    m_suggestTimer->setInterval(kSuggestDebounceMs);
    connect(m_suggestTimer, &QTimer::timeout, this, [this] {
        QCoro::Task<void> loading = loadSuggestions(m_suggestQuery);
        Q_UNUSED(loading)
    });

    buildBars();
    buildContent();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_tabStrip);
    column->addWidget(m_addressBar);
    column->addWidget(m_suggestionPanel);
    column->addWidget(m_divider);
    column->addWidget(m_content, 1);
    column->addWidget(m_findBar);
    column->addWidget(m_bottomBar);
    m_snackbar = new FloatingSnackbar(this, FloatingSnackbar::Look{4, 16, kBrowserSnackbarGap, 560});
    m_snackbar->setObjectName(QStringLiteral("browserSnackbar"));

    startSettingsSync();
    BrowserSession& session = BrowserSession::instance();
    const QString initial = m_initialUrl.value_or(QString()).trimmed();
    if (session.isEmpty()) {
        // A URL handed over on entry always gets a tab: no limit on this path.
        createTab(initial.isEmpty() ? QStringLiteral("about:blank") : BrowserService::normalizeUrl(initial));
    } else if (!initial.isEmpty()) {
        openOrReuse(BrowserService::normalizeUrl(initial));
    } else {
        refreshBookmarkState();
    }
    connect(&session, &BrowserSession::changed, this, &BrowserScreen::redraw);
    redraw();
}

BrowserScreen::~BrowserScreen()
{
    liveBrowserScreens().removeAll(QPointer<BrowserScreen>(this));
    liveBrowserScreens().removeAll(QPointer<BrowserScreen>());
    releaseViews();
}

BrowserScreen* BrowserScreen::current()
{
    QList<QPointer<BrowserScreen>>& screens = liveBrowserScreens();
    for (auto it = screens.crbegin(); it != screens.crend(); ++it) {
        if (*it) return it->data();
    }
    return nullptr;
}

BrowserTab* BrowserScreen::activeTab() const
{
    return BrowserSession::instance().activeTab();
}

QString BrowserScreen::appliedUserAgent() const
{
    const std::optional<BrowserWebView::Settings> applied = BrowserTabWebView::appliedSettings();
    return applied ? applied->userAgent : QString();
}

// ---- Building --------------------------------------------------------------

void BrowserScreen::buildBars()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    // The tab strip: chips in a row that scrolls sideways, then "New Tab".
    m_tabStrip = new QWidget(this);
    m_tabStrip->setObjectName(QStringLiteral("browserTabStrip"));
    m_tabStrip->setFixedHeight(48);
    auto* stripRow = new QHBoxLayout(m_tabStrip);
    stripRow->setContentsMargins(0, 0, 0, 0);
    auto* scroller = new QScrollArea(m_tabStrip);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->viewport()->setAutoFillBackground(false);
    // The strip's colour is the page's: the scroller and its row stay see-through.
    scroller->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* chips = new QWidget(scroller);
    chips->setAutoFillBackground(false);
    m_chipRow = new QHBoxLayout(chips);
    m_chipRow->setContentsMargins(8, 6, 8, 6);
    m_chipRow->setSpacing(6);
    m_addTab = browserBarButton(chips, QStringLiteral("browserStripNewTab"), l10n.browserScreenNewTab());
    connect(m_addTab, &QToolButton::clicked, this, [this] { openNewTab(QStringLiteral("about:blank")); });
    m_chipRow->addWidget(m_addTab);
    m_chipRow->addStretch(1);
    scroller->setWidget(chips);
    stripRow->addWidget(scroller);

    // The address bar.
    m_addressBar = new QWidget(this);
    m_addressBar->setObjectName(QStringLiteral("browserAddressBar"));
    auto* addressRow = new QHBoxLayout(m_addressBar);
    addressRow->setContentsMargins(4, 4, 4, 4);
    addressRow->setSpacing(2);
    m_back = browserBarButton(m_addressBar, QStringLiteral("browserBack"), l10n.browserScreenBack());
    m_forward = browserBarButton(m_addressBar, QStringLiteral("browserForward"), l10n.browserScreenForward());
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (BrowserTab* tab = activeTab(); tab && tab->view) tab->view->back();
    });
    connect(m_forward, &QToolButton::clicked, this, [this] {
        if (BrowserTab* tab = activeTab(); tab && tab->view) tab->view->forward();
    });
    addressRow->addWidget(m_back);
    addressRow->addWidget(m_forward);

    m_addressPill = new QPushButton(m_addressBar);
    m_addressPill->setObjectName(QStringLiteral("browserAddressPill"));
    m_addressPill->setFixedHeight(36);
    m_addressPill->setIconSize(QSize(14, 14));
    m_addressPill->setCursor(Qt::IBeamCursor);
    QFont pillFont = m_addressPill->font();
    pillFont.setPixelSize(13);
    m_addressPill->setFont(pillFont);
    connect(m_addressPill, &QPushButton::clicked, this, [this] {
        BrowserTab* tab = activeTab();
        startEditingAddress(tab && !browserUrlIsBlank(tab->url) ? tab->url : QString());
    });
    addressRow->addWidget(m_addressPill, 1);

    m_addressEditor = new QWidget(m_addressBar);
    auto* editorRow = new QHBoxLayout(m_addressEditor);
    editorRow->setContentsMargins(0, 0, 0, 0);
    editorRow->setSpacing(2);
    m_addressField = new QLineEdit(m_addressEditor);
    m_addressField->setObjectName(QStringLiteral("browserAddressField"));
    m_addressField->setPlaceholderText(l10n.browserScreenAddressHint());
    m_addressField->setFixedHeight(36);
    m_addressField->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    QFont fieldFont = m_addressField->font();
    fieldFont.setPixelSize(13);
    m_addressField->setFont(fieldFont);
    connect(m_addressField, &QLineEdit::textEdited, this, &BrowserScreen::onAddressChanged);
    connect(m_addressField, &QLineEdit::returnPressed, this, [this] { submitAddress(m_addressField->text()); });
    editorRow->addWidget(m_addressField, 1);
    m_go = browserBarButton(m_addressEditor, QStringLiteral("browserGo"), l10n.browserScreenGo());
    connect(m_go, &QToolButton::clicked, this, [this] { submitAddress(m_addressField->text()); });
    editorRow->addWidget(m_go);
    m_addressEditor->hide();
    addressRow->addWidget(m_addressEditor, 1);

    m_reload = browserBarButton(m_addressBar, QStringLiteral("browserReload"), l10n.browserScreenRefresh());
    connect(m_reload, &QToolButton::clicked, this, [this] {
        BrowserTab* tab = activeTab();
        if (!tab || !tab->view) return;
        if (tab->isLoading)
            tab->view->stop();
        else
            tab->view->reload();
    });
    addressRow->addWidget(m_reload);
    m_menuButton = browserBarButton(m_addressBar, QStringLiteral("browserMenu"), QString());
    connect(m_menuButton, &QToolButton::clicked, this, [this] {
        QMenu* menu = m_actions->buildMenu(this);
        if (!menu) return;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
    });
    addressRow->addWidget(m_menuButton);

    // The suggestions, under the address bar while typing.
    m_suggestionPanel = new QWidget(this);
    m_suggestionPanel->setObjectName(QStringLiteral("browserSuggestions"));
    m_suggestionRows = new QVBoxLayout(m_suggestionPanel);
    m_suggestionRows->setContentsMargins(0, 4, 0, 8);
    m_suggestionRows->setSpacing(0);
    m_suggestionPanel->hide();

    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::NoFrame);
    m_divider->setFixedHeight(1);

    // The find bar.
    m_findBar = new QWidget(this);
    m_findBar->setObjectName(QStringLiteral("browserFindBar"));
    auto* findRow = new QHBoxLayout(m_findBar);
    findRow->setContentsMargins(4, 4, 8, 4);
    findRow->setSpacing(4);
    m_findClose = browserBarButton(m_findBar, QStringLiteral("browserFindClose"), QString());
    connect(m_findClose, &QToolButton::clicked, this, &BrowserScreen::toggleFind);
    findRow->addWidget(m_findClose);
    m_findField = new QLineEdit(m_findBar);
    m_findField->setObjectName(QStringLiteral("browserFindField"));
    m_findField->setPlaceholderText(l10n.browserScreenFindHint());
    QFont findFont = m_findField->font();
    findFont.setPixelSize(14);
    m_findField->setFont(findFont);
    connect(m_findField, &QLineEdit::textEdited, this, &BrowserScreen::onFindChanged);
    findRow->addWidget(m_findField, 1);
    m_findCount = new QLabel(m_findBar);
    m_findCount->setObjectName(QStringLiteral("browserFindCount"));
    QFont countFont = m_findCount->font();
    countFont.setPixelSize(12);
    m_findCount->setFont(countFont);
    findRow->addWidget(m_findCount);
    m_findUp = browserBarButton(m_findBar, QStringLiteral("browserFindPrevious"), QString());
    m_findDown = browserBarButton(m_findBar, QStringLiteral("browserFindNext"), QString());
    connect(m_findUp, &QToolButton::clicked, this, [this] { findAgain(true); });
    connect(m_findDown, &QToolButton::clicked, this, [this] { findAgain(false); });
    findRow->addWidget(m_findUp);
    findRow->addWidget(m_findDown);
    m_findBar->hide();

    // The bottom bar: five actions spaced evenly.
    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("browserBottomBar"));
    auto* bottomRow = new QHBoxLayout(m_bottomBar);
    bottomRow->setContentsMargins(8, 2, 8, 2);
    const QStringList names{QStringLiteral("browserBottomNewTab"), QStringLiteral("browserBottomFind"),
                            QStringLiteral("browserBottomShare"), QStringLiteral("browserBottomExternal"),
                            QStringLiteral("browserBottomBookmark")};
    const QStringList tooltips{l10n.browserScreenNewTab(), l10n.browserScreenFindTooltip(), l10n.browserScreenShare(),
                               l10n.browserScreenOpenExternal(), l10n.browserScreenAddBookmark()};
    bottomRow->addStretch(1);
    for (int i = 0; i < names.size(); ++i) {
        QToolButton* button = browserBarButton(m_bottomBar, names.at(i), tooltips.at(i));
        m_bottomButtons.append(button);
        bottomRow->addWidget(button);
        bottomRow->addStretch(1);
    }
    connect(m_bottomButtons.at(0), &QToolButton::clicked, this, [this] { openNewTab(QStringLiteral("about:blank")); });
    connect(m_bottomButtons.at(1), &QToolButton::clicked, this, &BrowserScreen::openFindBar);
    connect(m_bottomButtons.at(2), &QToolButton::clicked, this, [this] { m_actions->shareCurrentUrl(); });
    connect(m_bottomButtons.at(3), &QToolButton::clicked, this, [this] {
        BrowserTab* tab = activeTab();
        if (!tab || browserUrlIsBlank(tab->url)) return;
        QCoro::Task<void> opening = m_actions->openExternalAndTrust(tab->url);
        Q_UNUSED(opening)
    });
    connect(m_bottomButtons.at(4), &QToolButton::clicked, this, [this] {
        QCoro::Task<void> toggling = m_actions->toggleBookmark();
        Q_UNUSED(toggling)
    });
}

void BrowserScreen::buildContent()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("browserContent"));
    m_content->installEventFilter(this);

    // Every tab's view stays in the stack; the active one is shown.
    m_viewStack = new QStackedWidget(m_content);
    m_viewStack->setObjectName(QStringLiteral("browserViews"));
    m_viewSpinner = new BrowserSpinner(24, m_content);
    m_viewSpinner->setColor(KitStyle::color(this, KitRole::primary));

    m_newTabPage = new BrowserNewTabPage(m_recentHistory, m_content);
    connect(m_newTabPage, &BrowserNewTabPage::searchRequested, this, [this] { startEditingAddress(QString()); });
    connect(m_newTabPage, &BrowserNewTabPage::recentPicked, this, &BrowserScreen::openNewTab);
    connect(m_newTabPage, &BrowserNewTabPage::bookmarksRequested, this,
            [this] { openListPage(QStringLiteral("/browser/bookmarks")); });
    connect(m_newTabPage, &BrowserNewTabPage::historyRequested, this,
            [this] { openListPage(QStringLiteral("/browser/history")); });

    m_progress = new AnimatedProgressBar(m_content);
    m_progress->setObjectName(QStringLiteral("browserProgress"));
    m_progress->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_errorOverlay = new BrowserErrorOverlay(m_content);
    connect(m_errorOverlay, &BrowserErrorOverlay::retryRequested, this, [this] {
        if (BrowserTab* tab = activeTab(); tab && tab->view) tab->view->reload();
    });
    connect(m_errorOverlay, &BrowserErrorOverlay::externalRequested, this, [this] {
        BrowserTab* tab = activeTab();
        if (!tab || browserUrlIsBlank(tab->url)) return;
        QCoro::Task<void> opening = m_actions->openExternalAndTrust(tab->url);
        Q_UNUSED(opening)
    });

    auto* newTab = new KitButton(KitButton::Kind::tonal, l10n.browserScreenNewTab());
    newTab->setObjectName(QStringLiteral("browserEmptyNewTab"));
    newTab->setLeadingIcon(browserGlyphIcon(BrowserGlyph::add, QColor()));
    connect(newTab, &QPushButton::clicked, this, [this] { openNewTab(QStringLiteral("about:blank")); });
    auto* empty = new EmptyState({browserGlyphIcon(BrowserGlyph::tab, QColor()), l10n.browserScreenAllTabsClosed(),
                                  QString(), newTab, false, false},
                                 m_content);
    empty->setObjectName(QStringLiteral("browserEmptyState"));
    m_emptyState = empty;
}

bool BrowserScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::Resize) layoutContent();
    return QWidget::eventFilter(watched, event);
}

void BrowserScreen::layoutContent()
{
    const QRect area = m_content->rect();
    for (QWidget* layer : {static_cast<QWidget*>(m_viewStack), static_cast<QWidget*>(m_newTabPage),
                           static_cast<QWidget*>(m_errorOverlay), m_emptyState}) {
        layer->setGeometry(area);
    }
    if (m_engineFailure) m_engineFailure->setGeometry(area);
    m_progress->setGeometry(0, 0, area.width(), 2);
    m_viewSpinner->move(area.center() - QPoint(m_viewSpinner->width() / 2, m_viewSpinner->height() / 2));
}

void BrowserScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_snackbar->setBottomMargin((m_bottomBar->isVisible() ? m_bottomBar->height() : 0) + kBrowserSnackbarGap);
}

void BrowserScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Another browser screen may have held the views meanwhile.
    redraw();
}

// ---- Drawing ---------------------------------------------------------------

QColor BrowserScreen::toolbarBackground() const
{
    if (BrowserTab* tab = activeTab(); tab && tab->themeColor) return *tab->themeColor;
    return KitStyle::color(this, KitRole::surfaceContainerHighest);
}

QColor BrowserScreen::toolbarForeground() const
{
    return BrowserScreenRules::toolbarForeground(toolbarBackground());
}

void BrowserScreen::redraw()
{
    adoptViews();
    rebuildChips();
    refreshAddressBar();
    refreshSuggestions();
    refreshContent();
    refreshFindBar();
    refreshBottomBar();
    applyColors();
}

void BrowserScreen::applyColors()
{
    const QColor background = toolbarBackground();
    const QColor foreground = toolbarForeground();
    // The screen itself too: the router's back row above the tab strip.
    for (QWidget* bar : {static_cast<QWidget*>(this), m_tabStrip, m_addressBar, m_findBar, m_bottomBar})
        fillBrowserBar(bar, background);
    fillBrowserBar(m_divider, KitStyle::withAlpha(foreground, 0.12));
    const auto ink = [&](QToolButton* button, BrowserGlyph glyph) {
        button->setIcon(browserGlyphIcon(glyph, foreground));
    };
    ink(m_addTab, BrowserGlyph::add);
    ink(m_back, BrowserGlyph::back);
    ink(m_forward, BrowserGlyph::forward);
    ink(m_go, BrowserGlyph::go);
    ink(m_menuButton, BrowserGlyph::more);
    ink(m_findClose, BrowserGlyph::close);
    ink(m_findUp, BrowserGlyph::arrowUp);
    ink(m_findDown, BrowserGlyph::arrowDown);
    BrowserTab* tab = activeTab();
    ink(m_reload, tab && tab->isLoading ? BrowserGlyph::close : BrowserGlyph::refresh);
    ink(m_bottomButtons.at(0), BrowserGlyph::add);
    ink(m_bottomButtons.at(1), BrowserGlyph::search);
    ink(m_bottomButtons.at(2), BrowserGlyph::share);
    ink(m_bottomButtons.at(3), BrowserGlyph::openExternal);
    ink(m_bottomButtons.at(4), m_isBookmarked ? BrowserGlyph::bookmarkFilled : BrowserGlyph::bookmark);

    const QString fg = foreground.name(QColor::HexArgb);
    const QString faint = KitStyle::withAlpha(foreground, 0.08).name(QColor::HexArgb);
    m_addressPill->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 18px; padding: 0 12px;"
                                                " text-align: left; background: %1; color: %2; }")
                                     .arg(faint, KitStyle::withAlpha(foreground, 0.85).name(QColor::HexArgb)));
    const QString field = QStringLiteral("QLineEdit { border: none; border-radius: 18px; padding: 0 12px;"
                                         " background: %1; color: %2; }")
                              .arg(faint, fg);
    m_addressField->setStyleSheet(field);
    m_findField->setStyleSheet(field);
    QPalette countColours = m_findCount->palette();
    countColours.setColor(QPalette::WindowText, foreground);
    m_findCount->setPalette(countColours);

    const QColor menu = BrowserScreenRules::menuBackground(background);
    m_suggestionPanel->setAutoFillBackground(false);
    m_suggestionPanel->setAttribute(Qt::WA_StyledBackground, true);
    m_suggestionPanel->setStyleSheet(
        QStringLiteral("#browserSuggestions { background: %1; border-bottom-left-radius: 12px;"
                       " border-bottom-right-radius: 12px; }"
                       "QPushButton { border: none; text-align: left; padding: 6px 16px; color: %2; }"
                       "QPushButton:hover { background: %3; }")
            .arg(menu.name(), fg, faint));
    for (QPushButton* row : m_suggestionPanel->findChildren<QPushButton*>())
        row->setIcon(browserGlyphIcon(BrowserGlyph::search, KitStyle::withAlpha(foreground, 0.7)));

    const QColor selected = KitStyle::color(this, KitRole::primary);
    const QList<BrowserTab*>& tabs = BrowserSession::instance().tabs();
    const int active = BrowserSession::instance().activeIndex();
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    for (int i = 0; i < m_chips.size() && i < tabs.size(); ++i) {
        const BrowserTab* chipTab = tabs.at(i);
        m_chips.at(i)->setState(BrowserScreenRules::chipLabel(chipTab->title, chipTab->url, l10n.browserScreenNewTab()),
                                chipTab->isLoading, i == active, selected, foreground);
    }
    m_progress->setProgress(tab ? std::optional<double>(tab->progress / 100.0) : std::nullopt, selected);
}

void BrowserScreen::rebuildChips()
{
    const QList<BrowserTab*>& tabs = BrowserSession::instance().tabs();
    QList<int> ids;
    for (const BrowserTab* tab : tabs)
        ids.append(tab->id);
    if (ids == m_chipTabIds) return;
    m_chipTabIds = ids;
    // A chip may be the sender of the click that got here: let it go later.
    for (BrowserTabChip* chip : std::as_const(m_chips)) {
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    QWidget* row = m_addTab->parentWidget();
    for (int i = 0; i < ids.size(); ++i) {
        auto* chip = new BrowserTabChip(row);
        const int tabId = ids.at(i);
        connect(chip, &BrowserTabChip::tapped, this, [this, tabId] {
            const QList<BrowserTab*>& list = BrowserSession::instance().tabs();
            for (int index = 0; index < list.size(); ++index) {
                if (list.at(index)->id == tabId) selectTab(index);
            }
        });
        connect(chip, &BrowserTabChip::closeRequested, this, [this, tabId] {
            QCoro::Task<void> closing = closeTabAsync(tabById(tabId));
            Q_UNUSED(closing)
        });
        m_chipRow->insertWidget(i, chip);
        m_chips.append(chip);
    }
}

BrowserScreenRules::AddressBadge BrowserScreen::shownBadge() const
{
    BrowserTab* tab = activeTab();
    return BrowserScreenRules::addressBadge(tab ? tab->url : QString(), tab && tab->hasError);
}

QString BrowserScreen::shownAddress() const
{
    BrowserTab* tab = activeTab();
    return tab ? BrowserScreenRules::displayUrl(tab->url) : QString();
}

void BrowserScreen::refreshAddressBar()
{
    m_addressPill->setVisible(!m_editingAddress);
    m_addressEditor->setVisible(m_editingAddress);
    m_addressPill->setText(shownAddress());
    const QColor foreground = toolbarForeground();
    switch (shownBadge()) {
    case BrowserScreenRules::AddressBadge::secure:
        m_addressPill->setIcon(browserGlyphIcon(BrowserGlyph::lock, KitStyle::withAlpha(foreground, 0.6)));
        break;
    case BrowserScreenRules::AddressBadge::notSecure:
        m_addressPill->setIcon(browserGlyphIcon(BrowserGlyph::lockOpen, KitStyle::withAlpha(foreground, 0.6)));
        break;
    case BrowserScreenRules::AddressBadge::failed:
        m_addressPill->setIcon(browserGlyphIcon(BrowserGlyph::shieldCrossed, QColor(0xE5, 0x73, 0x73)));
        break;
    }
    BrowserTab* tab = activeTab();
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_reload->setToolTip(tab && tab->isLoading ? l10n.browserScreenStop() : l10n.browserScreenRefresh());
}

void BrowserScreen::refreshSuggestions()
{
    // Rows are made again only when the list changed.
    QStringList shown;
    const QList<QPushButton*> rows = m_suggestionPanel->findChildren<QPushButton*>();
    for (const QPushButton* row : rows)
        shown.append(row->text());
    if (shown != m_suggestions) {
        for (QPushButton* row : rows) {
            row->hide();
            row->deleteLater();
        }
        for (const QString& suggestion : std::as_const(m_suggestions)) {
            auto* row = new QPushButton(suggestion, m_suggestionPanel);
            row->setObjectName(QStringLiteral("browserSuggestion"));
            row->setIconSize(QSize(20, 20));
            row->setCursor(Qt::PointingHandCursor);
            QFont rowFont = row->font();
            rowFont.setPixelSize(14);
            row->setFont(rowFont);
            row->setIcon(browserGlyphIcon(BrowserGlyph::search, KitStyle::withAlpha(toolbarForeground(), 0.7)));
            connect(row, &QPushButton::clicked, this, [this, suggestion] { pickSuggestion(suggestion); });
            m_suggestionRows->addWidget(row);
        }
    }
    m_suggestionPanel->setVisible(m_editingAddress && !m_suggestions.isEmpty());
}

void BrowserScreen::refreshContent()
{
    BrowserTab* tab = activeTab();
    const bool noTab = tab == nullptr;
    m_emptyState->setVisible(noTab);
    m_emptyState->raise();
    const bool waiting = !noTab && !BrowserTabWebView::appliedSettings() && !m_engineFailure;
    m_viewSpinner->setVisible(waiting);
    m_viewStack->setVisible(!noTab && !waiting && !m_engineFailure);
    if (m_engineFailure) m_engineFailure->setVisible(!noTab);
    m_newTabPage->setVisible(!noTab && tab->url == u"about:blank" && !tab->isLoading && !tab->hasError);
    m_newTabPage->raise();
    refreshProgress();
    m_progress->raise();
    m_errorOverlay->setVisible(!noTab && tab->hasError);
    if (!noTab && tab->hasError) m_errorOverlay->setError(tab->url, tab->errorDescription);
    m_errorOverlay->raise();
    m_emptyState->raise();
    layoutContent();
}

void BrowserScreen::refreshProgress()
{
    BrowserTab* tab = activeTab();
    m_progress->setVisible(tab && tab->isLoading);
    if (tab) m_progress->setProgress(tab->progress / 100.0, KitStyle::color(this, KitRole::primary));
}

QString BrowserScreen::findCountText() const
{
    if (!m_findTotal) return QString();
    if (*m_findTotal > 0) return QStringLiteral("%1/%2").arg(m_findActiveIndex + 1).arg(*m_findTotal);
    return AppLocalizations::forContext(this).browserScreenNoResults();
}

void BrowserScreen::refreshFindBar()
{
    m_findBar->setVisible(m_findVisible);
    m_findCount->setText(findCountText());
}

void BrowserScreen::refreshBottomBar()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_bottomButtons.at(4)->setToolTip(m_isBookmarked ? l10n.browserScreenRemoveBookmark()
                                                     : l10n.browserScreenAddBookmark());
}

QString BrowserScreen::snackbarText() const
{
    return m_snackbar->currentText();
}

void BrowserScreen::showSnackbar(const QString& text)
{
    m_snackbar->setBottomMargin(m_bottomBar->height() + kBrowserSnackbarGap);
    m_snackbar->replace(text, kBrowserSnackbarMs);
}

void BrowserScreen::contextHit(BrowserWebView::HitType type, const QString& extra)
{
    if (extra.isEmpty()) return;
    if (type == BrowserWebView::HitType::image || type == BrowserWebView::HitType::imageInLink) {
        QCoro::Task<void> menu = m_actions->showLongPressImageMenu(extra);
        Q_UNUSED(menu)
    } else if (type == BrowserWebView::HitType::link) {
        QCoro::Task<void> menu = m_actions->showLongPressLinkMenu(extra);
        Q_UNUSED(menu)
    }
}
