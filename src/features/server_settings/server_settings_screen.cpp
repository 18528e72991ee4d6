/*
 * Shows the server settings page and keeps it in step with a ServerSettingsEditor, which holds the
 * values and does the loading and saving. rebuild() picks one of four views from access, loading
 * and loaded state and replaces the whole body; within the editor view, rebuildPane() replaces
 * only the fields of the chosen section or search. Smaller changes run the syncers collected while
 * the fields were built, and syncChrome() updates the refresh button and save bar. Access is
 * checked again before loads and saves, and unsaved edits are confirmed before a refresh or before
 * leaving.
 */
#include "features/server_settings/server_settings_screen.h"

#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/server_settings/server_settings_editor.h"
#include "features/server_settings/server_settings_field_binding.h"
#include "features/server_settings/server_settings_frame.h"
#include "features/server_settings/server_settings_inputs.h"
#include "features/server_settings/server_settings_symbols.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "shell/route_screen_registry.h"
#include "shell/wide_screen_helper.h"
#include "ui/admin_page_kit.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_icon.h"
#include "ui/kit_style.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"
#include "ui/text_controller.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// pairsNow() computes the inner width of the card from this margin and the card padding, so the
// layouts built below have to use the same two constants.
constexpr int kScreenListMargin = 16;
constexpr int kScreenCardPadding = 16;
constexpr int kScreenRefreshSize = 20;

const AppLocalizations& screenL10n(const QObject* context)
{
    return AppLocalizations::forContext(context);
}

// Makes a wrapping plain-text label in a theme colour. The scale multiplies the point size, so the
// font has to be sized in points.
QLabel* screenLabel(const QString& text, QWidget* parent, KitRole role, double scale = 1.0, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    if (bold) font.setWeight(QFont::DemiBold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, role));
    label->setPalette(palette);
    return label;
}

// Writes a colour for a style sheet with its opacity, which QColor::name() would drop. Red 10,
// green 20, blue 30 at 0.6 becomes "rgba(10, 20, 30, 0.600)".
QString screenRgba(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

QIcon screenSectionIcon(ServerSettingsSection section, KitRole role = KitRole::onSurfaceVariant)
{
    return Symbols::icon(serverSettingsSectionIcon(section), role);
}

} // namespace

