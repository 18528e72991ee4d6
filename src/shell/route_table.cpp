/*
 * Holds the route table and the rules around it: which page a location names, who may open it,
 * what arguments it gets and how it moves in. RouteState::parse splits a location, and match finds
 * the first entry that fits its path and fills the parameters. topLevelRedirect and an entry's own
 * redirect can name another location instead. pageFor and pageTransition describe the page from
 * the matched state. The table is built once; the last section position is the one value here that
 * changes between navigations.
 */
#include "shell/route_table.h"

#include "base/app_localizations.h"
#include "models/chat_message.h"
#include "session/auth_state.h"
#include "shell/feature_flags.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

using Redirect = std::function<std::optional<QString>(const RouteState&)>;

bool isAdministrator()
{
    // The profile is tested before it is read, so a signed-in session without a profile does not
    // count as an administrator.
    const auto& profile = AuthState::instance().profile();
    return AuthState::instance().isSignedIn() && profile && profile->hasAdminAccess();
}

// Used by the redirect of the server settings page; a missing profile answers false here too.
bool isRoot()
{
    const auto& profile = AuthState::instance().profile();
    return AuthState::instance().isSignedIn() && profile && profile->isRoot();
}

// The rights are read when the redirect runs, not when the table is built, so a later sign-in or
// change of rights counts. An empty result lets the page open.
Redirect adminOnly()
{
    return [](const RouteState&) -> std::optional<QString> {
        if (isAdministrator()) return std::nullopt;
        return QStringLiteral("/account");
    };
}

// Branch -1 and an empty parent mark a page that belongs to none of the main screen's branches.
RouteDef top(const char* pattern, const char* screen, Redirect redirect = {})
{
    return RouteDef{QString::fromLatin1(pattern),  QString::fromLatin1(screen), -1, QString(),
                    RouteTransitionKind::standard, std::move(redirect)};
}

// parent holds the pattern of another entry, such as "/forum/:forumId" for a post. It must be
// spelled exactly like that entry to be found with byPattern; empty means none.
RouteDef inBranch(int branch, const char* pattern, const char* screen, RouteTransitionKind transition,
                  const char* parent = "", Redirect redirect = {})
{
    return RouteDef{
        QString::fromLatin1(pattern), QString::fromLatin1(screen), branch, QString::fromLatin1(parent), transition,
        std::move(redirect)};
}

