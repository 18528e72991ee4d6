/*
 * Decides which page sits in each pane of the forum section and moves the widgets there.
 * parseLocation() and decideLayout() only compute: path, settings and full-screen state become a
 * Layout, which rebuild() carries out through widgetFor(), putInto() and dropUnused(), in that
 * order. Navigation, the full-screen switch, settings changes, resizing and showing all lead to
 * rebuild(). The routed page is handed in and only moved about, while the forum list, forum page
 * and placeholder are created when a layout needs them and dropped afterwards.
 */
#include "features/forums/forum_section_shell.h"

#include "base/app_localizations.h"
#include "features/forums/forum_detail_screen.h"
#include "features/forums/forum_list_screen.h"
#include "features/forums/forum_post_pane_button.h"
#include "features/forums/forum_post_pane_scope.h"
#include "models/settings_service.h"
#include "shell/route_placeholder_page.h"
#include "shell/section_two_pane_shell.h"
#include "shell/wide_screen_helper.h"

#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Only decimal forum ids make a forum page of their own.
bool isDecimalForumId(const QString& text)
{
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,18}$"));
    return decimal.match(text).hasMatch();
}

// The layout is meant to hold one page at a time: putInto() keeps it so, and leftWidget() and
// rightWidget() read only its first item.
QWidget* makePaneHolder(const QString& name)
{
    auto* holder = new QWidget();
    holder->setObjectName(name);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return holder;
}

} // namespace

ForumSectionShell::ForumSectionShell(QWidget* child, SessionHolder& sessions, QWidget* parent)
    : QWidget(parent), m_child(child), m_sessions(sessions)
{
    setObjectName(QStringLiteral("forumSectionShell"));
    m_listHolder = makePaneHolder(QStringLiteral("forumListPane"));
    m_contentHolder = makePaneHolder(QStringLiteral("forumContentPane"));
    SectionTwoPaneShell::Options options;
    options.paneId = QStringLiteral("forum");
    options.defaultWidth = kSidebarWidth;
    options.minWidth = kSidebarMinWidth;
    options.maxWidth = kSidebarMaxWidth;
    options.collapseThreshold = kCollapseThreshold;
    options.collapsedWidth = kCollapsedWidth;
    options.dividerLabel = AppLocalizations::forContext(this).paneDividerLabel();
    m_frame = new SectionTwoPaneShell(m_contentHolder, m_listHolder, false, options, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_frame);

    m_scope = new ForumPostPaneScope(this);
    m_scope->hide();
    // Puts the routed page inside the shell's widget tree at once; it enters a layout only when
    // rebuild() places it.
    if (m_child) m_child->setParent(m_contentHolder);

    m_lastPostId = m_parsed.postId;
    connect(&SettingsService::instance(), &SettingsService::changed, this, &ForumSectionShell::rebuild);
    rebuild();
}

ForumSectionShell::~ForumSectionShell()
{
    // The routed pages close after this object: their last writes must not call back here.
    disconnect(&SettingsService::instance(), nullptr, this, nullptr);
}

// Gives forum "12" and post "34" for "/forum/12/post/34", only isSearch for "/forum/search", and
// the empty record for "/forum" or a path of another section. Segments after the fourth are
// ignored.
ForumSectionShell::Location ForumSectionShell::parseLocation(const QString& location)
{
    const QUrl url(location);
    // The path stays encoded until it is split, and each segment is decoded on its own. So
    // "/forum/a%2Fb" has the one id "a/b" instead of two segments.
    QString path = url.isValid() ? url.path(QUrl::FullyEncoded) : location;
    if (path.startsWith(u'/')) path.remove(0, 1);
    const QStringList segments = path.isEmpty() ? QStringList() : path.split(u'/');
    const auto segment = [&segments](qsizetype i) { return QUrl::fromPercentEncoding(segments.at(i).toUtf8()); };

    Location parsed;
    if (segments.size() < 2 || segment(0) != u"forum") return parsed;
    const QString second = segment(1);
    if (second == u"search") {
        parsed.isSearch = true;
        return parsed;
    }
    // Reached by "/forum/", whose second segment is empty; it counts as the forum list.
    if (second.isEmpty()) return parsed;
    parsed.forumId = second;
    if (segments.size() >= 4 && segment(2) == u"post") parsed.postId = segment(3);
    return parsed;
}

