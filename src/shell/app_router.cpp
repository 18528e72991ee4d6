/*
 * Decides which pages exist, in what order, and which one is on top. resolve() follows redirects
 * and ends with a route or an error text; applyGo() then makes the stacks match it, while
 * applyPush() adds one page. m_root holds full pages and at most one shell page, which shows the
 * stack in m_branches that m_currentBranch names. Changes to the stacks end in sync(), which hands
 * the widgets to the navigators, updates the back controls and reports the new top and location.
 * Each page carries a completer that answers the push() waiting on it when the page is popped or
 * discarded.
 */
#include "shell/app_router.h"

#include "base/app_localizations.h"
#include "shell/render_error_view.h"
#include "shell/route_navigator.h"
#include "shell/route_placeholder_page.h"
#include "shell/route_screen_registry.h"
#include "ui/app_route_observer.h"
#include "ui/focus_scope.h"
#include "ui/ov_motion.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <exception>

Q_LOGGING_CATEGORY(lcAppRouter, "AppRouter")

namespace {

// With id = 7 the pattern "/a/:id/b" becomes "/a/7/b". A parameter without a value leaves an empty
// segment.
QString fillPattern(const QString& pattern, const QMap<QString, QString>& params)
{
    QStringList parts = pattern.split(u'/');
    for (QString& part : parts) {
        if (part.startsWith(u':')) part = params.value(part.mid(1));
    }
    return parts.join(u'/');
}

} // namespace

AppRouter::AppRouter(const QString& initialLocation, QObject* parent) : QObject(parent)
{
    m_rootNav = new RouteNavigator();
    const auto& frame = RouteScreenRegistry::instance().frame();
    // A frame may wrap the root navigator in a widget of its own. Without a frame, or when it
    // returns null, the navigator itself is the view.
    m_view = frame ? frame(m_rootNav, this) : m_rootNav;
    if (!m_view) m_view = m_rootNav;
    // The keys and the mouse's back button lead back from any page of the window.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    // Comes last, because the sync() at its end already needs m_rootNav.
    go(initialLocation);
}

AppRouter::~AppRouter()
{
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    // Every waiting push completes (with null) before the pages go.
    for (Page& page : m_root)
        page.completer->complete(QVariant());
    for (auto& branch : m_branches) {
        for (Page& page : branch)
            page.completer->complete(QVariant());
    }
    // A view placed in a window belongs to its parent; only one that was never given a parent is
    // deleted here.
    if (m_view && !m_view->parent()) delete m_view;
}

AppRouter::Resolution AppRouter::resolve(const QString& location, const QVariant& extra) const
{
    QString target = location;
    QVariant carried = extra;
    int redirects = 0;
    for (;;) {
        RouteState state = RouteState::parse(target, carried);
        // Asked again for each redirect target, so a route's own redirect cannot lead past the
        // top-level rule.
        std::optional<QString> next = AppRoutes::topLevelRedirect(state.path);
        if (!next) {
            state.route = AppRoutes::match(state.path, &state.params);
            if (!state.route) {
                qCWarning(lcAppRouter).noquote() << "No route for " + state.location;
                return Resolution{state, AppLocalizations::forContext().routePageNotFound(state.location)};
            }
            if (state.route->redirect) next = state.route->redirect(state);
        }
        if (!next) return Resolution{state, std::nullopt};
        // Ends redirects that point at each other; exactly kMaxRedirects hops are still followed.
        // The error page is made for the location first asked for, not for the hop where the loop
        // stopped.
        if (++redirects > kMaxRedirects) {
            qCWarning(lcAppRouter).noquote() << "Too many redirects for " + location;
            RouteState failed = RouteState::parse(location, extra);
            return Resolution{failed, AppLocalizations::forContext().routeTooManyRedirects(location)};
        }
        target = *next;
        // The extra value belongs to the location that was asked for, so a redirect target starts
        // without one.
        carried = QVariant();
    }
}

