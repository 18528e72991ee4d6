/*
 * Builds the in-app browser's page from a tab strip, address bar, suggestions, layered content
 * area, find bar and bottom bar, and keeps them in step with one controller. User input goes to
 * the controller or to the actions object, and the controller's signals come back to refresh the
 * widgets, so the browsing state is read from the controller and its active tab rather than
 * tracked here. A general change runs redraw, while progress, find count, suggestions and bookmark
 * changes take narrower paths. Signals are disconnected before the views are released on
 * destruction.
 */
#include "features/browser/browser_screen.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/browser/browser_actions.h"
#include "features/browser/browser_find_bar.h"
#include "features/browser/browser_glyphs.h"
#include "features/browser/browser_screen_parts.h"
#include "features/browser/browser_tab_strip.h"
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
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The screen's own message: 4 s, 12 above the bottom bar.
constexpr int kBrowserSnackbarMs = 4000;
constexpr int kBrowserSnackbarGap = 12;

// Recolours a copy of the widget's own palette, so its other roles stay as they were. A plain
// QWidget doesn't paint its Window colour by itself, which is why auto fill is switched on as
// well.
void fillBrowserBar(QWidget* widget, const QColor& color)
{
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, color);
    widget->setPalette(colours);
    widget->setAutoFillBackground(true);
}

} // namespace

// The widgets come first, then the signal connections, then the controller's open, and last a full
// redraw. Anything connected earlier would reach refresh methods that use bars and layers not yet
// built. The screen is passed as the controller's parent, and current() depends on that to find
// its way back from controller to screen.
BrowserScreen::BrowserScreen(BrowserControllerServices services, std::optional<QString> initialUrl, QWidget* parent)
    : QWidget(parent), m_controller(new BrowserController(services, this))
{
    setObjectName(QStringLiteral("browserScreen"));
    setProperty(RouteScreenRegistry::kTakesBackRequests, true);
    m_actions = std::make_unique<BrowserActions>(*this);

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
    // Left out of the column so that it floats over the bars and content. Its distance from the
    // bottom is therefore kept by hand, in resizeEvent and showSnackbar.
    m_snackbar = new FloatingSnackbar(this, FloatingSnackbar::Look{4, 16, kBrowserSnackbarGap, 560});
    m_snackbar->setObjectName(QStringLiteral("browserSnackbar"));

    startSettingsSync();
    BrowserController* controller = m_controller;
    connect(controller, &BrowserController::changed, this, &BrowserScreen::redraw);
    connect(controller, &BrowserController::progressChanged, this, &BrowserScreen::refreshProgress);
    // Colours follow the rows, because applyColors sets the panel's style sheet and paints the
    // icon of whatever rows exist at that moment.
    connect(controller, &BrowserController::suggestionsChanged, this, [this] {
        refreshSuggestions();
        applyColors();
    });
    // The field is emptied both on opening and on closing, so an old search term never greets the
    // next search. The bar's visibility is refreshed before the field is given focus.
    connect(controller, &BrowserController::findToggled, this, [this](bool visible) {
        m_findBar->field()->clear();
        refreshFindBar();
        if (visible) m_findBar->field()->setFocus(Qt::OtherFocusReason);
    });
    connect(controller, &BrowserController::findCountChanged, this, &BrowserScreen::refreshFindBar);
    connect(controller, &BrowserController::bookmarkChanged, this, &BrowserScreen::applyColors);
    connect(controller, &BrowserController::tabLimitReached, this,
            [this] { showSnackbar(AppLocalizations::forContext(this).browserScreenTabLimit()); });
    connect(controller, &BrowserController::leaveRequested, this, &BrowserScreen::leave);
    // Opened after the controller's signals are connected, so that whatever it reports while
    // opening already reaches the screen.
    controller->open(initialUrl);
    // The session has its own change signal besides the controller's. Both end in redraw, which
    // sets widgets from current state and can therefore run repeatedly without harm.
    connect(&services.session, &BrowserSession::changed, this, &BrowserScreen::redraw);
    redraw();
}