QList<RouteDef> buildRoutes()
{
    using T = RouteTransitionKind;
    // Order matters where a fixed path and a parameter have the same number of segments:
    // "/group/search" must stand before "/group/:gid" and "/forum/search" before
    // "/forum/:forumId", or "search" would be taken for an id.
    QList<RouteDef> r;
    // Full pages above the main screen, in matching order.
    r << top("/welcome", "WelcomeScreen") << top("/login", "LoginScreen")
      << top("/permissions/onboarding", "PermissionOnboardingScreen")
      << top("/permissions/battery", "BatteryOptimizationScreen") << top("/updates/setup", "UpdateSetupScreen")
      << top("/settings", "SettingsScreen") << top("/tickets", "TicketsScreen") << top("/register", "RegisterScreen")
      << top("/register/step2", "RegisterStep2Screen",
             [](const RouteState& s) -> std::optional<QString> {
                 // Step 2 works on the name and password entered in step 1; a location opened
                 // without them leads back to the start.
                 if (AppRoutes::isValidRegisterStep2Extra(s.extra)) return std::nullopt;
                 return QStringLiteral("/register");
             })
      << top("/register/step3", "RegisterStep3Screen",
             [](const RouteState& s) -> std::optional<QString> {
                 // Step 3 needs the name and the uid handed over as extra, and otherwise leads
                 // back to the start as well.
                 if (AppRoutes::isValidRegisterStep3Extra(s.extra)) return std::nullopt;
                 return QStringLiteral("/register");
             })
      << top("/register/success", "RegisterSuccessScreen") << top("/forgot-password", "ForgotPasswordScreen")
      << top("/change-password", "ChangePasswordScreen")
      << top("/user/:userId", "UserProfileScreen",
             [](const RouteState& s) -> std::optional<QString> {
                 // Only a positive decimal user id names a profile.
                 static const QRegularExpression id(QStringLiteral("^[1-9][0-9]{0,17}$"));
                 // At most 18 digits, so an accepted id fits a qint64. "0", "007" and "-5" lead to
                 // the account page.
                 if (id.match(s.params.value(QStringLiteral("userId"))).hasMatch()) return std::nullopt;
                 return QStringLiteral("/account");
             })
      << top("/about", "AboutScreen") << top("/browser", "BrowserScreen")
      << top("/browser/history", "BrowserListScreen") << top("/browser/bookmarks", "BrowserListScreen")
      << top("/licenses", "LicensesScreen") << top("/call/:peerUid", "CallScreen")
      << top("/profile/edit", "ProfileEditScreen") << top("/friends/requests", "FriendRequestsScreen")
      << top("/session-devices", "SessionDevicesScreen") << top("/group/search", "GroupSearchScreen")
      << top("/search", "UniversalSearchScreen") << top("/forward", "ForwardScreen")
      << top("/group/:gid", "GroupProfileScreen") << top("/group/:gid/essence", "GroupEssenceScreen");

    // The main screen's five branches.
    r << inBranch(AppRoutes::chatBranch, "/", "", T::none, "",
                  [](const RouteState&) -> std::optional<QString> { return QStringLiteral("/chat"); })
      << inBranch(AppRoutes::chatBranch, "/chat", "ChatListScreen", T::none)
      << inBranch(AppRoutes::chatBranch, "/chat/:roomId", "ChatDetailScreen", T::room, "/chat")
      << inBranch(AppRoutes::announcementBranch, "/announcement", "AnnouncementScreen", T::section)
      << inBranch(AppRoutes::forumBranch, "/forum", "ForumScreen", T::none)
      << inBranch(AppRoutes::forumBranch, "/forum/search", "ForumSearchScreen", T::standard, "/forum")
      << inBranch(AppRoutes::forumBranch, "/forum/:forumId", "ForumDetailScreen", T::standard, "/forum")
      << inBranch(AppRoutes::forumBranch, "/forum/:forumId/post/:postId", "ForumPostDetailScreen", T::standard,
                  "/forum/:forumId")
      << inBranch(AppRoutes::accountBranch, "/account", "AccountScreen", T::section)
      << inBranch(AppRoutes::accountBranch, "/notifications", "NotificationsScreen", T::standard)
      << inBranch(AppRoutes::accountBranch, "/stickers", "StickerMarketplaceScreen", T::standard)
      << inBranch(AppRoutes::accountBranch, "/stickers/mine", "MyStickerPacksScreen", T::standard)
      << inBranch(AppRoutes::adminBranch, "/admin", "AdminScreen", T::section, "", adminOnly())
      << inBranch(AppRoutes::adminBranch, "/admin/tickets", "TicketsScreen", T::section, "", adminOnly())
      << inBranch(AppRoutes::adminBranch, "/admin/pending-forums", "PendingForumsScreen", T::section, "", adminOnly())
      << inBranch(AppRoutes::adminBranch, "/admin/default-assets", "DefaultAssetsScreen", T::section, "", adminOnly())
      << inBranch(AppRoutes::adminBranch, "/admin/server-settings", "ServerSettingsScreen", T::section, "",
                  [](const RouteState&) -> std::optional<QString> {
                      // A user who is not root is sent to "/admin", whose own redirect sends those
                      // without admin access on to "/account".
                      if (isRoot()) return std::nullopt;
                      return QStringLiteral("/admin");
                  })
      << inBranch(AppRoutes::adminBranch, "/admin/account-management", "AccountManagementScreen", T::section, "",
                  adminOnly());
    return r;
}

QStringList segmentsOf(const QString& path)
{
    // Empty parts are dropped, so "/" gives an empty list and "/chat/" the same single segment as
    // "/chat".
    return path.split(u'/', Qt::SkipEmptyParts);
}

// Compares segment by segment and decodes a parameter only after the split. An encoded slash
// therefore stays inside its segment: "/chat/a%2Fb" fits "/chat/:roomId" with the roomId "a/b".
bool matchPattern(const QString& pattern, const QString& path, QMap<QString, QString>* params)
{
    const QStringList want = segmentsOf(pattern);
    const QStringList have = segmentsOf(path);
    // A pattern never fits a longer or shorter path: "/chat" does not match "/chat/:roomId".
    if (want.size() != have.size()) return false;
    QMap<QString, QString> found;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i].startsWith(u':')) {
            found.insert(want[i].mid(1), QUrl::fromPercentEncoding(have[i].toUtf8()));
        } else if (want[i] != have[i]) {
            // Fixed segments are compared as written, with case: "/Chat" is not "/chat".
            return false;
        }
    }
    // Written only on a full match, so entries tried without success leave the caller's map alone.
    if (params) *params = found;
    return true;
}