QWidget* AppRouter::buildScreen(const RouteState& state, const RoutePageSpec& spec) const
{
    // Must stay first: an error page always has this text and may have no route, which the next
    // line dereferences.
    if (spec.centredText) return new RoutePlaceholderPage(*spec.centredText);
    const auto factory = RouteScreenRegistry::instance().screenFactory(state.route->pattern);
    if (!factory) return RoutePlaceholderPage::notAvailableYet(spec.screen);
    try {
        QWidget* widget = factory(state, spec.args);
        if (widget) return widget;
        qCCritical(lcAppRouter).noquote() << "The screen of " + state.route->pattern + " was not built";
    } catch (const std::exception& error) {
        qCCritical(lcAppRouter).noquote()
            << "Building the screen of " + state.route->pattern + " failed: " + QString::fromUtf8(error.what());
    } catch (...) {
        qCCritical(lcAppRouter).noquote() << "Building the screen of " + state.route->pattern + " failed";
    }
    // A factory that returns null and one that throws both end here, so a screen that cannot be
    // built costs only its own page and the stack still gets a widget.
    return new RenderErrorView();
}

AppRouter::Page AppRouter::makePage(const RouteState& state, const std::optional<QString>& errorText)
{
    const auto& registry = RouteScreenRegistry::instance();
    Page page;
    page.id = m_nextId++;
    page.state = state;
    if (errorText) {
        page.spec.centredText = errorText;
        // An error page has no route to take a key from; the location lets mergeStack() tell one
        // such page from another.
        page.spec.key = state.location;
    } else {
        page.spec = AppRoutes::pageFor(state, registry.expandedLayout(), registry.forumKeepsListPane());
    }
    return page;
}

AppRouter::Page AppRouter::makeShellPage()
{
    Page page;
    page.id = m_nextId++;
    page.isShell = true;
    // Built once and reused until discardShell() clears it, so the section navigators keep their
    // widgets while the shell stays on the stack.
    if (!m_shellWidget) {
        const auto& registry = RouteScreenRegistry::instance();
        auto* switcher = new QStackedWidget();
        m_branchSwitcher = switcher;
        for (int i = 0; i < AppRoutes::branchCount; ++i) {
            auto* nav = new RouteNavigator();
            m_branchNavs[static_cast<size_t>(i)] = nav;
            QWidget* content = nav;
            const auto nested = i == AppRoutes::chatBranch    ? registry.shellFactory(RouteScreenRegistry::Shell::chat)
                                : i == AppRoutes::forumBranch ? registry.shellFactory(RouteScreenRegistry::Shell::forum)
                                                              : RouteScreenRegistry::ShellFactory();
            if (nested) {
                if (QWidget* wrapped = nested(nav, this)) content = wrapped;
            }
            // Added in branch order, so the switcher's index equals the branch number that sync()
            // passes to it. A nested shell only wraps the navigator; the pages still go to the
            // navigator in m_branchNavs.
            switcher->addWidget(content);
        }
        const auto main = registry.shellFactory(RouteScreenRegistry::Shell::main);
        QWidget* shell = main ? main(switcher, this) : nullptr;
        m_shellWidget = shell ? shell : switcher;
    }
    page.widget = m_shellWidget;
    return page;
}

QList<AppRouter::Page> AppRouter::branchChain(const RouteState& state)
{
    QList<RouteState> states{state};
    // Climbs from the route to its ancestors, so a deep location opens with its parents beneath
    // it. If "/a/:id/b" has the parent "/a/:id", opening "/a/7/b" gives the stack "/a/7",
    // "/a/7/b". The climb ends at a route without a parent or with an unknown one.
    for (const RouteDef* route = state.route; route && !route->parent.isEmpty();) {
        const RouteDef* parent = AppRoutes::byPattern(route->parent);
        if (!parent) break;
        RouteState parentState = RouteState::parse(fillPattern(parent->pattern, state.params));
        parentState.route = parent;
        // Called only to fill the parent's parameters; its route is already known.
        AppRoutes::match(parentState.path, &parentState.params);
        states.prepend(parentState);
        route = parent;
    }
    QList<Page> chain;
    for (const RouteState& s : states)
        chain << makePage(s);
    return chain;
}

void AppRouter::discard(Page& page)
{
    // A push() still waiting on this page gets a null result; without this its coroutine would
    // stay suspended.
    page.completer->complete(QVariant());
    // The shell's widget is shared through m_shellWidget and deleted only by discardShell(), so
    // dropping its stack entry must not delete it here.
    if (page.isShell) return;
    if (page.widget) page.widget->deleteLater();
    page.widget = nullptr;
}

void AppRouter::discardShell()
{
    for (auto& branch : m_branches) {
        for (Page& page : branch)
            discard(page);
        branch.clear();
    }
    // The navigators sit inside the shell's widget and go with it. sync() skips null entries, and
    // makeShellPage() creates new navigators.
    for (auto& nav : m_branchNavs)
        nav = nullptr;
    m_branchSwitcher = nullptr;
    if (m_shellWidget) m_shellWidget->deleteLater();
    m_shellWidget = nullptr;
}