// Depends on its arguments alone. With two panes, "/forum/12/post/34" gives the forum page on the
// left and the scoped routed page on the right; "/forum/12" gives the placeholder on the right, or
// a single pane when empty panes are hidden. A pane that isn't set here keeps the default,
// routePage.
ForumSectionShell::Layout ForumSectionShell::decideLayout(const Location& location, bool forumTwoPane,
                                                          bool hideEmptyPane, bool postFullScreen,
                                                          const std::optional<QString>& fullScreenPostId)
{
    Layout layout;
    layout.twoPane = forumTwoPane && !location.isSearch;
    layout.postPaneShown = layout.twoPane && (location.postId.has_value() || !hideEmptyPane);
    // Set before the two-pane check, so it can be true in a single-pane layout as well;
    // dropUnused() then still keeps the forum page waiting.
    layout.fullScreen = location.postId.has_value() && postFullScreen && fullScreenPostId == location.postId;
    layout.bothPanes = layout.postPaneShown && !layout.fullScreen;
    // Both panes remain routePage here, which rebuild() recognises as one page for the whole
    // section.
    if (!layout.twoPane) return layout;
    if (!location.forumId) {
        layout.left = Pane::forumList;
        // The list is compact only while a second pane stands beside it; alone, it is built in its
        // full form.
        layout.compactList = layout.postPaneShown;
        return layout;
    }
    if (!isDecimalForumId(*location.forumId)) {
        // No forum page of the shell's own: the routed page alone.
        layout.bothPanes = false;
        layout.fullScreen = false;
        return layout;
    }
    // Left and right both stay routePage, and with scope set both resolve to the same scope
    // widget.
    if (layout.fullScreen) {
        layout.scope = true;
        return layout;
    }
    layout.left = Pane::forumPage;
    if (layout.postPaneShown && !location.postId) {
        layout.right = Pane::selectPostPlaceholder;
    } else if (layout.postPaneShown) {
        layout.scope = true;
    }
    return layout;
}

void ForumSectionShell::setLocation(const QString& location)
{
    m_location = location;
    m_parsed = parseLocation(location);
    // Leaving a post for its forum counts as a change too, since the post id becomes empty.
    // Navigating to the same post again keeps full screen.
    if (m_parsed.postId != m_lastPostId) {
        // Another post always opens in the split view.
        m_lastPostId = m_parsed.postId;
        m_postFullScreen = false;
        m_fullScreenPostId.reset();
    }
    rebuild();
}

// Turns full screen off only for the post that has it: if "34" is full, a call for "35" moves full
// screen to "35". The id stays stored after switching off, so it means something only together
// with m_postFullScreen.
void ForumSectionShell::toggleFullScreen(const QString& postId)
{
    const bool fullNow = m_postFullScreen && m_fullScreenPostId == postId;
    m_postFullScreen = !fullNow;
    m_fullScreenPostId = postId;
    rebuild();
}

ForumDetailScreen* ForumSectionShell::forumPage() const
{
    return m_forumPage;
}

ForumScreen* ForumSectionShell::forumList() const
{
    return m_forumList;
}

QWidget* ForumSectionShell::leftWidget() const
{
    QLayoutItem* item = m_listHolder->layout()->itemAt(0);
    return item ? item->widget() : nullptr;
}

QWidget* ForumSectionShell::rightWidget() const
{
    QLayoutItem* item = m_contentHolder->layout()->itemAt(0);
    return item ? item->widget() : nullptr;
}

// Reads m_layout as well as its arguments, so rebuild() must store the new layout first. May
// create or replace one of the shell's pages, but placing the result is left to putInto().
QWidget* ForumSectionShell::widgetFor(Pane pane, const Location& location)
{
    switch (pane) {
    case Pane::routePage:
        return m_layout.scope ? static_cast<QWidget*>(m_scope) : m_child.data();
    case Pane::forumList:
        // A list of the other form is replaced, not switched over. It is hidden at once because
        // deleteLater() acts only when control returns to the event loop.
        if (m_forumList && m_forumList->isCompact() != m_layout.compactList) {
            m_forumList->hide();
            m_forumList->deleteLater();
            m_forumList = nullptr;
        }
        if (!m_forumList) m_forumList = new ForumScreen(m_sessions, m_layout.compactList);
        return m_forumList;
    // The forum id can be read without a check: decideLayout() chooses this pane only when the
    // location has one.
    case Pane::forumPage: {
        // One page per forum ("forum-<id>"): posts of the same forum keep it and its scroll.
        ForumDetailScreen::Arguments args{*location.forumId, m_layout.postPaneShown, location.postId};
        if (m_forumPage && m_forumPage->arguments().forumId != args.forumId) {
            m_forumPage->hide();
            m_forumPage->deleteLater();
            m_forumPage = nullptr;
        }
        if (m_forumPage) {
            const ForumDetailScreen::Arguments& old = m_forumPage->arguments();
            if (old.besidePane != args.besidePane || old.selectedPostId != args.selectedPostId)
                m_forumPage->updateArguments(args);
        } else {
            m_forumPage = new ForumDetailScreen(args);
            m_forumPage->setProperty("forumPageKey", QString(QStringLiteral("forum-") + args.forumId));
        }
        return m_forumPage;
    }
    case Pane::selectPostPlaceholder:
        if (!m_placeholder)
            m_placeholder = new RoutePlaceholderPage(AppLocalizations::forContext(this).forumSelectPost());
        return m_placeholder;
    }
    return nullptr;
}