BrowserScreen::~BrowserScreen()
{
    // The controller outlives this body as a child: nothing it reports reaches the screen now.
    disconnect(m_controller, nullptr, this, nullptr);
    // Done here because the child widgets still exist in this body; QWidget's own destructor
    // deletes them afterwards.
    releaseViews();
}

QList<BrowserTabChip*> BrowserScreen::chips() const
{
    return m_tabStrip->chips();
}

QWidget* BrowserScreen::findBar() const
{
    return m_findBar;
}

QLineEdit* BrowserScreen::findField() const
{
    return m_findBar->field();
}

// Works through the controller's parent, which the constructor sets to the screen. The result is
// null without a current controller, and also when its parent is some other kind of object.
BrowserScreen* BrowserScreen::current()
{
    BrowserController* controller = BrowserController::current();
    return controller ? qobject_cast<BrowserScreen*>(controller->parent()) : nullptr;
}

// The settings are held statically, so this answer concerns the tab views as a group and not the
// active tab alone. Until settings have been applied the result is an empty string.
QString BrowserScreen::appliedUserAgent() const
{
    const std::optional<BrowserWebView::Settings> applied = BrowserTabWebView::appliedSettings();
    return applied ? applied->userAgent : QString();
}

// A QCoro task starts running when it is called and carries on after its handle is dropped, so
// closing may still be in progress when this returns. The named variable keeps the ignored result
// from raising a warning.
void BrowserScreen::closeTab(BrowserTab* tab)
{
    QCoro::Task<void> closing = m_controller->closeTab(tab);
    Q_UNUSED(closing)
}

// ---- Building --------------------------------------------------------------