int AppRouter::shellIndex() const
{
    for (qsizetype i = 0; i < m_root.size(); ++i) {
        if (m_root[i].isShell) return static_cast<int>(i);
    }
    return -1;
}

namespace {
// Keeps the pages of `old` that the new stack names again (same route and key)
// and discards the rest; `fresh` pages get their widgets built by `build`.
template <typename PageT, typename Build, typename Discard>
QList<PageT> mergeStack(QList<PageT>& old, QList<PageT> fresh, Build build, Discard discard)
{
    QList<bool> kept(old.size(), false);
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        PageT& page = fresh[i];
        if (page.isShell) continue;
        // Compared position by position: going from "/a", "/a/7" to "/a", "/a/9" keeps the widget
        // of "/a" and builds only the second page, provided their keys differ. The same page at
        // another depth is built anew.
        if (i < old.size() && !old[i].isShell && old[i].widget && old[i].state.route == page.state.route &&
            old[i].spec.key == page.spec.key && old[i].spec.centredText == page.spec.centredText) {
            // The completer moves along, so a push() waiting on a kept page goes on waiting. State
            // and spec are the fresh ones, and returnBranch and focusBefore are not carried over.
            page.id = old[i].id;
            page.completer = old[i].completer;
            page.widget = old[i].widget;
            page.transition = old[i].transition;
            kept[i] = true;
        } else {
            build(page);
        }
    }
    for (qsizetype i = 0; i < old.size(); ++i) {
        if (!kept[i] && !old[i].isShell) discard(old[i]);
    }
    return fresh;
}
} // namespace

void AppRouter::applyGo(const Resolution& resolution)
{
    const bool animations = OVMotion::programAnimationsEnabled();
    const bool expanded = RouteScreenRegistry::instance().expandedLayout();
    auto build = [&](Page& page) {
        page.widget = buildScreen(page.state, page.spec);
        // An error page has no route to derive a transition from, so it appears with the default
        // one.
        page.transition = page.spec.centredText && !page.state.route
                              ? PageTransition{}
                              : AppRoutes::pageTransition(page.state, expanded, animations);
    };
    auto drop = [this](Page& page) { discard(page); };

    const RouteDef* route = resolution.state.route;
    if (resolution.errorText || !route || route->branch < 0) {
        QList<Page> fresh{makePage(resolution.state, resolution.errorText)};
        if (resolution.errorText) fresh.first().state.route = nullptr;
        // Read before the assignment, because the merged list has no shell and shellIndex() would
        // then find none. mergeStack() leaves the shell alone, so it has to be discarded
        // separately.
        const bool hadShell = shellIndex() >= 0;
        m_root = mergeStack(m_root, fresh, build, drop);
        if (hadShell) discardShell();
    } else {
        const int branch = route->branch;
        if (shellIndex() < 0) {
            Page shell = makeShellPage();
            for (Page& page : m_root)
                discard(page);
            m_root = {shell};
        } else {
            // Pages above the main screen close.
            while (!m_root.isEmpty() && !m_root.last().isShell) {
                discard(m_root.last());
                m_root.removeLast();
            }
            // A push can have put the shell above full pages. They close as well, which leaves the
            // shell as the only entry in m_root.
            while (!m_root.isEmpty() && !m_root.first().isShell) {
                discard(m_root.first());
                m_root.removeFirst();
            }
        }
        auto& stack = m_branches[static_cast<size_t>(branch)];
        // Only this section's stack is rebuilt; the others keep their pages for selectBranch() to
        // bring back.
        stack = mergeStack(stack, branchChain(resolution.state), build, drop);
        m_currentBranch = branch;
    }
    sync();
}