// Position of the section shown last, for the sectionTransition overload that takes no slot of its
// own. Empty until a first section is shown, and not cleared afterwards.
std::optional<int> g_lastSectionIndex;

// This test and the ones below look at the stored type, not at what QVariant could convert: the
// number 5 is no string, and the text "5" is no integer.
bool isStringKeyedMap(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<QVariantMap>();
}

bool isString(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<QString>();
}

// Accepts signed and unsigned integers from short to 64 bits, so a sender need not use one exact
// width for a uid. A double or a bool is refused, even with a whole value.
bool isInteger(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isBool(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<bool>();
}

} // namespace

// Splits at the first question mark: "/chat/42/?from=x" gives the path "/chat/42" and the query
// "from=x", while location keeps the full text. The matched route and its parameters are not set
// here; the caller fills them from match.
RouteState RouteState::parse(const QString& location, const QVariant& extra)
{
    RouteState s;
    s.location = location;
    s.extra = extra;
    const qsizetype q = location.indexOf(u'?');
    s.path = q < 0 ? location : location.left(q);
    s.query = q < 0 ? QString() : location.mid(q + 1);
    // Covers an empty location and one that is only a query, such as "?a=1".
    if (s.path.isEmpty()) s.path = QStringLiteral("/");
    // A trailing slash names the same page ("/chat/" is "/chat").
    while (s.path.size() > 1 && s.path.endsWith(u'/'))
        s.path.chop(1);
    return s;
}

const QList<RouteDef>& AppRoutes::routes()
{
    // Built on first use and not changed after that, so the pointers that match and byPattern
    // return stay valid while the program runs.
    static const QList<RouteDef> table = buildRoutes();
    return table;
}

// The first fitting entry in table order wins. An unknown path gives null.
const RouteDef* AppRoutes::match(const QString& path, QMap<QString, QString>* params)
{
    for (const RouteDef& route : routes()) {
        if (matchPattern(route.pattern, path, params)) return &route;
    }
    return nullptr;
}

// Compares the pattern text itself, without filling in parameters; null when there is no such
// entry.
const RouteDef* AppRoutes::byPattern(const QString& pattern)
{
    for (const RouteDef& route : routes()) {
        if (route.pattern == pattern) return &route;
    }
    return nullptr;
}

// Pages that open without a session. A parent does not cover its children, which is why each
// register step has its own line.
const QStringList& AppRoutes::publicPaths()
{
    static const QStringList paths{
        QStringLiteral("/welcome"),
        QStringLiteral("/login"),
        QStringLiteral("/settings"),
        QStringLiteral("/tickets"),
        QStringLiteral("/register"),
        QStringLiteral("/register/step2"),
        QStringLiteral("/register/step3"),
        QStringLiteral("/register/success"),
        QStringLiteral("/forgot-password"),
        QStringLiteral("/about"),
        QStringLiteral("/licenses"),
        QStringLiteral("/permissions/onboarding"),
        QStringLiteral("/permissions/battery"),
        QStringLiteral("/updates/setup"),
    };
    return paths;
}

bool AppRoutes::isPublicPath(const QString& path)
{
    // The test is exact, so the path must come without query and trailing slash, as parse leaves
    // it.
    return publicPaths().contains(path);
}

// Works on its arguments alone. With neither a session nor a saved one, "/chat" leads to "/login"
// and "/about" opens; with a saved session "/chat" opens too.
std::optional<QString> AppRoutes::authRedirect(bool signedIn, bool restorable, const QString& path)
{
    if (signedIn || restorable || isPublicPath(path)) return std::nullopt;
    return QStringLiteral("/login");
}

// The slash at the end of each prefix leaves out the lists themselves: "/chat" answers false,
// "/chat/42" and "/forum/search" answer true.
bool AppRoutes::isSubPageNavigation(const QString& path)
{
    return path.startsWith(u"/chat/") || path.startsWith(u"/forum/");
}

QString AppRoutes::callPath(qint64 uid)
{
    return QStringLiteral("/call/") + QString::number(uid);
}