ServerSettingsScreen::ServerSettingsScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("server-settings-screen"));
    // Back requests come here first, so unsaved edits are asked about.
    setProperty(RouteScreenRegistry::kTakesBackRequests, true);
    setProperty(RouteScreenRegistry::kGuardsLeaving, true);
    const AppLocalizations& l10n = screenL10n(this);
    m_editor = new ServerSettingsEditor(this);
    // Owned by the page and not by the search field, so the query survives a rebuild that replaces
    // the field.
    m_search = new TextController(QString(), this);

    // The button and its spinner share one place in the title bar; syncChrome() shows one or the
    // other.
    auto* refreshHolder = new QWidget();
    auto* refreshLayout = new QHBoxLayout(refreshHolder);
    refreshLayout->setContentsMargins(0, 0, 0, 0);
    m_refresh = new QToolButton(refreshHolder);
    m_refresh->setObjectName(QStringLiteral("serverSettingsRefresh"));
    m_refresh->setIcon(kitGlyphIcon(KitGlyph::refresh, KitRole::onSurfaceVariant));
    m_refresh->setToolTip(l10n.serverSettingsScreenRetry());
    m_refresh->setAccessibleName(l10n.serverSettingsScreenRetry());
    m_refresh->setAutoRaise(true);
    m_refresh->setIconSize(QSize(24, 24));
    refreshLayout->addWidget(m_refresh);
    m_refreshSpinner = new InlineLoadingIndicator(kScreenRefreshSize, 0, refreshHolder);
    m_refreshSpinner->setObjectName(QStringLiteral("serverSettingsRefreshSpinner"));
    m_refreshSpinner->hide();
    refreshLayout->addWidget(m_refreshSpinner);

    m_saveBar = new ServerSettingsSaveBar(
        {l10n.serverSettingsScreenUnsaved(), l10n.serverSettingsScreenUndo(), l10n.serverSettingsScreenSave()});
    AdminPageScaffold::Params params;
    params.title = l10n.serverSettingsScreenTitle();
    // Lifts the scaffold's width limit: the rail needs the full width, and scrollList() limits the
    // fields on its own.
    params.maxContentWidth = QWIDGETSIZE_MAX;
    params.actions = {refreshHolder};
    params.bottomBar = m_saveBar;
    m_scaffold = new AdminPageScaffold(params, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);

    QPointer<ServerSettingsScreen> self(this);
    connect(m_refresh, &QToolButton::clicked, this, [self] {
        if (self) self->refresh();
    });
    connect(m_saveBar, &ServerSettingsSaveBar::saveClicked, this, [self] {
        if (self) self->save();
    });
    connect(m_saveBar, &ServerSettingsSaveBar::undoClicked, this, [self] {
        // Undo must not change the values while a save is under way, so this is checked here
        // besides the state of the button.
        if (self && !self->m_editor->isSaving()) self->m_editor->undo();
    });
    connect(m_search, &TextController::changed, this, &ServerSettingsScreen::onSearchChanged);
    connect(m_editor, &ServerSettingsEditor::message, this,
            [](const QString& text) { OrvaneSnackbarService::instance().show(text); });
    // A changed value may only need a sync, while a load changes the view and redraws the body. A
    // save keeps the body, so the fields stay in place and only their state is synced.
    connect(m_editor, &ServerSettingsEditor::changed, this, &ServerSettingsScreen::onEditorChanged);
    connect(m_editor, &ServerSettingsEditor::loadingChanged, this, &ServerSettingsScreen::rebuild);
    connect(m_editor, &ServerSettingsEditor::savingChanged, this, [this] {
        syncFields();
        syncChrome();
    });
    connect(m_editor, &ServerSettingsEditor::dirtyChanged, this, &ServerSettingsScreen::syncChrome);
    // A change of account or role is drawn at once.
    connect(&AuthState::instance(), &AuthState::changed, this, &ServerSettingsScreen::onAuthChanged);

    if (ServerSettingsEditor::canManageServer()) {
        // The page opens on the loading view; the first load shows no snackbar.
        m_view = View::loading;
        m_editor->load(false);
    }
    // Draws the first body. Without access no load starts, so no signal from the editor would do
    // it.
    rebuild();
}

ServerSettingsScreen::~ServerSettingsScreen() = default;

bool ServerSettingsScreen::ready() const
{
    return ServerSettingsEditor::canManageServer() && m_editor->isLoaded();
}

// Finds only fields of the pane as built now; one of another section, or filtered out by the
// search, gives null.
QWidget* ServerSettingsScreen::fieldWidget(const QString& id) const
{
    for (const BuiltField& field : m_fields) {
        if (field.id == id) return field.widget;
    }
    return nullptr;
}

// Reads the property that buildFieldRows() puts on each row. Search cards do not carry it, so the
// list is empty during a search.
QStringList ServerSettingsScreen::pairedFieldIds() const
{
    QStringList ids;
    for (const BuiltField& field : m_fields) {
        if (field.row && field.row->property("paired").toBool()) ids << field.id;
    }
    return ids;
}

// ---- State and body --------------------------------------------------------

void ServerSettingsScreen::rebuild()
{
    // The order of the tests matters: missing access hides everything else, and a running load
    // hides settings loaded before. What is left, neither loading nor loaded, is a failed load.
    View view = View::loadFailed;
    if (!ServerSettingsEditor::canManageServer())
        view = View::noAccess;
    else if (m_editor->isLoading())
        view = View::loading;
    else if (m_editor->isLoaded())
        view = View::editor;
    m_view = view;
    // These pointers, fields and syncers belong to the old body and are dropped before the new one
    // is built, which fills them again for the editor view. The section, the query and the scroll
    // positions are kept.
    m_rail = nullptr;
    m_dropdown = nullptr;
    m_pane = nullptr;
    m_searchField = nullptr;
    m_fields.clear();
    m_syncers.clear();
    m_shownIds.clear();
    m_builtSignature.clear();
    m_scaffold->setBody(buildBody());
    syncChrome();
}

void ServerSettingsScreen::onAuthChanged()
{
    const bool canManage = ServerSettingsEditor::canManageServer();
    // Equal means that the page already shows the right side of the access rule. With the editor
    // open and access still given, both are true and only the chrome is updated, so edits and
    // focus stay.
    if (canManage == (m_view != View::noAccess)) {
        syncChrome();
        return;
    }
    // Root again (or for the first time): the settings are loaded quietly.
    if (canManage && !m_editor->isLoaded() && !m_editor->isLoading()) {
        m_editor->load(false);
        return; // the load's start redraws the page
    }
    // Reached when access was lost, or came back while the editor is loaded or still loading.
    rebuild();
}