std::shared_ptr<RoutePageCompleter> AppRouter::applyPush(const Resolution& resolution)
{
    const bool animations = OVMotion::programAnimationsEnabled();
    const bool expanded = RouteScreenRegistry::instance().expandedLayout();
    Page page = makePage(resolution.state, resolution.errorText);
    if (resolution.errorText) page.state.route = nullptr;
    // Taken before the screen is built, since building it may move the focus. pop() uses it to put
    // the focus back.
    page.focusBefore = QApplication::focusWidget();
    page.widget = buildScreen(page.state, page.spec);
    if (page.state.route) page.transition = AppRoutes::pageTransition(page.state, expanded, animations);

    const RouteDef* route = page.state.route;
    if (!route || route->branch < 0) {
        m_root << page;
    } else {
        // A page of another section returns to the section it was opened from.
        if (shellIndex() >= 0 && route->branch != m_currentBranch) page.returnBranch = m_currentBranch;
        if (shellIndex() < 0) {
            m_root << makeShellPage();
        } else {
            // The new page is shown inside the shell, so full pages lying over the shell would
            // hide it and are closed first.
            while (!m_root.last().isShell) {
                discard(m_root.last());
                m_root.removeLast();
            }
        }
        m_branches[static_cast<size_t>(route->branch)] << page;
        m_currentBranch = route->branch;
    }
    sync();
    // The new page owns the focus, unless one of its fields took it already.
    QTimer::singleShot(0, page.widget, [self = QPointer<AppRouter>(this), widget = page.widget] {
        if (self && widget) self->focusPage(widget, nullptr);
    });
    return page.completer;
}

void AppRouter::go(const QString& location, const QVariant& extra)
{
    applyGo(resolve(location, extra));
}

QCoro::Task<QVariant> AppRouter::push(QString location, QVariant extra)
{
    // The completer stays alive with this frame until its one answer arrives.
    const std::shared_ptr<RoutePageCompleter> completer = applyPush(resolve(location, extra));
    // The stacks have already changed when the caller is suspended here. The wait ends when pop(),
    // discard() or the destructor completes the page, the last two with a null value.
    const QVariant result = co_await qCoro(completer.get(), &RoutePageCompleter::completed);
    co_return result;
}

bool AppRouter::canPop() const
{
    // A full page can be popped when anything lies beneath it, be it the shell or another full
    // page.
    if (m_root.size() > 1 && !m_root.last().isShell) return true;
    if (!m_root.isEmpty() && m_root.last().isShell) {
        const auto& stack = m_branches[static_cast<size_t>(m_currentBranch)];
        // A section's only page can still be popped when it was opened from another section. A
        // section's first page without such an origin cannot.
        return stack.size() > 1 || (!stack.isEmpty() && stack.last().returnBranch >= 0);
    }
    return false;
}

bool AppRouter::pop(const QVariant& result)
{
    if (!canPop()) return false;
    Page page;
    if (m_root.last().isShell) {
        page = m_branches[static_cast<size_t>(m_currentBranch)].takeLast();
        // Only the section changes; the stack the page was opened from was kept and shows its
        // former top again.
        if (page.returnBranch >= 0) m_currentBranch = page.returnBranch;
    } else {
        page = m_root.takeLast();
    }
    page.completer->complete(result);
    if (page.widget) page.widget->deleteLater();
    // The section now shown can have no page left. It is then opened at its initial location, so
    // that the shell is not left blank.
    if (isShellShown() && m_branches[static_cast<size_t>(m_currentBranch)].isEmpty()) {
        go(AppRoutes::branchInitialLocation(m_currentBranch));
        return true;
    }
    sync();
    // The page beneath gets the focus back where it was when the popped one came.
    QTimer::singleShot(0, this, [self = QPointer<AppRouter>(this), before = page.focusBefore] {
        if (self) self->focusPage(self->currentPage(), before);
    });
    return true;
}

void AppRouter::focusPage(QWidget* page, QWidget* preferred)
{
    // A hidden page takes no focus; this also covers a page that was replaced before the delayed
    // call ran.
    if (!page || !page->isVisible() || !m_rootNav) return;
    const QWidget* focused = QApplication::focusWidget();
    // Focus already on the page or in one of its fields stays where it is.
    if (focused && (focused == page || page->isAncestorOf(focused))) return;
    // Focus in a dialog, a sheet or the lock screen over the pages stays there.
    if (focused && focused->isVisible() && focused->window() == page->window() && focused != m_rootNav->window() &&
        !m_rootNav->isAncestorOf(focused))
        return;
    // The earlier widget counts only while it still belongs to this page and accepts the focus;
    // otherwise the page itself takes it.
    if (preferred && page->isAncestorOf(preferred) && FocusScope::giveFocus(preferred)) return;
    page->setFocus(Qt::OtherFocusReason);
}