// Leaves widget as the only page in holder; null empties it. Pages taken out are hidden, not
// deleted, and remain children of the holder until they are moved or dropped.
void ForumSectionShell::putInto(QWidget* holder, QWidget* widget)
{
    QLayout* column = holder->layout();
    // Runs backwards because takeAt() shifts the items behind the removed one.
    for (int i = column->count() - 1; i >= 0; --i) {
        QWidget* held = column->itemAt(i)->widget();
        if (held == widget) continue;
        delete column->takeAt(i);
        if (held) held->hide();
    }
    if (!widget) return;
    // A page already in place isn't given a parent again, as setParent() would hide it. After a
    // real move, the show() below makes it visible.
    if (column->indexOf(widget) < 0) {
        widget->setParent(holder);
        column->addWidget(widget);
    }
    widget->show();
}

void ForumSectionShell::dropUnused()
{
    // Tests the pane names in m_layout, not the holders, so it belongs after the new layout has
    // been put in place.
    const auto drop = [this](auto& pointer, Pane pane) {
        if (!pointer || m_layout.left == pane || m_layout.right == pane) return;
        pointer->hide();
        pointer->deleteLater();
        pointer = nullptr;
    };
    drop(m_forumList, Pane::forumList);
    // While a post of the forum fills the section, the forum page waits hidden
    // with its scroll position for the way back to the split view.
    const bool forumWaits =
        m_forumPage && m_layout.fullScreen && m_parsed.forumId && m_forumPage->arguments().forumId == *m_parsed.forumId;
    if (!forumWaits) drop(m_forumPage, Pane::forumPage);
    drop(m_placeholder, Pane::selectPostPlaceholder);
}

// Safe to repeat: with an unchanged layout the same widgets are found and stay where they are.
void ForumSectionShell::rebuild()
{
    // Moving pages can send resize or show events that call back here. Such nested calls are
    // ignored, not queued, and the flag is cleared only at the very end.
    if (m_rebuilding) return;
    m_rebuilding = true;
    m_layout = decideLayout(m_parsed, WideScreenHelper::forumTwoPane(this), WideScreenHelper::forumHideEmptyPane(),
                            m_postFullScreen, m_fullScreenPostId);

    // The scope takes or releases the routed page before any pane is filled, since widgetFor()
    // returns either the scope or the bare page. The toggle callback is set each time because it
    // carries a copy of the current post id.
    if (m_layout.scope) {
        m_scope->setChild(m_child);
        const QString postId = m_parsed.postId.value_or(QString());
        QPointer<ForumSectionShell> self(this);
        m_scope->setOnToggleFullScreen([self, postId] {
            if (self) self->toggleFullScreen(postId);
        });
        m_scope->setFullScreen(m_layout.fullScreen);
    } else if (m_scope->child()) {
        m_scope->setChild(nullptr);
    }

    QWidget* left = widgetFor(m_layout.left, m_parsed);
    QWidget* right = widgetFor(m_layout.right, m_parsed);
    if (left == right) {
        // One page for the whole section: where the frame shows a single pane.
        const bool listAlone = m_frame->isExpandedLayout() && !m_layout.bothPanes;
        // The other holder is emptied first, so the page is never listed in both layouts.
        putInto(listAlone ? m_contentHolder : m_listHolder, nullptr);
        putInto(listAlone ? m_listHolder : m_contentHolder, left);
    } else {
        // Both holders can be filled although one pane shows: for "/forum/12" with empty panes
        // hidden, the forum page is on the left and the routed page goes into the content holder,
        // while setSplit() below gets false.
        putInto(m_listHolder, left);
        putInto(m_contentHolder, right);
    }
    // putInto() only hid the scope and left it a child of a holder; here it returns to the shell
    // until a post needs it again.
    if (!m_layout.scope) {
        if (m_scope->parentWidget() != this) m_scope->setParent(this);
        m_scope->hide();
    }
    m_frame->setSplit(m_layout.bothPanes);
    dropUnused();
    // The post page's switch finds its scope (or its absence) again.
    ForumPostPaneButton::refreshAllIn(m_child);
    m_rebuilding = false;
}

// The width helps decide between one pane and two, so each resize runs the decision again.
void ForumSectionShell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    rebuild();
}

// The rebuild in the constructor may have run before the shell had its place in a window, so the
// layout is settled again on showing.
void ForumSectionShell::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    rebuild();
}