void BrowserScreen::buildBars()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);

    // The tab strip: chips in a row that scrolls sideways, then "New Tab".
    auto* strip = new BrowserTabStrip(this);
    // A tab at about:blank is what refreshContent covers with the new tab page once it is neither
    // loading nor failed, so no separate kind of tab is needed.
    connect(strip, &BrowserTabStrip::newTabRequested, this, [this] { openNewTab(QStringLiteral("about:blank")); });
    connect(strip, &BrowserTabStrip::tabTapped, m_controller, &BrowserController::selectTabById);
    // The strip reports an id, and the tab is looked up at the moment of the click. Capturing a
    // tab pointer instead could leave the handler with one that has since been closed.
    connect(strip, &BrowserTabStrip::tabCloseRequested, this,
            [this](int tabId) { closeTab(BrowserController::tabById(m_controller->services().session, tabId)); });
    m_tabStrip = strip;

    // The address bar.
    m_addressBar = new QWidget(this);
    m_addressBar->setObjectName(QStringLiteral("browserAddressBar"));
    auto* addressRow = new QHBoxLayout(m_addressBar);
    addressRow->setContentsMargins(4, 4, 4, 4);
    addressRow->setSpacing(2);
    m_back = browserBarButton(m_addressBar, QStringLiteral("browserBack"), l10n.browserScreenBack());
    m_forward = browserBarButton(m_addressBar, QStringLiteral("browserForward"), l10n.browserScreenForward());
    connect(m_back, &QToolButton::clicked, m_controller, &BrowserController::goBack);
    connect(m_forward, &QToolButton::clicked, m_controller, &BrowserController::goForward);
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
    // Editing starts from the page's own URL and not from the pill's text, which has passed
    // through displayUrl and may differ from the real address.
    connect(m_addressPill, &QPushButton::clicked, this, [this] { startEditingAddress(m_controller->activePageUrl()); });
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
    // textEdited reports the user's typing but not setText, so filling the field in
    // startEditingAddress doesn't count as an edit of the address.
    connect(m_addressField, &QLineEdit::textEdited, m_controller, &BrowserController::addressEdited);
    connect(m_addressField, &QLineEdit::returnPressed, this,
            [this] { m_controller->submitAddress(m_addressField->text()); });
    editorRow->addWidget(m_addressField, 1);
    m_go = browserBarButton(m_addressEditor, QStringLiteral("browserGo"), l10n.browserScreenGo());
    connect(m_go, &QToolButton::clicked, this, [this] { m_controller->submitAddress(m_addressField->text()); });
    editorRow->addWidget(m_go);
    // The pill and this editor share the same stretch of the row. refreshAddressBar shows one and
    // hides the other according to the controller's editing state, starting from the pill.
    m_addressEditor->hide();
    addressRow->addWidget(m_addressEditor, 1);

    m_reload = browserBarButton(m_addressBar, QStringLiteral("browserReload"), l10n.browserScreenRefresh());
    connect(m_reload, &QToolButton::clicked, m_controller, &BrowserController::reloadOrStop);
    addressRow->addWidget(m_reload);
    m_menuButton = browserBarButton(m_addressBar, QStringLiteral("browserMenu"), QString());
    // The menu is built anew for each click, so it can reflect the state of that moment. Being a
    // child of the screen, it would otherwise pile up until the screen goes, hence the delete on
    // close. popup returns at once, which is why the menu can't be a local object.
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
    auto* findBar = new BrowserFindBar(this);
    // The bar doesn't hide itself. The request goes to the controller, whose findToggled signal
    // comes back to clear the field and refresh the bar's visibility.
    connect(findBar, &BrowserFindBar::closeRequested, m_controller, &BrowserController::toggleFind);
    connect(findBar, &BrowserFindBar::textEdited, m_controller, &BrowserController::findTextChanged);
    connect(findBar, &BrowserFindBar::findAgainRequested, this,
            [this](bool backward) { m_controller->findAgain(m_findBar->field()->text(), backward); });
    findBar->hide();
    m_findBar = findBar;

    // The bottom bar: five actions spaced evenly.
    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("browserBottomBar"));
    auto* bottomRow = new QHBoxLayout(m_bottomBar);
    bottomRow->setContentsMargins(8, 2, 8, 2);
    // Names and tooltips are matched by position, and the same positions 0 to 4 are used for the
    // click handlers below and for the glyphs in applyColors. Inserting or moving a button means
    // changing all of these together.
    const QStringList names{QStringLiteral("browserBottomNewTab"), QStringLiteral("browserBottomFind"),
                            QStringLiteral("browserBottomShare"), QStringLiteral("browserBottomExternal"),
                            QStringLiteral("browserBottomBookmark")};
    const QStringList tooltips{l10n.browserScreenNewTab(), l10n.browserScreenFindTooltip(), l10n.browserScreenShare(),
                               l10n.browserScreenOpenExternal(), l10n.browserScreenAddBookmark()};
    // One stretch before the first button and one after each gives six equal gaps around five
    // buttons, so the outer margins match the spaces between them.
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
    connect(m_bottomButtons.at(3), &QToolButton::clicked, this, &BrowserScreen::openActivePageExternally);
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
    // The layers inside the content area have no layout of their own. The column resizes
    // m_content, and the filter passes that on to layoutContent.
    m_content->installEventFilter(this);

    // Every tab's view stays in the stack; the active one is shown.
    m_viewStack = new QStackedWidget(m_content);
    m_viewStack->setObjectName(QStringLiteral("browserViews"));
    m_viewSpinner = new BrowserSpinner(24, m_content);
    m_viewSpinner->setColor(KitStyle::color(this, KitRole::primary));

    m_newTabPage = new BrowserNewTabPage(m_controller->recentHistory(), m_content);
    // Starts with an empty address, unlike a click on the pill, because the user is asking for a
    // new search and not to edit about:blank.
    connect(m_newTabPage, &BrowserNewTabPage::searchRequested, this, [this] { startEditingAddress(QString()); });
    connect(m_newTabPage, &BrowserNewTabPage::recentPicked, this, &BrowserScreen::openNewTab);
    connect(m_newTabPage, &BrowserNewTabPage::bookmarksRequested, this,
            [this] { openListPage(QStringLiteral("/browser/bookmarks")); });
    connect(m_newTabPage, &BrowserNewTabPage::historyRequested, this,
            [this] { openListPage(QStringLiteral("/browser/history")); });

    m_progress = new AnimatedProgressBar(m_content);
    m_progress->setObjectName(QStringLiteral("browserProgress"));
    // The bar lies over the top two pixels of the page, so mouse events have to pass through it to
    // what is underneath.
    m_progress->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_errorOverlay = new BrowserErrorOverlay(m_content);
    connect(m_errorOverlay, &BrowserErrorOverlay::retryRequested, m_controller, &BrowserController::reload);
    connect(m_errorOverlay, &BrowserErrorOverlay::externalRequested, this, &BrowserScreen::openActivePageExternally);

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