namespace {
// The pages a program starts on: there is nothing before them to go back to.
bool isStartPage(const RouteState& state)
{
    // The route must have matched, so an error page with one of these paths does not count as a
    // start page.
    return state.route && (state.path == u"/login" || state.path == u"/welcome");
}
} // namespace

bool AppRouter::canGoBack() const
{
    if (canPop()) return true;
    const Page* top = topPage();
    // A full page alone on the stack can still lead back, because back() then goes home. The first
    // page of a section cannot, and neither can a start page.
    return top && !isShellShown() && !isStartPage(top->state);
}

bool AppRouter::back()
{
    // A page may step back inside itself first (and pops itself when it is done).
    if (QWidget* top = currentPage(); top && top->property(RouteScreenRegistry::kTakesBackRequests).toBool()) {
        // Stays false when the page declines or has no such method, and the ordinary steps below
        // follow.
        bool taken = false;
        QMetaObject::invokeMethod(top, "takeBackRequest", Qt::DirectConnection, Q_RETURN_ARG(bool, taken));
        if (taken) return true;
    }
    if (canPop()) return pop();
    if (!canGoBack()) return false;
    // A full page that replaced everything: home (the sign-in page when signed out).
    go(QStringLiteral("/"));
    return true;
}

bool AppRouter::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the application, the filter sees the events of every object, so the type is
    // checked before anything else. Returning true consumes the event; back() returns true only
    // when it did something.
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !m_rootNav || !m_rootNav->isVisible()) return false; // hidden behind the lock, or gone
    QWidget* window = m_rootNav->window();
    // An open popup, such as a menu or a suggestion list, keeps its keys and clicks.
    if (widget->window() != window || QApplication::activePopupWidget()) return false;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) return false;

    // Only what happens on the routed pages: not on the title bar, nor in a
    // dialog or sheet laid over them.
    const auto onPages = [this, window](const QWidget* origin) {
        // No origin at all counts as the pages, so the keys still work when no widget has the
        // focus.
        return !origin || origin == window || origin == m_rootNav || m_rootNav->isAncestorOf(origin);
    };
    if (type == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent*>(event)->button() != Qt::BackButton || !onPages(widget)) return false;
        return back();
    }
    // Keys are judged by where the focus is, not by the watched widget, because the same key press
    // is offered to the parents in turn when a child ignores it.
    if (!onPages(QApplication::focusWidget())) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Some Left keys carry the keypad modifier; without masking it they would fail the exact
    // comparison with Alt.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    // The application's filter runs before the widget's own handling, so Alt+Left leads back even
    // from a text field.
    if (key->key() == Qt::Key_Left && modifiers == Qt::AltModifier) return back();
    // Esc and Backspace count once they reach the window: no widget on the way
    // (a text field, an open suggestion list) took them.
    if ((key->key() == Qt::Key_Escape || key->key() == Qt::Key_Backspace) && modifiers == Qt::NoModifier &&
        widget->isWindow())
        return back();
    return false;
}

void AppRouter::selectBranch(int branch)
{
    if (branch < 0 || branch >= AppRoutes::branchCount) return;
    const auto& stack = m_branches[static_cast<size_t>(branch)];
    // Three cases open the section at its initial location: the shell is not on top, the section
    // is already the current one, or it has no pages yet. Otherwise its kept stack is shown again.
    if (!isShellShown() || branch == m_currentBranch || stack.isEmpty()) {
        const QString initial = AppRoutes::branchInitialLocation(branch);
        // The section chosen again drops its pages: one with unsaved work asks first.
        if (isShellShown() && branch == m_currentBranch) {
            // Asked from the top page down, so the page the user sees answers first.
            for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
                QWidget* page = it->widget;
                if (!page || !page->property(RouteScreenRegistry::kGuardsLeaving).toBool()) continue;
                bool taken = false;
                QMetaObject::invokeMethod(page, "takeLeaveRequest", Qt::DirectConnection, Q_RETURN_ARG(bool, taken),
                                          Q_ARG(QString, initial));
                // The page has taken over, and nothing has changed yet. It was given the target
                // location, so it can go there itself later.
                if (taken) return;
            }
        }
        go(initial);
        return;
    }
    // The kept stack comes back, unless its page may no longer be shown.
    const RouteState& top = stack.last().state;
    // Redirect rules can answer differently than when the page was opened. A changed location or
    // an error replaces the stack through applyGo() instead of showing the old page.
    const Resolution resolution = resolve(top.location, top.extra);
    if (resolution.errorText || resolution.state.location != top.location) {
        applyGo(resolution);
        return;
    }
    m_currentBranch = branch;
    sync();
}