// Brings the refresh button, its spinner and the save bar in line with the editor. It sets
// everything from the current state, so it can be called at any time and in any order.
void ServerSettingsScreen::syncChrome()
{
    const bool canManage = ServerSettingsEditor::canManageServer();
    const bool loading = m_editor->isLoading();
    const bool saving = m_editor->isSaving();
    // Refresh waits for a running load or save.
    m_refresh->setVisible(!loading);
    m_refresh->setEnabled(canManage && !loading && !saving);
    m_refreshSpinner->setVisible(loading);
    // Hidden until settings are loaded, since there is nothing to save or undo before that.
    m_saveBar->setVisible(canManage && m_editor->isLoaded());
    m_saveBar->setState(m_editor->isDirty(), loading, saving);
}

QWidget* ServerSettingsScreen::buildBody()
{
    switch (m_view) {
    case View::noAccess:
        return buildNoAccess();
    case View::loading: {
        auto* holder = new QWidget();
        holder->setObjectName(QStringLiteral("serverSettingsLoading"));
        auto* centre = new QVBoxLayout(holder);
        centre->addWidget(new InlineLoadingIndicator(32, 0, holder), 0, Qt::AlignCenter);
        return holder;
    }
    case View::editor:
        return buildEditorLayout();
    case View::loadFailed:
        // Leaves the switch for the return at the end, so every path gives the scaffold a body.
        break;
    }
    return buildLoadFailed();
}

QWidget* ServerSettingsScreen::buildNoAccess()
{
    const AppLocalizations& l10n = screenL10n(this);
    // Administrators learn that the page is root's; anybody else that it is an administration page.
    const bool administrator = AuthState::instance().isAdmin();
    auto* holder = new QWidget();
    holder->setObjectName(QStringLiteral("serverSettingsNoAccess"));
    auto* centre = new QVBoxLayout(holder);
    centre->setContentsMargins(24, 24, 24, 24);
    // The text for other users is shared with the pending forums page.
    QLabel* text = screenLabel(administrator ? l10n.serverSettingsScreenNotRoot() : l10n.pendingForumsNoAccess(),
                               holder, KitRole::onSurfaceVariant);
    text->setObjectName(QStringLiteral("serverSettingsNoAccessText"));
    text->setAlignment(Qt::AlignCenter);
    centre->addWidget(text, 0, Qt::AlignCenter);
    return holder;
}

QWidget* ServerSettingsScreen::buildLoadFailed()
{
    const AppLocalizations& l10n = screenL10n(this);
    auto* holder = new QWidget();
    holder->setObjectName(QStringLiteral("serverSettingsLoadFailed"));
    auto* column = new QVBoxLayout(holder);
    column->addStretch(1);
    QLabel* text = screenLabel(l10n.serverSettingsScreenLoadFailed(), holder, KitRole::onSurface);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto* retry = new KitButton(KitButton::Kind::filled, l10n.serverSettingsScreenRetry(), false, holder);
    retry->setObjectName(QStringLiteral("serverSettingsRetry"));
    retry->setLeadingIcon(kitGlyphIcon(KitGlyph::refresh, KitRole::onPrimary));
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    QPointer<ServerSettingsScreen> self(this);
    connect(retry, &KitButton::clicked, this, [self] {
        // Access is asked again at the click, because the role may have changed since the view was
        // drawn. The load's start then redraws the page through loadingChanged.
        if (self && ServerSettingsEditor::canManageServer()) self->m_editor->load(true);
    });
    return holder;
}