bool AppRoutes::isValidRegisterStep2Extra(const QVariant& extra)
{
    if (!isStringKeyedMap(extra)) return false;
    const QVariantMap map = extra.toMap();
    // A missing key yields an invalid value, which is no string, so both keys are required. An
    // empty text passes.
    if (!isString(map.value(QStringLiteral("username"))) || !isString(map.value(QStringLiteral("password"))))
        return false;
    // May be left out, but when present it must be a real bool; 1 or "true" is refused.
    if (map.contains(QStringLiteral("requiresEmail")) && !isBool(map.value(QStringLiteral("requiresEmail"))))
        return false;
    // A captcha value is a text, or null where the step has none (no captcha, no picture).
    for (const char* key : {"captchaStamp", "captchaCode", "captchaToken"}) {
        // A missing key passes in the same way as null; a number, for example, is refused.
        const QVariant value = map.value(QString::fromLatin1(key));
        if (value.isValid() && !value.isNull() && !isString(value)) return false;
    }
    return true;
}

// Both keys are required. Any integer type will do for uid, because pageFor converts it to a
// qint64.
bool AppRoutes::isValidRegisterStep3Extra(const QVariant& extra)
{
    if (!isStringKeyedMap(extra)) return false;
    const QVariantMap map = extra.toMap();
    return isString(map.value(QStringLiteral("username"))) && isInteger(map.value(QStringLiteral("uid")));
}

QString AppRoutes::initialLocation(bool isLoggedIn, bool isFirstLaunch)
{
    // Comes before the session test, so a first launch shows the welcome page even to a user who
    // is logged in.
    if (isFirstLaunch) return QStringLiteral("/welcome");
    if (isLoggedIn) return QStringLiteral("/");
    return QStringLiteral("/login");
}

// The chat branch starts at "/" and relies on the redirect of that entry to reach "/chat". An
// unknown branch number gets the same start.
QString AppRoutes::branchInitialLocation(int branch)
{
    switch (branch) {
    case chatBranch:
        return QStringLiteral("/");
    case announcementBranch:
        return QStringLiteral("/announcement");
    case forumBranch:
        return QStringLiteral("/forum");
    case accountBranch:
        return QStringLiteral("/account");
    case adminBranch:
        return QStringLiteral("/admin");
    default:
        return QStringLiteral("/");
    }
}

// The feature switches come before the session test: with the forum switched off, "/forum/7" leads
// to "/" whether or not the user is signed in. An empty result lets the path stand.
std::optional<QString> AppRoutes::topLevelRedirect(const QString& path)
{
    const OvFeatureFlags& flags = FeatureFlags::instance().flags();
    if (path.startsWith(u"/forum") && !flags.forum) return QStringLiteral("/");
    if (path.startsWith(u"/announcement") && !flags.announcement) return QStringLiteral("/");
    // The first letter of the room id picks the switch: U falls under private chat, G under group
    // chat. Rooms with another first letter are not held back by either.
    if (path.startsWith(u"/chat/U") && !flags.privateChat) return QStringLiteral("/");
    if (path.startsWith(u"/chat/G") && !flags.groupChat) return QStringLiteral("/");
    const AuthState& auth = AuthState::instance();
    const bool signedIn = auth.isSignedIn();
    // A saved session only counts while signed out; it keeps a session that can still be restored
    // from being sent to the login page.
    const bool restorable = !signedIn && auth.hasSavedSession();
    return authRedirect(signedIn, restorable, path);
}