void AppRouter::refreshLayout()
{
    const auto& registry = RouteScreenRegistry::instance();
    const bool expanded = registry.expandedLayout();
    const bool forumKeepsList = registry.forumKeepsListPane();
    bool changed = false;
    const auto rebuild = [&](Page& page) {
        if (page.isShell || !page.state.route || !page.widget) return;
        const RoutePageSpec spec = AppRoutes::pageFor(page.state, expanded, forumKeepsList);
        // Unchanged text and arguments mean the screen suits both layouts, so its widget and
        // whatever the user entered in it are kept.
        if (spec.centredText == page.spec.centredText && spec.args == page.spec.args) return;
        // A page made for the other layout (the expanded layout's "select a chat"
        // beside the list) is made again for this one, in its place on the stack.
        QWidget* old = page.widget;
        page.spec = spec;
        page.widget = buildScreen(page.state, spec);
        // Swapped without a transition, as the user has not navigated. The page keeps its id and
        // completer, so a push() waiting on it is not disturbed.
        page.transition = {};
        old->deleteLater();
        changed = true;
    };
    for (Page& page : m_root)
        rebuild(page);
    for (auto& branch : m_branches)
        for (Page& page : branch)
            rebuild(page);
    if (changed) sync();
}

void AppRouter::refresh()
{
    const RouteState state = currentState();
    const Resolution resolution = resolve(state.location, state.extra);
    // Runs the redirect rules again for the page on top and changes nothing while they lead to the
    // same location. A different answer or an error is applied like go(), which also drops pages
    // above and beneath it.
    if (!resolution.errorText && resolution.state.location == state.location) return;
    applyGo(resolution);
}

const AppRouter::Page* AppRouter::topPage() const
{
    // The result points into a stack and is valid only until that stack changes; currentState()
    // returns a copy for use across a change. With the shell on top, the page meant is the top of
    // the current section.
    if (m_root.isEmpty()) return nullptr;
    if (!m_root.last().isShell) return &m_root.last();
    const auto& stack = m_branches[static_cast<size_t>(m_currentBranch)];
    return stack.isEmpty() ? nullptr : &stack.last();
}

RouteState AppRouter::currentState() const
{
    const Page* page = topPage();
    return page ? page->state : RouteState();
}

QString AppRouter::currentLocation() const
{
    return currentState().location;
}

QString AppRouter::currentPath() const
{
    return currentState().path;
}

QWidget* AppRouter::currentPage() const
{
    const Page* page = topPage();
    return page ? page->widget.data() : nullptr;
}

bool AppRouter::isShellShown() const
{
    return !m_root.isEmpty() && m_root.last().isShell;
}

QStringList AppRouter::rootStack() const
{
    QStringList list;
    for (const Page& page : m_root)
        list << (page.isShell ? QStringLiteral("<main>") : page.state.location);
    return list;
}

QStringList AppRouter::branchStack(int branch) const
{
    QStringList list;
    if (branch < 0 || branch >= AppRoutes::branchCount) return list;
    for (const Page& page : m_branches[static_cast<size_t>(branch)])
        list << page.state.location;
    return list;
}

void AppRouter::sync()
{
    QList<QWidget*> rootPages;
    for (const Page& page : m_root) {
        if (page.widget) rootPages << page.widget.data();
    }
    const PageTransition rootTransition = m_root.isEmpty() ? PageTransition{} : m_root.last().transition;
    // The navigator gets the whole stack from the bottom up, with the transition of its top page.
    m_rootNav->setPages(rootPages, rootTransition);
    if (m_shellWidget) {
        for (int i = 0; i < AppRoutes::branchCount; ++i) {
            RouteNavigator* nav = m_branchNavs[static_cast<size_t>(i)];
            if (!nav) continue;
            const auto& stack = m_branches[static_cast<size_t>(i)];
            QList<QWidget*> pages;
            for (const Page& page : stack) {
                if (page.widget) pages << page.widget.data();
            }
            nav->setPages(pages, stack.isEmpty() ? PageTransition{} : stack.last().transition);
        }
        // Set after the navigators have their pages, so the section switched to already holds its
        // new stack.
        if (m_branchSwitcher) m_branchSwitcher->setCurrentIndex(m_currentBranch);
    }
    offerBackControls();
    reportCoverage(currentPage());
    // Comes last: a listener of locationChanged() may navigate again and must find stacks, widgets
    // and back controls in agreement.
    announceLocation();
}