// Builds the search row, the navigation (rail or dropdown) and the empty pane switcher, and fills
// the pane last. It notes the layout it was built for in m_wide and m_pairs, which resizeEvent()
// compares with the new width.
QWidget* ServerSettingsScreen::buildEditorLayout()
{
    const AppLocalizations& l10n = screenL10n(this);
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("serverSettingsEditor"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    AdminSearchField::Options search;
    search.hint = l10n.serverSettingsScreenSearchHint();
    // Works on the page's own controller, so a new field shows the query typed before the rebuild.
    m_searchField = new AdminSearchField(m_search, search, body);
    m_searchField->setObjectName(QStringLiteral("serverSettingsSearch"));
    auto* searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(16, 8, 16, 8);
    searchRow->addWidget(m_searchField);
    column->addLayout(searchRow);

    QList<ServerSettingsSectionEntry> entries;
    for (ServerSettingsSection section : serverSettingsSections())
        entries.append({screenSectionIcon(section), serverSettingsSectionTitle(section, l10n)});
    // The section's enum value is used as its index, so serverSettingsSections() has to list the
    // sections in the order of the enum. choose goes the other way and looks the section up in
    // that list.
    const int current = static_cast<int>(m_section);
    m_pane = new ServerSettingsPaneSwitcher(body);
    m_pane->setObjectName(QStringLiteral("serverSettingsPane"));
    m_wide = isWideNow();
    QPointer<ServerSettingsScreen> self(this);
    const auto choose = [self](int index) {
        if (!self || index < 0 || index >= serverSettingsSections().size()) return;
        self->selectSection(serverSettingsSections().at(index));
    };
    if (m_wide) {
        auto* row = new QHBoxLayout();
        row->setSpacing(0);
        m_rail = new ServerSettingsSectionRail(entries, current, body);
        connect(m_rail, &ServerSettingsSectionRail::sectionChosen, this, choose);
        row->addWidget(m_rail);
        auto* divider = new QFrame(body);
        // This one pixel is the "+ 1" that pairsNow() takes off beside the rail's width.
        divider->setFixedWidth(1);
        divider->setAutoFillBackground(true);
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, KitStyle::color(this, KitRole::outlineVariant));
        divider->setPalette(palette);
        row->addWidget(divider);
        row->addWidget(m_pane, 1);
        column->addLayout(row, 1);
    } else {
        m_dropdown = new ServerSettingsSectionDropdown(entries, current, body);
        connect(m_dropdown, &ServerSettingsSectionDropdown::sectionChosen, this, choose);
        column->addWidget(m_dropdown);
        column->addWidget(m_pane, 1);
    }
    // Has to be known before the pane is filled: both the rows and the signature read it.
    m_pairs = pairsNow();
    rebuildPane(false);
    return body;
}

// ---- Layout decisions ------------------------------------------------------

bool ServerSettingsScreen::isWideNow() const
{
    // Judged by the page's own width, not by that of the window.
    return WideScreenHelper::isWideWithWidth(width());
}

// The field card's inner width decides whether pairs stand side by side.
bool ServerSettingsScreen::pairsNow() const
{
    // Takes off the rail and divider, the list margins and the card padding in turn. If a width of
    // 1000 counts as wide, the pane is 1000 - 241 = 759, the list 759 - 32 = 727 unless
    // kMaxListWidth is smaller, and the card's inside 727 - 32 = 695, which is compared with
    // kPairMinWidth.
    const int pane = width() - (isWideNow() ? ServerSettingsSectionRail::kWidth + 1 : 0);
    const int list = std::min(kMaxListWidth, pane - 2 * kScreenListMargin);
    return list - 2 * kScreenCardPadding >= kPairMinWidth;
}

void ServerSettingsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The other views do not depend on the width.
    if (m_view != View::editor) return;
    if (isWideNow() != m_wide) {
        // Rail and dropdown are different trees, so the whole body is built again. That also sets
        // m_wide and m_pairs, so nothing else is left to do.
        rebuild();
        return;
    }
    // The navigation stays; only the rows inside the pane are arranged anew.
    if (pairsNow() != m_pairs) {
        m_pairs = pairsNow();
        rebuildPane(true);
    }
}

// ---- Pane ------------------------------------------------------------------