// Describes the page for a matched state: the screen, a key, and either its arguments or a centred
// line of text. A state without a route gives an empty description.
RoutePageSpec AppRoutes::pageFor(const RouteState& state, bool expandedLayout, bool forumKeepsListPane)
{
    RoutePageSpec spec;
    const RouteDef* route = state.route;
    if (!route) return spec;
    spec.screen = route->screen;
    // By default two paths of one pattern get different keys, as "/user/7" and "/user/8" do.
    // Rooms, forums and posts set their own key below.
    spec.key = state.path;
    const QString& p = route->pattern;
    const QVariant& extra = state.extra;
    // An extra of another type becomes an empty map, so the lookups below find nothing and need no
    // check of their own.
    const QVariantMap extraMap = isStringKeyedMap(extra) ? extra.toMap() : QVariantMap();

    if (p == u"/tickets" || p == u"/admin/tickets") {
        // Both ticket routes use the same screen; this argument tells them apart.
        spec.args.insert(QStringLiteral("staffQueue"), p == u"/admin/tickets");
    } else if (p == u"/register") {
        for (const char* key : {"username", "password"}) {
            const QString name = QString::fromLatin1(key);
            // Only prefills the form: a value of another type is dropped and the page still opens.
            if (isString(extraMap.value(name))) spec.args.insert(name, extraMap.value(name));
        }
    } else if (p == u"/register/step2") {
        for (const char* key : {"username", "password", "captchaStamp", "captchaCode", "captchaToken"}) {
            const QString name = QString::fromLatin1(key);
            // Relies on the route's redirect for the types. Testing for the key keeps a captcha
            // value that is present but null apart from one that was not sent.
            if (extraMap.contains(name)) spec.args.insert(name, extraMap.value(name));
        }
        spec.args.insert(QStringLiteral("requiresEmail"),
                         extraMap.value(QStringLiteral("requiresEmail"), false).toBool());
    } else if (p == u"/register/step3") {
        spec.args.insert(QStringLiteral("uid"), extraMap.value(QStringLiteral("uid")).toLongLong());
    } else if (p == u"/user/:userId") {
        spec.args.insert(QStringLiteral("userId"), state.params.value(QStringLiteral("userId")));
    } else if (p == u"/browser") {
        if (isString(extra)) spec.args.insert(QStringLiteral("initialUrl"), extra);
    } else if (p == u"/browser/history" || p == u"/browser/bookmarks") {
        spec.args.insert(QStringLiteral("mode"),
                         p == u"/browser/history" ? QStringLiteral("history") : QStringLiteral("bookmarks"));
    } else if (p == u"/call/:peerUid") {
        bool ok = false;
        const QString text = state.params.value(QStringLiteral("peerUid"));
        // Reports overflow through ok: "42" and "-7" are accepted, while "99999999999999999999" is
        // too large and shows the invalid call text.
        const qint64 uid = text.toLongLong(&ok, 10);
        // A decimal integer, nothing else ("1e3", "12abc" and blanks are not ids).
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
        if (ok && digits.match(text).hasMatch())
            spec.args.insert(QStringLiteral("peerUid"), uid);
        else
            spec.centredText = AppLocalizations::forContext().routeInvalidCallRequest();
    } else if (p == u"/session-devices") {
        if (isInteger(extraMap.value(QStringLiteral("uid"))))
            spec.args.insert(QStringLiteral("uid"), extraMap.value(QStringLiteral("uid")).toLongLong());
        if (isString(extraMap.value(QStringLiteral("username"))))
            spec.args.insert(QStringLiteral("username"), extraMap.value(QStringLiteral("username")));
    } else if (p == u"/forward") {
        // The extra itself must be the message; a map with a message inside shows the failure text
        // instead.
        if (extra.metaType() == QMetaType::fromType<ChatMessage>())
            spec.args.insert(QStringLiteral("message"), extra);
        else
            spec.centredText = AppLocalizations::forContext().routeForwardFailed();
    } else if (p == u"/group/:gid") {
        spec.args.insert(QStringLiteral("gid"), state.params.value(QStringLiteral("gid")));
        // The optional values are passed on only with the right type; the page opens without them
        // otherwise.
        if (isStringKeyedMap(extraMap.value(QStringLiteral("initialData"))))
            spec.args.insert(QStringLiteral("initialData"), extraMap.value(QStringLiteral("initialData")));
        if (isString(extraMap.value(QStringLiteral("groupName"))))
            spec.args.insert(QStringLiteral("groupName"), extraMap.value(QStringLiteral("groupName")));
    } else if (p == u"/group/:gid/essence") {
        spec.args.insert(QStringLiteral("gid"), state.params.value(QStringLiteral("gid")));
        if (isString(extraMap.value(QStringLiteral("groupName"))))
            spec.args.insert(QStringLiteral("groupName"), extraMap.value(QStringLiteral("groupName")));
    } else if (p == u"/chat") {
        if (expandedLayout) spec.centredText = AppLocalizations::forContext().routeSelectChat();
    } else if (p == u"/chat/:roomId") {
        // The decoded room id serves as key and as argument, so "/chat/42" has the key "42".
        spec.key = state.params.value(QStringLiteral("roomId"));
        spec.args.insert(QStringLiteral("roomId"), spec.key);
    } else if (p == u"/forum") {
        if (forumKeepsListPane)
            spec.centredText = AppLocalizations::forContext().routeSelectForum();
        else
            spec.args.insert(QStringLiteral("listPane"), false);
    } else if (p == u"/forum/:forumId") {
        const QString forumId = state.params.value(QStringLiteral("forumId"));
        // The prefixes keep forums and posts apart: forum 7 gets "forum-7", and post 3 in it gets
        // "post-7-3".
        spec.key = QStringLiteral("forum-") + forumId;
        spec.args.insert(QStringLiteral("forumId"), forumId);
        spec.args.insert(QStringLiteral("showPostPane"), false);
    } else if (p == u"/forum/:forumId/post/:postId") {
        const QString forumId = state.params.value(QStringLiteral("forumId"));
        const QString postId = state.params.value(QStringLiteral("postId"));
        spec.key = QStringLiteral("post-") + forumId + u'-' + postId;
        spec.args.insert(QStringLiteral("forumId"), forumId);
        spec.args.insert(QStringLiteral("postId"), postId);
    }
    return spec;
}