bool AppRouter::isOnAStack(const QWidget* widget) const
{
    if (!widget) return false;
    for (const Page& page : m_root) {
        if (page.widget == widget) return true;
    }
    for (const auto& branch : m_branches) {
        for (const Page& page : branch) {
            // Only pointers are compared, and pages in sections that are not shown count too.
            if (page.widget == widget) return true;
        }
    }
    return false;
}

void AppRouter::offerBackControls()
{
    QPointer<AppRouter> self(this);
    const auto backAction = [self] {
        if (self) self->back();
    };
    auto offer = [&](const Page& page, bool canLeave) {
        QWidget* widget = page.widget.data();
        if (!widget || page.isShell) return;
        widget->setProperty(AppRouteObserver::kRoutePage, true);
        if (auto* placeholder = qobject_cast<RoutePlaceholderPage*>(widget)) {
            // An empty function takes the action away again; the same page can gain or lose its
            // way back from one sync() to the next.
            placeholder->setBackAction(canLeave ? std::function<void()>(backAction) : std::function<void()>());
            return;
        }
        if (widget->property(RouteScreenRegistry::kOwnBackControl).toBool()) return;
        // A screen without a way back of its own gets one: a row above its
        // content when it is laid out in a column, else over its top left corner.
        auto* button = widget->findChild<QToolButton*>(QStringLiteral("routeBackButton"), Qt::FindDirectChildrenOnly);
        // Hidden and not deleted, so that a later sync() can show the same button again.
        if (!canLeave) {
            if (button) button->hide();
            return;
        }
        if (!button) {
            button = RoutePlaceholderPage::makeBackButton(widget);
            connect(button, &QToolButton::clicked, this, [backAction] { backAction(); });
            auto* column = qobject_cast<QBoxLayout*>(widget->layout());
            // Only a top-to-bottom layout has room for a row above the content. Any other page
            // gets the button as an overlay, which raise() keeps above its siblings.
            if (column && column->direction() == QBoxLayout::TopToBottom)
                column->insertWidget(0, button, 0, Qt::AlignLeft);
            else
                button->move(8, 8);
        }
        button->show();
        button->raise();
    };
    for (qsizetype i = 0; i < m_root.size(); ++i) {
        const Page& page = m_root[i];
        // Follows canGoBack(): a full page at the bottom still leads home, unless it is a start
        // page.
        if (!page.isShell) offer(page, i > 0 || !isStartPage(page.state));
    }
    for (const auto& branch : m_branches) {
        // Follows canPop(): the first page of a section gets a back control only when it was
        // opened from another section.
        for (qsizetype i = 0; i < branch.size(); ++i)
            offer(branch[i], i > 0 || branch[i].returnBranch >= 0);
    }
}

void AppRouter::reportCoverage(QWidget* shownTop)
{
    if (shownTop == m_shownTop) return;
    QWidget* previous = m_shownTop;
    m_shownTop = shownTop;
    // Pages deleted while covered leave null pointers behind; they are dropped here so that the
    // list does not grow.
    m_covered.removeIf([](const QPointer<QWidget>& page) { return page.isNull(); });
    AppRouteObserver& observer = AppRouteObserver::instance();
    // The page that was on top stays alive beneath (or in another section): covered.
    if (previous && isOnAStack(previous)) {
        // Switching sections can send both reports: if page Y was covered earlier and replaces
        // page X, X is reported as covered by Y and then Y as uncovered. A popped page is on no
        // stack any more, so only the second report is sent.
        if (!m_covered.contains(previous)) m_covered << previous;
        observer.didPush(shownTop, previous);
    }
    // A page that was covered is on top again.
    if (shownTop && m_covered.removeAll(shownTop) > 0) observer.didPop(previous, shownTop);
}

void AppRouter::announceLocation()
{
    const QString location = currentLocation();
    // Many calls of sync() keep the location, for example a layout change. The first call always
    // reports, since m_lastLocation is still empty.
    if (m_lastLocation && *m_lastLocation == location) return;
    qCDebug(lcAppRouter).noquote() << "Route: " + m_lastLocation.value_or(QStringLiteral("null")) + " -> " + location;
    // Stored before the signal, so a listener that navigates from within it is compared with the
    // current value.
    m_lastLocation = location;
    Q_EMIT locationChanged(location);
}