// The resize is only observed: the event goes on to the base class and still reaches the content
// widget as usual.
bool BrowserScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::Resize) layoutContent();
    return QWidget::eventFilter(watched, event);
}

// Gives the full area to every layer, so they overlap completely; which one is seen depends on
// visibility and on the raise order in refreshContent. The engine failure widget may not exist,
// hence its null check. The progress bar stays a strip two pixels high at the top.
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
    // With the bottom bar visible and 44 high, the margin is 44 + 12 = 56. With the bar hidden it
    // is just the gap of 12.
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
    // The active tab's theme colour is optional. Without one, or without a tab, the app's own
    // surface colour is used, so switching tabs can recolour all the bars.
    if (BrowserTab* tab = activeTab(); tab && tab->themeColor) return *tab->themeColor;
    return KitStyle::color(this, KitRole::surfaceContainerHighest);
}

QColor BrowserScreen::toolbarForeground() const
{
    return BrowserScreenRules::toolbarForeground(toolbarBackground());
}

// Views are adopted before the widgets are refreshed, and colours come last because
// refreshSuggestions may just have made rows that still need their final look. applyColors also
// hands the tabs to the strip, so leaving it out would show stale chips and not merely old
// colours.
void BrowserScreen::redraw()
{
    adoptViews();
    refreshAddressBar();
    refreshSuggestions();
    refreshContent();
    refreshFindBar();
    applyColors();
}