QList<ServerSettingField> ServerSettingsScreen::paneFields() const
{
    // Picks the fields to show, in registry order. Without a query these are the visible ones of
    // the chosen section; with one, all sections are searched. The registry is built from the
    // editor on each call, so a changed value can change the result.
    const AppLocalizations& l10n = screenL10n(this);
    // Trimmed and in lower case like the texts it is compared with, so " SMTP " finds "smtp";
    // blanks alone count as no query.
    const QString query = m_search->text().trimmed().toLower();
    QList<ServerSettingField> kept;
    for (const ServerSettingField& field : buildServerSettingsRegistry(*m_editor)) {
        if (!isServerSettingVisible(field, *m_editor)) continue;
        if (query.isEmpty()) {
            if (field.section == m_section) kept << field;
            continue;
        }
        // A hit in the section title brings in every visible field of that section.
        bool match = serverSettingLabel(field, l10n).toLower().contains(query) ||
                     serverSettingsSectionTitle(field.section, l10n).toLower().contains(query);
        // Keywords are tried only while nothing has matched, and the loop ends at the first hit.
        for (qsizetype i = 0; !match && i < field.keywords.size(); ++i)
            match = field.keywords.at(i).toLower().contains(query);
        if (match) kept << field;
    }
    return kept;
}

// The switcher animates when this key changes. All searches share one key, so each typed letter
// replaces the results at once, while a move to another section slides.
QString ServerSettingsScreen::paneKey() const
{
    if (!m_search->text().trimmed().isEmpty()) return QStringLiteral("search");
    return QStringLiteral("section:") + serverSettingsSectionName(m_section);
}

// What the pane is built from: which fields, in which view, paired or not.
QString ServerSettingsScreen::paneSignature() const
{
    QStringList ids;
    for (const ServerSettingField& field : paneFields())
        ids << field.id;
    // For example "section:x|p|a,b" for the fields a and b of a section x with pairs allowed.
    // Equal signatures mean that the widgets on screen can stay.
    return paneKey() + u'|' + (m_pairs ? u'p' : u's') + u'|' + ids.join(u',');
}

void ServerSettingsScreen::rebuildPane(bool keepScroll)
{
    if (!m_pane) return;
    Q_UNUSED(keepScroll)
    const QList<ServerSettingField> fields = paneFields();
    // The build functions append to these lists, so they are emptied first; otherwise syncers of
    // the old widgets would go on running.
    m_fields.clear();
    m_syncers.clear();
    m_shownIds.clear();
    for (const ServerSettingField& field : fields)
        m_shownIds << field.id;
    // Remembered so that onEditorChanged() can tell a change of the field list from a change of
    // values.
    m_builtSignature = paneSignature();
    const bool searching = !m_search->text().trimmed().isEmpty();
    QWidget* content = searching ? buildSearchResults(fields) : buildSectionContent(fields);
    m_pane->setChild(content, paneKey());
    // Runs the new syncers once, so the fresh widgets start from the editor's current state.
    syncFields();
}

