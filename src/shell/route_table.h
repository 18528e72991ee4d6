#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

struct RouteDef;

// Where the program is: a path with an optional query, its path parameters, the
// route extra handed along with the navigation and the route it matched.
struct RouteState {
    QString location; // path and, when present, "?" and the query
    QString path;
    QString query;
    QMap<QString, QString> params;
    QVariant extra;
    const RouteDef* route = nullptr;

    static RouteState parse(const QString& location, const QVariant& extra = {});
};

// How a page comes in.
enum class RouteTransitionKind { standard, none, section, room };

// One entry of the route table.
struct RouteDef {
    QString pattern; // full path with ":name" segments
    QString screen;  // the screen it shows, for placeholders and logs
    int branch = -1; // -1: a top-level page; 0..4: a branch of the main screen
    QString parent;  // the route below it on its branch's stack ("/chat" for a conversation)
    RouteTransitionKind transition = RouteTransitionKind::standard;
    // The route's own guard: a location to go to instead, or nullopt.
    std::function<std::optional<QString>(const RouteState&)> redirect;
};

// What a matched route shows: the screen with the arguments the route hands
// to it, or one of the route table's own centred-text pages.
struct RoutePageSpec {
    QString screen;
    QVariantMap args;
    QString key; // pages with the same route and key are reused on the stack
    std::optional<QString> centredText;
};

// The direction and timing of a page's entrance.
struct PageTransition {
    RouteTransitionKind kind = RouteTransitionKind::standard;
    bool forward = true;
    int enterMs = 0;
    int exitMs = 0;
};

// The program's one route table: every screen's path, the sign-in, feature and
// role guards, and the rules the router follows between them.
class AppRoutes
{
public:
    enum Branch { chatBranch = 0, announcementBranch, forumBranch, accountBranch, adminBranch, branchCount };

    static const QList<RouteDef>& routes();
    // The first route (in table order) whose pattern fits the path; fills params.
    static const RouteDef* match(const QString& path, QMap<QString, QString>* params = nullptr);
    static const RouteDef* byPattern(const QString& pattern);

    static const QStringList& publicPaths();
    static bool isPublicPath(const QString& path);

    // "/login" when neither signed in nor restorable and the path is not public.
    static std::optional<QString> authRedirect(bool signedIn, bool restorable, const QString& path);
    static bool isSubPageNavigation(const QString& path);
    static QString callPath(qint64 uid);
    static bool isValidRegisterStep2Extra(const QVariant& extra);
    static bool isValidRegisterStep3Extra(const QVariant& extra);

    // The initial location for the values fixed at start-up.
    static QString initialLocation(bool isLoggedIn, bool isFirstLaunch);
    // A branch's first location.
    static QString branchInitialLocation(int branch);

    // The redirect run before every navigation: feature switches, then sign-in.
    static std::optional<QString> topLevelRedirect(const QString& path);

    // The page for a matched location. expandedLayout and forumKeepsListPane
    // are the layout decisions of the moment.
    static RoutePageSpec pageFor(const RouteState& state, bool expandedLayout, bool forumKeepsListPane);

    // The section order used for the direction of section transitions.
    static const QStringList& sectionOrder();
    static int sectionPosition(const QString& path);
    // The transition of a section page; updates *lastSectionIndex.
    static PageTransition sectionTransition(const QString& path, std::optional<int>* lastSectionIndex,
                                            bool animationsEnabled);
    // The same, with the process-wide last section index.
    static PageTransition sectionTransition(const QString& path, bool animationsEnabled);
    static PageTransition roomTransition(bool expandedLayout, bool animationsEnabled);
    static PageTransition pageTransition(const RouteState& state, bool expandedLayout, bool animationsEnabled);
};