// Does more than colouring: it also chooses the reload and bookmark glyphs, sets the bookmark
// tooltip, and passes the current tabs and progress to their widgets. That is why a bookmark
// change can be handled by this method alone.
void BrowserScreen::applyColors()
{
    const QColor background = toolbarBackground();
    const QColor foreground = toolbarForeground();
    // The screen itself too: the router's back row above the tab strip.
    for (QWidget* bar : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_tabStrip), m_addressBar,
                         static_cast<QWidget*>(m_findBar), m_bottomBar})
        fillBrowserBar(bar, background);
    fillBrowserBar(m_divider, KitStyle::withAlpha(foreground, 0.12));
    // The glyph's colour is part of the finished icon, so icons have to be made again whenever the
    // foreground changes.
    const auto ink = [&](QToolButton* button, BrowserGlyph glyph) {
        button->setIcon(browserGlyphIcon(glyph, foreground));
    };
    ink(m_back, BrowserGlyph::back);
    ink(m_forward, BrowserGlyph::forward);
    ink(m_go, BrowserGlyph::go);
    ink(m_menuButton, BrowserGlyph::more);
    BrowserTab* tab = activeTab();
    // The glyph shows what a click will do: stop while the tab loads, otherwise reload. The
    // matching tooltip is set in refreshAddressBar, so the two conditions must stay alike.
    ink(m_reload, tab && tab->isLoading ? BrowserGlyph::close : BrowserGlyph::refresh);
    ink(m_bottomButtons.at(0), BrowserGlyph::add);
    ink(m_bottomButtons.at(1), BrowserGlyph::search);
    ink(m_bottomButtons.at(2), BrowserGlyph::share);
    ink(m_bottomButtons.at(3), BrowserGlyph::openExternal);
    const bool bookmarked = m_controller->isBookmarked();
    ink(m_bottomButtons.at(4), bookmarked ? BrowserGlyph::bookmarkFilled : BrowserGlyph::bookmark);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    m_bottomButtons.at(4)->setToolTip(bookmarked ? l10n.browserScreenRemoveBookmark()
                                                 : l10n.browserScreenAddBookmark());

    // Style sheets read eight hex digits as alpha first. The HexArgb form is needed for the
    // translucent colours: a white foreground at 0.08 comes out near #14ffffff, while the plain
    // name() would drop the alpha and give solid white.
    const QString fg = foreground.name(QColor::HexArgb);
    const QString faint = KitStyle::withAlpha(foreground, 0.08).name(QColor::HexArgb);
    m_addressPill->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 18px; padding: 0 12px;"
                                                " text-align: left; background: %1; color: %2; }")
                                     .arg(faint, KitStyle::withAlpha(foreground, 0.85).name(QColor::HexArgb)));
    // The address field and the find bar's field share this style, so they keep the same look on
    // any toolbar colour.
    const QString field = QStringLiteral("QLineEdit { border: none; border-radius: 18px; padding: 0 12px;"
                                         " background: %1; color: %2; }")
                              .arg(faint, fg);
    m_addressField->setStyleSheet(field);
    m_findBar->setColors(foreground, field);

    const QColor menu = BrowserScreenRules::menuBackground(background);
    // A palette fill would paint a full rectangle behind the rounded lower corners. The background
    // is therefore left to the style sheet, and WA_StyledBackground has Qt draw it on this bare
    // widget.
    m_suggestionPanel->setAutoFillBackground(false);
    m_suggestionPanel->setAttribute(Qt::WA_StyledBackground, true);
    m_suggestionPanel->setStyleSheet(
        QStringLiteral("#browserSuggestions { background: %1; border-bottom-left-radius: 12px;"
                       " border-bottom-right-radius: 12px; }"
                       "QPushButton { border: none; text-align: left; padding: 6px 16px; color: %2; }"
                       "QPushButton:hover { background: %3; }")
            .arg(menu.name(), fg, faint));
    // The style sheet's colour reaches the rows' text but not their icons, so these are painted
    // again in the new foreground.
    for (QPushButton* row : m_suggestionPanel->findChildren<QPushButton*>())
        row->setIcon(browserGlyphIcon(BrowserGlyph::search, KitStyle::withAlpha(foreground, 0.7)));

    const QColor selected = KitStyle::color(this, KitRole::primary);
    m_tabStrip->showTabs(m_controller->tabs(), m_controller->activeIndex(), selected, foreground);
    // Progress is kept in percent and the bar takes a fraction, so 45 becomes 0.45. Without a tab
    // there is no value to show.
    m_progress->setProgress(tab ? std::optional<double>(tab->progress / 100.0) : std::nullopt, selected);
}