// The place in this list decides which way a section slides in, so moving an entry changes
// directions.
const QStringList& AppRoutes::sectionOrder()
{
    static const QStringList order{
        QStringLiteral("/"),
        QStringLiteral("/chat"),
        QStringLiteral("/announcement"),
        QStringLiteral("/forum"),
        QStringLiteral("/account"),
        QStringLiteral("/admin"),
        QStringLiteral("/admin/pending-forums"),
        QStringLiteral("/admin/default-assets"),
        QStringLiteral("/admin/server-settings"),
        QStringLiteral("/admin/account-management"),
    };
    return order;
}

// An exact entry wins, otherwise the first entry that is a parent of the path.
// "/admin/default-assets" has its own position 7, while "/admin/tickets" is not listed and takes 5
// from "/admin". A path with neither gives -1.
int AppRoutes::sectionPosition(const QString& path)
{
    const QStringList& order = sectionOrder();
    const qsizetype exact = order.indexOf(path);
    if (exact >= 0) return static_cast<int>(exact);
    for (qsizetype i = 0; i < order.size(); ++i) {
        // The added slash makes this a test for whole segments, so "/administrator" does not fall
        // under "/admin".
        if (path.startsWith(order[i] + u'/')) return static_cast<int>(i);
    }
    return -1;
}

// Compares the new section with the last one in the caller's slot, which must not be null. After
// "/forum" at 3, "/account" at 4 moves forward and "/chat" at 1 backward. The first section, or
// the same one again, counts as forward.
PageTransition AppRoutes::sectionTransition(const QString& path, std::optional<int>* lastSectionIndex,
                                            bool animationsEnabled)
{
    PageTransition t;
    t.kind = RouteTransitionKind::section;
    // Returns before the slot is touched, so opening a room or a post does not affect the
    // direction of the next section change.
    if (isSubPageNavigation(path)) {
        t.kind = RouteTransitionKind::none;
        return t;
    }
    const int position = sectionPosition(path);
    t.forward = !(lastSectionIndex->has_value() && position < **lastSectionIndex);
    // Stored even with animations off, so the direction is right once they are on again. A path
    // without a position keeps the earlier value.
    if (position >= 0) *lastSectionIndex = position;
    if (animationsEnabled) {
        t.enterMs = 500;
        t.exitMs = 500;
    }
    return t;
}

// Each call for a section moves the shared position, so ask once per navigation: a second call for
// the same path would answer forward even after a move back.
PageTransition AppRoutes::sectionTransition(const QString& path, bool animationsEnabled)
{
    return sectionTransition(path, &g_lastSectionIndex, animationsEnabled);
}

PageTransition AppRoutes::roomTransition(bool expandedLayout, bool animationsEnabled)
{
    PageTransition t;
    t.kind = RouteTransitionKind::room;
    if (!animationsEnabled) {
        t.kind = RouteTransitionKind::none;
        return t;
    }
    // An expanded layout gets shorter times; there RouteNavigator fades the room in over a short
    // slide instead of moving it across the full width.
    t.enterMs = expandedLayout ? 260 : 300;
    t.exitMs = expandedLayout ? 240 : 260;
    return t;
}

PageTransition AppRoutes::pageTransition(const RouteState& state, bool expandedLayout, bool animationsEnabled)
{
    // A state without a route, such as one for an unknown path, moves in like a standard page.
    const RouteTransitionKind kind = state.route ? state.route->transition : RouteTransitionKind::standard;
    switch (kind) {
    case RouteTransitionKind::section:
        return sectionTransition(state.path, animationsEnabled);
    case RouteTransitionKind::room:
        return roomTransition(expandedLayout, animationsEnabled);
    case RouteTransitionKind::none:
        return PageTransition{RouteTransitionKind::none, true, 0, 0};
    case RouteTransitionKind::standard:
        break;
    }
    // The section and room cases handle the animation setting themselves, so this test concerns
    // the standard kind alone.
    if (!animationsEnabled) return PageTransition{RouteTransitionKind::none, true, 0, 0};
    return PageTransition{RouteTransitionKind::standard, true, 300, 300};
}