// Wraps a column in a vertical scroll area. The column comes without a parent and gets one when it
// is added to the layout; the scroll area returned has none yet, and the caller passes it on.
QScrollArea* ServerSettingsScreen::scrollList(QWidget* column, const QString& name)
{
    auto* scroll = new QScrollArea();
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* outer = new QWidget(scroll);
    auto* outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(kScreenListMargin, kScreenListMargin, kScreenListMargin, 24);
    // The column grows up to the list's maximum and stays centred beyond it.
    column->setMaximumWidth(kMaxListWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    // The stretches on both sides have factor 0 and take space only once the column has reached
    // its maximum width, which centres it.
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    outerLayout->addLayout(row);
    // Keeps a short list at the top instead of spreading it over the height.
    outerLayout->addStretch(1);
    scroll->setWidget(outer);
    return scroll;
}

QWidget* ServerSettingsScreen::buildSectionContent(const QList<ServerSettingField>& fields)
{
    const AppLocalizations& l10n = screenL10n(this);
    const QString name = serverSettingsSectionName(m_section);
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new AdminSectionHeader(screenSectionIcon(m_section, KitRole::onPrimaryContainer),
                                          serverSettingsSectionTitle(m_section, l10n),
                                          serverSettingsSectionDescription(m_section, l10n), column);
    header->setObjectName(QStringLiteral("serverSettingsSectionHeader"));
    layout->addWidget(header);
    layout->addSpacing(16);
    // A section without visible fields shows its header alone, without an empty card.
    if (!fields.isEmpty()) {
        auto* card = new QFrame(column);
        card->setObjectName(QStringLiteral("serverSettingsCard"));
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(QStringLiteral("#serverSettingsCard { background: %1; border-radius: 12px; }")
                                .arg(KitStyle::color(this, KitRole::surfaceContainerLow).name()));
        auto* cardLayout = new QVBoxLayout(card);
        // Each row brings 6 of its own above and below, so 16 - 6 = 10 here makes the 16 seen at
        // the edges.
        cardLayout->setContentsMargins(kScreenCardPadding, kScreenCardPadding - 6, kScreenCardPadding,
                                       kScreenCardPadding - 6);
        cardLayout->setSpacing(0);
        cardLayout->addWidget(buildFieldRows(fields, m_pairs, card));
        layout->addWidget(card);
    }

    // Each section keeps its own scroll position.
    QScrollArea* scroll = scrollList(column, QStringLiteral("server-settings-") + name);
    QScrollBar* bar = scroll->verticalScrollBar();
    const int remembered = m_scrollPositions.value(name, 0);
    // The position still to be restored, 0 when there is none. Both connections below share it, so
    // it lives as long as either of them.
    auto pending = std::make_shared<int>(remembered);
    // A new scroll bar has no range yet and would clamp the value, so restoring waits until the
    // content is tall enough. With 400 remembered, a range up to 250 is passed over and one up to
    // 600 sets 400.
    connect(bar, &QScrollBar::rangeChanged, scroll, [bar, pending](int, int max) {
        if (*pending > 0 && max >= *pending) {
            bar->setValue(*pending);
            *pending = 0;
        }
    });
    QPointer<ServerSettingsScreen> self(this);
    // Nothing is recorded while a position is pending, or values from the first layout passes
    // would overwrite the remembered one. The name is copied, because m_section may already be
    // another section when the old pane still moves.
    connect(bar, &QScrollBar::valueChanged, scroll, [self, name, pending](int value) {
        if (self && *pending == 0) self->m_scrollPositions.insert(name, value);
    });
    return scroll;
}

QWidget* ServerSettingsScreen::buildSearchResults(const QList<ServerSettingField>& fields)
{
    const AppLocalizations& l10n = screenL10n(this);
    // Without a hit a centred note takes the place of the list, and no fields are registered.
    if (fields.isEmpty()) {
        auto* holder = new QWidget();
        holder->setObjectName(QStringLiteral("serverSettingsNoMatch"));
        auto* column = new QVBoxLayout(holder);
        column->addStretch(1);
        column->addWidget(new KitIcon(kitGlyphIcon(KitGlyph::searchOff), 48, KitRole::onSurfaceVariant, holder), 0,
                          Qt::AlignHCenter);
        column->addSpacing(12);
        QLabel* text = screenLabel(l10n.serverSettingsScreenNoMatch(), holder, KitRole::onSurfaceVariant);
        text->setObjectName(QStringLiteral("serverSettingsNoMatchText"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text, 0, Qt::AlignHCenter);
        column->addStretch(1);
        return holder;
    }
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const QString chipBack = screenRgba(KitStyle::withAlpha(KitStyle::color(this, KitRole::primaryContainer), 0.6));
    for (const ServerSettingField& field : fields) {
        auto* card = new QFrame(column);
        // The field id makes the name unique, and the style rule below selects by it, so it
        // reaches this card and not the widgets inside.
        card->setObjectName(QStringLiteral("serverSettingsHit-") + field.id);
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 12px; }")
                                .arg(card->objectName(), KitStyle::color(this, KitRole::surfaceContainerLow).name()));
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(kScreenCardPadding, 12, kScreenCardPadding, 12);
        cardLayout->setSpacing(12);
        QLabel* chip =
            screenLabel(serverSettingsSectionTitle(field.section, l10n), card, KitRole::onPrimaryContainer, 0.8, true);
        chip->setObjectName(QStringLiteral("serverSettingsSectionChip"));
        chip->setWordWrap(false);
        chip->setAttribute(Qt::WA_StyledBackground);
        chip->setStyleSheet(
            QStringLiteral("QLabel { background: %1; border-radius: 10px; padding: 2px 10px; }").arg(chipBack));
        cardLayout->addWidget(chip, 0, Qt::AlignLeft);
        QWidget* input = buildField(field, card);
        cardLayout->addWidget(input);
        // The card stands in as the row; it has no "paired" property, so hits count as single.
        m_fields.append({field.id, input, card});
        layout->addWidget(card);
    }
    // Unlike a section, a search does not remember its scroll position and starts at the top.
    return scrollList(column, QStringLiteral("server-settings-search"));
}