// Without a tab the badge is worked out from an empty address and no error, so callers needn't
// check for a tab themselves.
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
    const bool editing = m_controller->isEditingAddress();
    m_addressPill->setVisible(!editing);
    m_addressEditor->setVisible(editing);
    m_addressPill->setText(shownAddress());
    const QColor foreground = toolbarForeground();
    // The icon is set here and not in applyColors, which restyles the pill's text and background
    // only. A new toolbar colour thus needs a full redraw to reach the lock.
    switch (shownBadge()) {
    case BrowserScreenRules::AddressBadge::secure:
        m_addressPill->setIcon(browserGlyphIcon(BrowserGlyph::lock, KitStyle::withAlpha(foreground, 0.6)));
        break;
    case BrowserScreenRules::AddressBadge::notSecure:
        m_addressPill->setIcon(browserGlyphIcon(BrowserGlyph::lockOpen, KitStyle::withAlpha(foreground, 0.6)));
        break;
    case BrowserScreenRules::AddressBadge::failed:
        // The failure badge keeps one fixed red on every toolbar colour, whereas the two locks
        // follow the foreground.
        m_addressPill->setIcon(browserGlyphIcon(BrowserGlyph::shieldCrossed, QColor(0xE5, 0x73, 0x73)));
        break;
    }
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    BrowserTab* tab = activeTab();
    m_reload->setToolTip(tab && tab->isLoading ? l10n.browserScreenStop() : l10n.browserScreenRefresh());
}

// The texts of the existing rows serve as the record of what is shown, so no second list has to be
// kept in step. Visibility is decided separately at the end, since editing can stop while the
// suggestions stay the same.
void BrowserScreen::refreshSuggestions()
{
    // Rows are made again only when the list changed.
    const QStringList& suggestions = m_controller->suggestions();
    QStringList shown;
    const QList<QPushButton*> rows = m_suggestionPanel->findChildren<QPushButton*>();
    for (const QPushButton* row : rows)
        shown.append(row->text());
    if (shown != suggestions) {
        for (QPushButton* row : rows) {
            // A row's click leads to pickSuggestion, which may change the list and come back here
            // while that row is still handling the click. Deleting it directly would destroy the
            // sender in mid-signal, so it is hidden now, which also frees its place in the layout,
            // and deleted later.
            row->hide();
            row->deleteLater();
        }
        for (const QString& suggestion : suggestions) {
            auto* row = new QPushButton(suggestion, m_suggestionPanel);
            row->setObjectName(QStringLiteral("browserSuggestion"));
            row->setIconSize(QSize(20, 20));
            row->setCursor(Qt::PointingHandCursor);
            QFont rowFont = row->font();
            rowFont.setPixelSize(14);
            row->setFont(rowFont);
            row->setIcon(browserGlyphIcon(BrowserGlyph::search, KitStyle::withAlpha(toolbarForeground(), 0.7)));
            // The suggestion is captured by value, because the loop variable refers into the
            // controller's list and that list can change before the click.
            connect(row, &QPushButton::clicked, this, [this, suggestion] { m_controller->pickSuggestion(suggestion); });
            m_suggestionRows->addWidget(row);
        }
    }
    m_suggestionPanel->setVisible(m_controller->isEditingAddress() && !suggestions.isEmpty());
}

// Decides which layers are visible and then stacks them. Without a tab, the empty state shows and
// the spinner, views, new tab page and error overlay are hidden. Each test that reads the tab
// checks noTab first, since the pointer is null in that case.
void BrowserScreen::refreshContent()
{
    BrowserTab* tab = activeTab();
    const bool noTab = tab == nullptr;
    m_emptyState->setVisible(noTab);
    m_emptyState->raise();
    // Page views wait until the engine settings have been applied; an engine failure ends the wait
    // too, so the spinner can't run on beside the failure widget.
    const bool waiting = !noTab && !BrowserTabWebView::appliedSettings() && !m_engineFailure;
    m_viewSpinner->setVisible(waiting);
    m_viewStack->setVisible(!noTab && !waiting && !m_engineFailure);
    if (m_engineFailure) m_engineFailure->setVisible(!noTab);
    // This doesn't depend on the waiting state. An idle about:blank tab shows this page even
    // before the settings are applied, and the raise below puts it over the spinner.
    m_newTabPage->setVisible(!noTab && tab->url == u"about:blank" && !tab->isLoading && !tab->hasError);
    m_newTabPage->raise();
    refreshProgress();
    // Later raises win: progress lies above the new tab page, the error overlay covers progress,
    // and the empty state ends up on top of them all.
    m_progress->raise();
    m_errorOverlay->setVisible(!noTab && tab->hasError);
    if (!noTab && tab->hasError) m_errorOverlay->setError(tab->url, tab->errorDescription);
    m_errorOverlay->raise();
    m_emptyState->raise();
    // Run here as well as on resize, because a failure widget made since the last resize would
    // otherwise have no proper geometry.
    layoutContent();
}