QWidget* ServerSettingsScreen::buildFieldRows(const QList<ServerSettingField>& fields, bool pairs, QWidget* parent)
{
    auto* rows = new QWidget(parent);
    rows->setObjectName(QStringLiteral("serverSettingsRows"));
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const ServerSettingField& field = fields.at(i);
        auto* row = new QWidget(rows);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 6, 0, 6);
        rowLayout->setSpacing(12);
        // Two neighbours share a row when both carry the same non-empty group. Fields with the
        // groups none, g, g, g give three rows: the first alone, the next two together, the last
        // alone.
        const bool pair = pairs && !field.pairGroup.isEmpty() && i + 1 < fields.size() &&
                          fields.at(i + 1).pairGroup == field.pairGroup;
        row->setProperty("paired", pair);
        QWidget* first = buildField(field, row);
        rowLayout->addWidget(first, 1, Qt::AlignTop);
        m_fields.append({field.id, first, row});
        if (pair) {
            // Moves the loop index past the partner, so it is not built a second time in a row of
            // its own.
            const ServerSettingField& next = fields.at(++i);
            QWidget* second = buildField(next, row);
            rowLayout->addWidget(second, 1, Qt::AlignTop);
            m_fields.append({next.id, second, row});
        }
        layout->addWidget(row);
    }
    return rows;
}

// ---- Fields ----------------------------------------------------------------

QWidget* ServerSettingsScreen::buildField(const ServerSettingField& field, QWidget* parent)
{
    // The binding may call back after the page is gone, hence the guarded pointer. Callers add the
    // widget to m_fields themselves, since only they know its row.
    QPointer<ServerSettingsScreen> self(this);
    ServerSettingBinding binding = bindServerSetting(field, *m_editor, this, parent, [self] {
        if (self) self->syncFields();
    });
    m_syncers << binding.sync;
    return binding.widget;
}

void ServerSettingsScreen::syncFields()
{
    // A syncer may run while another rebuilds the list: walk a copy.
    const QList<std::function<void()>> syncers = m_syncers;
    // Each syncer belongs to one field on screen, so the cost follows the pane shown and not the
    // whole registry.
    for (const auto& sync : syncers)
        sync();
}

void ServerSettingsScreen::onEditorChanged()
{
    if (m_view != View::editor || !m_pane) {
        // Without a pane there are no fields to sync, but the buttons still follow the editor.
        syncChrome();
        return;
    }
    // A change of what is shown (a visibility rule, the server's settings_spec list) rebuilds the
    // pane at the next turn: the change may come from a field that goes away.
    if (paneSignature() != m_builtSignature) {
        // Stored at once, so further changes before the timer fires compare equal and do not queue
        // a second rebuild.
        m_builtSignature = paneSignature();
        QPointer<ServerSettingsScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            // The view is checked again, because a load or a change of role may have replaced the
            // editor in the meantime.
            if (self && self->m_view == View::editor) self->rebuildPane(true);
        });
    } else {
        syncFields();
    }
    syncChrome();
}

void ServerSettingsScreen::onSearchChanged()
{
    // The query itself is kept by the controller and applied when the editor view is built next.
    if (m_view != View::editor) return;
    rebuildPane(false);
}

void ServerSettingsScreen::selectSection(ServerSettingsSection section)
{
    // Takes the focus off an input before its pane is replaced.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    // Set before the search is cleared, since clearing it rebuilds the pane from this value.
    m_section = section;
    if (m_rail) m_rail->setCurrent(static_cast<int>(section));
    if (m_dropdown) {
        m_dropdown->comboBox()->setCurrentIndex(static_cast<int>(section));
    }
    // Tests the raw text, so a query of blanks is cleared as well. The return avoids building the
    // same pane twice.
    if (!m_search->text().isEmpty()) {
        m_search->clear(); // rebuilds the pane on the section
        return;
    }
    if (m_view == View::editor) rebuildPane(false);
}

// ---- Refresh, save, leave --------------------------------------------------