// Progress changes often during a load, so it has this light path of its own instead of a full
// redraw. Without a tab the bar is hidden and its last value left alone.
void BrowserScreen::refreshProgress()
{
    BrowserTab* tab = activeTab();
    m_progress->setVisible(tab && tab->isLoading);
    if (tab) m_progress->setProgress(tab->progress / 100.0, KitStyle::color(this, KitRole::primary));
}

// Tells three cases apart: no result yet gives an empty text, zero matches give the "no results"
// message, and otherwise the position is shown. The active index counts from zero, so index 2 of
// 12 matches reads "3/12".
QString BrowserScreen::findCountText() const
{
    const std::optional<int> total = m_controller->findTotal();
    if (!total) return QString();
    if (*total > 0) return QStringLiteral("%1/%2").arg(m_controller->findActiveIndex() + 1).arg(*total);
    return AppLocalizations::forContext(this).browserScreenNoResults();
}

void BrowserScreen::refreshFindBar()
{
    m_findBar->setVisible(m_controller->isFindVisible());
    m_findBar->setCountText(findCountText());
}

QString BrowserScreen::snackbarText() const
{
    return m_snackbar->currentText();
}

void BrowserScreen::showSnackbar(const QString& text)
{
    // The margin is set again before each message, since the bar's height may have changed without
    // the screen itself being resized.
    m_snackbar->setBottomMargin(m_bottomBar->height() + kBrowserSnackbarGap);
    m_snackbar->replace(text, kBrowserSnackbarMs);
}

// ---- What the user asks of the screen --------------------------------------

void BrowserScreen::startEditingAddress(const QString& text)
{
    m_addressField->setText(text);
    m_controller->startEditingAddress();
    m_addressField->setFocus(Qt::OtherFocusReason);
    m_addressField->selectAll();
}

void BrowserScreen::openFindBar()
{
    m_controller->openFind();
}

void BrowserScreen::openActivePageExternally()
{
    const QString url = m_controller->activePageUrl();
    // Without an active page address there is nothing to hand over, so the request ends quietly.
    if (url.isEmpty()) return;
    QCoro::Task<void> opening = m_actions->openExternalAndTrust(url);
    Q_UNUSED(opening)
}

void BrowserScreen::openListPage(const QString& route)
{
    QCoro::Task<void> opening = openListPageTask(route);
    Q_UNUSED(opening)
}

// The route is taken by value because the coroutine goes on after the caller's string is gone. The
// list page may stay open for long, so the wait is tied to this screen, whose members are used
// afterwards.
QCoro::Task<void> BrowserScreen::openListPageTask(QString route)
{
    AppRouter* router = appRouterOf(this);
    if (!router) co_return;
    const QVariant result = co_await whileAlive(this, router->push(route));
    // A tapped row returns its address as a string. Leaving the list in another way returns no
    // string, so nothing is opened; a blank address is dropped as well.
    if (result.typeId() != QMetaType::QString) co_return;
    const QString url = result.toString();
    if (!url.trimmed().isEmpty()) openNewTab(url);
}

// The screen claims back requests for itself in its constructor, so the controller is told to let
// this one through before the router is asked. The current page check matters because back() acts
// on the page on top: with another page there, that one would be closed instead.
void BrowserScreen::leave()
{
    m_controller->allowPop();
    AppRouter* router = appRouterOf(this);
    if (router && router->currentPage() == this) router->back();
}