QCoro::Task<void> ServerSettingsScreen::refresh()
{
    // While the question is open the editor is neither loading nor saving, so m_refreshRunning
    // alone keeps a second click from opening another dialog.
    if (m_refreshRunning || m_editor->isLoading() || m_editor->isSaving()) co_return;
    if (!ServerSettingsEditor::canManageServer()) {
        rebuild();
        co_return;
    }
    m_refreshRunning = true;
    // Only unsaved edits are asked about, as the reload would replace them; a clean form reloads
    // straight away.
    if (m_editor->isDirty() && m_editor->isLoaded()) {
        const QString label = screenL10n(this).serverSettingsScreenDiscardRefresh();
        const bool confirmed = co_await whileAlive(this, confirmDiscard(label));
        if (!confirmed) {
            m_refreshRunning = false;
            co_return;
        }
    }
    // Cleared before the load starts; from then on isLoading() turns away further clicks.
    m_refreshRunning = false;
    // The role may have changed while the dialog was open.
    if (!ServerSettingsEditor::canManageServer()) {
        rebuild();
        co_return;
    }
    co_await whileAlive(this, m_editor->load(true));
}

QCoro::Task<void> ServerSettingsScreen::save()
{
    // Checked again before anything is sent: the role may have changed since the page was drawn.
    if (!ServerSettingsEditor::canManageServer()) {
        rebuild();
        co_return;
    }
    // A second click, or a click during a load, is dropped and not queued.
    if (m_editor->isSaving() || m_editor->isLoading()) co_return;
    co_await whileAlive(this, m_editor->save());
}

// Returns true when the page keeps the request and false when the caller may go on. Loaded
// settings with unsaved edits are held until the user has agreed once.
bool ServerSettingsScreen::takeBackRequest()
{
    if (m_leaveAllowed || !(m_editor->isDirty() && m_editor->isLoaded())) return false;
    if (!m_guardRunning) {
        // The coroutine starts running in this call and goes on after the task object is dropped,
        // so nobody waits for it here.
        QCoro::Task<void> guard = runLeaveGuard();
        Q_UNUSED(guard)
    }
    return true;
}

// The same rule for a move to a given location, which is handed to the guard and used once the
// user agrees. While a question is open, a further request is held too, but its location is not
// taken over.
bool ServerSettingsScreen::takeLeaveRequest(QString location)
{
    if (m_leaveAllowed || !(m_editor->isDirty() && m_editor->isLoaded())) return false;
    if (!m_guardRunning) {
        QCoro::Task<void> guard = runLeaveGuard(std::move(location));
        Q_UNUSED(guard)
    }
    return true;
}

QCoro::Task<void> ServerSettingsScreen::runLeaveGuard(std::optional<QString> location)
{
    // Set before the first wait, so it already holds when the caller returns.
    m_guardRunning = true;
    const QString label = screenL10n(this).serverSettingsScreenDiscardLeave();
    const bool confirmed = co_await whileAlive(this, confirmDiscard(label));
    // Reset whatever the answer is, so after a refusal the next request asks again.
    m_guardRunning = false;
    if (confirmed) leave(location);
}

// Asks whether to discard the edits and returns true only for the confirming button. The label is
// taken by value, because the coroutine goes on after the call that started it has returned.
QCoro::Task<bool> ServerSettingsScreen::confirmDiscard(QString confirmLabel)
{
    const AppLocalizations& l10n = screenL10n(this);
    OrvaneDialogOptions<bool> options;
    options.icon = Symbols::icon(serverSettingsWarningSymbol(), KitRole::error);
    options.actions = {
        OrvaneDialogAction<bool>{l10n.serverSettingsScreenCancel(), std::nullopt, false, false},
        OrvaneDialogAction<bool>{confirmLabel, true, true, true},
    };
    const QString message = l10n.serverSettingsScreenDiscardMessage();
    const std::optional<QString> title = l10n.serverSettingsScreenDiscardTitle();
    const std::optional<bool> answer =
        co_await whileAlive(this, showOrvaneInfoDialog<bool>(this, message, title, options));
    // Cancel carries no value, so a missing answer counts as a refusal.
    co_return answer.value_or(false);
}

void ServerSettingsScreen::leave(const std::optional<QString>& location)
{
    // Once allowed, the page may go for the rest of its life.
    m_leaveAllowed = true;
    // Sent after the permission is set and before the router is asked, so a request that comes
    // back to this page on the way is let through.
    Q_EMIT leaving();
    AppRouter* router = appRouterOf(this);
    // A listener of leaving() may already have moved on. Going back then would close some other
    // page, so the router is used only while this one is current.
    if (!router || router->currentPage() != this) return;
    if (location)
        router->go(*location);
    else
        router->back();
}
