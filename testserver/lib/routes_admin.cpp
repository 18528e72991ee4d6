// Administration and storage: the account list and account management, the
// server's file store, the server settings (captcha, e-mail verification, rate
// limits), the default avatars, and each user's own storage.
//
// Roles: every administration endpoint needs "admin" or "root"; the server
// settings and granting "admin" or "root" need "root". Storage endpoints serve
// any signed-in user. TestData cannot change or delete accounts, so account
// changes made here live in an overlay of this family.
#include "route_args.h"
#include "route_families.h"
#include "test_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMap>
#include <QMimeDatabase>
#include <QSet>

#include <algorithm>
#include <optional>

namespace ovtest {

namespace admin_routes {
namespace {

using Request = TestServer::EnvelopeRequest;
using Reply = TestServer::EnvelopeReply;

// Changes laid over one TestData account. An unset optional means the TestData value still stands,
// so an empty e-mail address that was really set can be told from no change. The sign and the
// introduction are read from here alone, so they need no such distinction.
struct AccountOverlay {
    std::optional<QString> username;
    std::optional<QString> stat;
    std::optional<QString> email;
    QString sign;
    QString introduction;
    // The TestData record stays in place; exists() and roleOf() read this flag and treat the
    // account as gone.
    bool deleted = false;
};

// One entry of the file store, found by its hash. Uploader and holders are kept apart: the
// uploader decides who may delete the file for everybody, the holders decide whose list and quota
// it counts in. The seeding code fills this type by position, so the order of the members matters.
struct StoredFile {
    QString hash;
    QString fileName;
    QString mimeType;
    qint64 size = 0;
    qint64 uploaderUid = 0;
    qint64 uploadTime = 0;    // seconds since the epoch
    QList<qint64> references; // users holding the file
};

// Everything this family remembers, fetched with server.state<AdminState>(). Readers use
// accounts.value(uid), which gives a default overlay for an unchanged account without adding an
// entry; writers use accounts[uid], which creates it.
struct AdminState {
    QMap<qint64, AccountOverlay> accounts;
    QList<StoredFile> files;
    // Accounts that already got their files. It is kept apart from the file list so that a seeded
    // file stays deleted instead of returning with the next request.
    QSet<qint64> filesSeededFor;
    // Set once the welcome guide was made, and never reset, so deleting the guide does not bring
    // it back for a later account.
    bool sharedFileSeeded = false;
    // Settings that the public information document does not show.
    OvJson privateSettings = OvJson::object();
    // Held here and not in privateSettings, because settingsDocument() copies all of
    // privateSettings into its reply. The same goes for the two texts below.
    QString captchaSecret;
    QString emailPassword;
    QString platformSharedToken;
    // Decoded image bytes by asset kind, such as "logo" or "group"; a new upload replaces the
    // bytes of its kind.
    QMap<QString, QByteArray> defaultAvatars;
};

// Fixed base, in seconds since the epoch, for the times of seeded accounts and files, so that they
// come out the same on each run.
constexpr qint64 kSeedTime = 1700000000;

Reply permissionDenied()
{
    return Reply::error(QStringLiteral("PERMISSION_DENIED"),
                        QStringLiteral("You do not have permission to perform this action"));
}

Reply invalidRequest(const QString& detail)
{
    return Reply::error(QStringLiteral("VALIDATION_INVALID_REQUEST"), QStringLiteral("Request parameters are invalid"),
                        200, detail);
}

Reply missingParameter(const char* key)
{
    return Reply::error(QStringLiteral("VALIDATION_MISSING_PARAMETER"),
                        QStringLiteral("A required parameter is missing"), 200,
                        QStringLiteral("\"%1\" is required").arg(QLatin1String(key)));
}

Reply invalidUid()
{
    return Reply::error(QStringLiteral("VALIDATION_INVALID_UID"), QStringLiteral("User ID is invalid"));
}

Reply userNotFound()
{
    return Reply::error(QStringLiteral("RESOURCE_USER_NOT_FOUND"), QStringLiteral("User does not exist"));
}

Reply fileUnavailable()
{
    return Reply::error(QStringLiteral("FILE_UNAVAILABLE"), QStringLiteral("File is unavailable"));
}

Reply conflict(const QString& detail)
{
    return Reply::error(QStringLiteral("CONFLICT"), QStringLiteral("Resource conflict"), 200, detail);
}

Reply done()
{
    return Reply::bare("True");
}

using route_args::field;
using route_args::integerField;
using route_args::textField;

// Reads the limit from the live information document, so a value stored by updateSettings() counts
// from the next request on. A missing key gives the fallback, and so does a value of another type:
// a text "8" or a fractional 8.0 is not an integer here.
qint64 infoInteger(TestServer& server, const char* key, qint64 fallback)
{
    const OvJson* value = field(server.info(), key);
    return value && value->is_number_integer() ? value->get<qint64>() : fallback;
}

// Brings a role into the form the comparisons below expect: " Admin " becomes "admin", and an
// empty text becomes "user". Unknown roles pass through unchanged, so a caller that takes a role
// from a request has to check it against its list.
QString normalizedRole(const QString& stat)
{
    const QString role = stat.trimmed().toLower();
    return role.isEmpty() ? QStringLiteral("user") : role;
}

// True for an account that TestData knows and this family has not marked as deleted. An account
// without an overlay gets the default one, whose flag is false.
bool exists(TestServer& server, qint64 uid)
{
    return server.data().user(uid) && !server.state<AdminState>().accounts.value(uid).deleted;
}

// The account's role with this family's changes; empty for no account.
QString roleOf(TestServer& server, qint64 uid)
{
    const TestUser* user = server.data().user(uid);
    if (!user) return {};
    const AccountOverlay overlay = server.state<AdminState>().accounts.value(uid);
    // The empty role is neither "admin" nor "root", so a deleted administrator fails the
    // permission checks at once.
    if (overlay.deleted) return {};
    return normalizedRole(overlay.stat.value_or(user->stat));
}

// Root counts as an administrator too. The role is worked out anew on each call, so a ban or a
// role change made through this family takes effect with the account's next request.
bool isAdmin(TestServer& server, qint64 uid)
{
    const QString role = roleOf(server, uid);
    return role == u"admin" || role == u"root";
}

bool isRoot(TestServer& server, qint64 uid)
{
    return roleOf(server, uid) == u"root";
}

// The current name, with a rename applied. The deleted flag is not looked at, so a file keeps
// showing its uploader's name after that account was deleted.
QString usernameOf(TestServer& server, qint64 uid)
{
    const TestUser* user = server.data().user(uid);
    if (!user) return {};
    return server.state<AdminState>().accounts.value(uid).username.value_or(user->username);
}

// Who may change an account: an administrator manages ordinary accounts, only
// root manages administrators and root accounts; nobody manages their own here.
std::optional<Reply> checkManageable(TestServer& server, qint64 actor, const OvJson& body, qint64* target)
{
    // The caller's own role comes first: a caller without rights gets the same refusal whatever is
    // in "change_uid".
    if (!isAdmin(server, actor)) return permissionDenied();
    const std::optional<qint64> uid = integerField(body, "change_uid");
    // A value that is there but is no integer is an invalid uid; no value at all is a missing
    // parameter.
    if (!uid) return field(body, "change_uid") ? invalidUid() : missingParameter("change_uid");
    if (!exists(server, *uid)) return userNotFound();
    if (*uid == actor) return invalidRequest(QStringLiteral("An administrator cannot manage their own account here"));
    // Needs the existence check above, since roleOf() gives an empty role for an unknown or
    // deleted account, and that would pass as an ordinary one here.
    const QString targetRole = roleOf(server, *uid);
    if ((targetRole == u"admin" || targetRole == u"root") && !isRoot(server, actor)) return permissionDenied();
    *target = *uid;
    // No reply means the caller may go on, and only then has *target been written. After a refusal
    // it still holds what the caller put there.
    return std::nullopt;
}

// Merges the TestData record with the overlay. The uid must belong to a TestData account, because
// the record is used without a null check; listUsers() ensures this by collecting its uids through
// exists().
OvJson userObject(TestServer& server, qint64 uid)
{
    const TestUser* user = server.data().user(uid);
    const AccountOverlay overlay = server.state<AdminState>().accounts.value(uid);
    OvJson object = OvJson::object();
    object["uid"] = uid;
    object["username"] = toStd(overlay.username.value_or(user->username));
    object["email"] = toStd(overlay.email.value_or(user->email));
    object["stat"] = toStd(overlay.stat.value_or(user->stat));
    // Accounts appear one hour apart in uid order: the first gets 1700000000, the one with the
    // next uid 1700003600.
    object["create_time"] = kSeedTime + (uid - TestData::FirstUid) * 3600;
    object["personal_sign"] = toStd(overlay.sign);
    object["introduction"] = toStd(overlay.introduction);
    object["public_email"] = true;
    object["show_read_status"] = true;
    object["show_online_status"] = true;
    return object;
}

// --- the file store ---------------------------------------------------------

QString hashOf(const QString& text)
{
    // Seeded files have no contents, so the hash is taken from a label. The result is 64 lowercase
    // hexadecimal digits and is the same on each run, which lets a test work out the hash of a
    // seeded file.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Every account gets two files of its own, and everybody holds the welcome
// guide the first account uploaded. Seeded as accounts appear.
void seedFiles(TestServer& server)
{
    // May be called any number of times: accounts already served are skipped. The file handlers
    // and recordUserUpload() call it before they look at the list, so an account added later by
    // createUser() gets its files with the first file request after that.
    auto& state = server.state<AdminState>();
    const QString guideHash = hashOf(QStringLiteral("welcome-guide"));
    const auto& users = server.data().users();
    for (auto it = users.cbegin(); it != users.cend(); ++it) {
        const qint64 uid = it.key();
        if (state.filesSeededFor.contains(uid)) continue;
        state.filesSeededFor.insert(uid);
        // Uploads are spaced ten minutes apart by uid: the account with uid FirstUid + 2 gets
        // 1700001200 for its notes and 1700001260 for its photo.
        const qint64 time = kSeedTime + (uid - TestData::FirstUid) * 600;
        // The uid goes into the label, so two accounts never share a notes or photo entry even
        // though the photos have the same file name. The braces at the end make the uploader the
        // first holder.
        state.files.append({hashOf(QStringLiteral("%1:notes").arg(uid)),
                            it->username + QStringLiteral("-notes.txt"),
                            QStringLiteral("text/plain"),
                            2048,
                            uid,
                            time,
                            {uid}});
        state.files.append({hashOf(QStringLiteral("%1:photo").arg(uid)),
                            QStringLiteral("holiday.jpg"),
                            QStringLiteral("image/jpeg"),
                            348160,
                            uid,
                            time + 60,
                            {uid}});
        // Runs for the first account of the loop, which becomes the uploader. The guide starts
        // without holders, since the loop below adds this account as well; listing it here would
        // count it twice.
        if (!state.sharedFileSeeded) {
            state.sharedFileSeeded = true;
            state.files.append({guideHash,
                                QStringLiteral("welcome-guide.pdf"),
                                QStringLiteral("application/pdf"),
                                1048576,
                                uid,
                                kSeedTime - 86400,
                                {}});
        }
        // Must come after the guide was appended, or the first account would not hold it. If the
        // guide has been deleted meanwhile, nothing matches and a new account simply gets its two
        // own files.
        for (StoredFile& file : state.files) {
            if (file.hash == guideHash) file.references.append(uid);
        }
    }
}

// Gives a pointer into the list, or null for an unknown hash. Appending to the list or removing
// from it can invalidate the pointer, so callers finish with the entry before they call
// removeFile(). The pointer is writable because holders are added and dropped through it.
StoredFile* findFile(AdminState& state, const QString& hash)
{
    for (StoredFile& file : state.files) {
        if (file.hash == hash) return &file;
    }
    return nullptr;
}

// Takes the file away from all its holders at once; an unknown hash changes nothing. The callers
// pass the text from the request and not the entry's own hash, which would be a reference into the
// list that is being changed.
void removeFile(AdminState& state, const QString& hash)
{
    state.files.removeIf([&](const StoredFile& file) { return file.hash == hash; });
}

OvJson adminFileObject(TestServer& server, const StoredFile& file)
{
    OvJson object = OvJson::object();
    object["hash"] = toStd(file.hash);
    object["file_name"] = toStd(file.fileName);
    // Looked up at the time of the request, so a rename shows up on files uploaded before it.
    object["username"] = toStd(usernameOf(server, file.uploaderUid));
    object["uid"] = file.uploaderUid;
    object["size"] = file.size;
    object["ref_count"] = file.references.size();
    // The store keeps one list of holders with each user in it once, so both counts come from the
    // same number.
    object["upload_user_count"] = file.references.size();
    return object;
}

OvJson userFileObject(const StoredFile& file)
{
    OvJson object = OvJson::object();
    object["hash"] = toStd(file.hash);
    object["file_name"] = toStd(file.fileName);
    object["size"] = file.size;
    object["ref_count"] = file.references.size();
    object["upload_time"] = file.uploadTime;
    object["mime_type"] = toStd(file.mimeType);
    // Derived from the type alone: true for "image/jpeg", false for "text/plain". No thumbnail is
    // looked for.
    object["has_thumb"] = file.mimeType.startsWith(u"image/");
    return object;
}

// Writes *refusal only when it returns nothing, so callers may return the refusal in that case
// alone. The form of the hash is not checked: any other text goes on to findFile() and ends as
// FILE_UNAVAILABLE.
std::optional<QString> hashParameter(const OvJson& body, Reply* refusal)
{
    const std::optional<QString> hash = textField(body, "hash");
    if (!hash || hash->isEmpty()) {
        *refusal = Reply::error(QStringLiteral("VALIDATION_INVALID_FILE_HASH"), QStringLiteral("File hash is invalid"));
        return std::nullopt;
    }
    return hash;
}

// --- server settings ------------------------------------------------------------

enum class Kind { Text, Boolean, Integer, TextList, Object };

// One row of the table that drives updateSettings(), both for checking and for storing. A new
// setting needs a row there, because keys of the request without one are ignored.
struct SettingKey {
    const char* key;
    Kind kind;
    // A missing optional key leaves the stored value as it is; a missing key of the other kind
    // refuses the whole update.
    bool optional;
    bool isPrivate; // kept out of the public information document
};

// The keys of a settings update, in the order the client sends them.
const SettingKey kSettingKeys[] = {
    {"server_name", Kind::Text, false, false},
    {"captcha", Kind::Boolean, false, false},
    {"file_last_time", Kind::Integer, false, false},
    {"groups_limit", Kind::Integer, false, false},
    {"single_group_max_people", Kind::Integer, false, false},
    {"max_file_size", Kind::Integer, false, false},
    {"max_message_length", Kind::Integer, false, false},
    {"max_sticker_packs_per_user", Kind::Integer, false, false},
    {"max_stickers_per_pack", Kind::Integer, false, false},
    {"daily_sticker_pack_creation_limit", Kind::Integer, false, false},
    {"max_sticker_size", Kind::Integer, false, false},
    {"smtp_host", Kind::Text, false, true},
    {"smtp_port", Kind::Integer, false, true},
    {"smtp_use_ssl", Kind::Boolean, false, true},
    {"reverse_proxy_enabled", Kind::Boolean, false, true},
    {"proxy_count", Kind::Integer, true, true},
    {"default_join_targets", Kind::TextList, false, false},
    {"legacy_auth_enabled", Kind::Boolean, false, false},
    {"jwt_expires_seconds", Kind::Integer, false, false},
    {"jwt_refresh_expires_seconds", Kind::Integer, false, false},
    {"jwt_max_per_user", Kind::Integer, false, false},
    {"min_group_name_length", Kind::Integer, false, false},
    {"max_group_name_length", Kind::Integer, false, false},
    {"min_username_length", Kind::Integer, false, false},
    {"min_password_length", Kind::Integer, false, false},
    {"max_sign_length", Kind::Integer, false, false},
    {"max_introduction_length", Kind::Integer, false, false},
    {"max_post_content_length", Kind::Integer, false, false},
    {"max_avatar_size", Kind::Integer, false, false},
    {"user_storage_quota", Kind::Integer, false, false},
    {"max_user_storage_quota", Kind::Integer, false, false},
    {"max_sticker_storage_quota", Kind::Integer, false, false},
    {"file_download_mode", Kind::Text, false, false},
    {"media_features", Kind::Boolean, false, false},
    {"features", Kind::Object, false, false},
    {"allow_register", Kind::Boolean, false, false},
    {"external_auth_url", Kind::Text, false, false},
    {"platform_auth_enabled", Kind::Boolean, false, false},
    {"platform_auth_issuer", Kind::Text, false, false},
    {"platform_auth_allow_ips", Kind::Text, false, false},
    {"platform_auth_shared_token", Kind::Text, true, true},
};

// Does not convert between types: a text "25" is no Integer, and neither is 25.0.
bool hasKind(const OvJson& value, Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return value.is_string();
    case Kind::Boolean:
        return value.is_boolean();
    case Kind::Integer:
        return value.is_number_integer();
    case Kind::Object:
        return value.is_object();
    case Kind::TextList:
        // An empty list passes, since there is no element to fail the test; a list with one number
        // among its texts does not.
        return value.is_array() &&
               std::all_of(value.begin(), value.end(), [](const OvJson& v) { return v.is_string(); });
    }
    return false;
}

// The settings as the editor sees them: the information document with the
// private settings; of the shared token only whether one is set.
OvJson settingsDocument(TestServer& server)
{
    auto& state = server.state<AdminState>();
    // A copy on purpose: merging into server.info() itself would put the private settings into the
    // public document.
    OvJson document = server.info();
    // The captcha secret and the mail password are not among these values, so the editor does not
    // get them back.
    for (const auto& [key, value] : state.privateSettings.items())
        document[key] = value;
    document["platform_auth_shared_token_set"] = !state.platformSharedToken.isEmpty();
    return document;
}

// --- handlers -------------------------------------------------------------------

Reply listUsers(TestServer& server, const Request& request)
{
    // Like the other handlers here, this one reads request.uid without checking it, so the request
    // has to come from a signed-in user.
    if (!isAdmin(server, *request.uid)) return permissionDenied();
    const std::optional<qint64> page = integerField(request.body, "page");
    const std::optional<qint64> size = integerField(request.body, "page_size");
    // Both values are required and have no default. Pages count from 1, and the lower bound of the
    // size also rules out the division by zero below.
    if (!page || *page < 1) return invalidRequest(QStringLiteral("\"page\" must be an integer from 1"));
    if (!size || *size < 1 || *size > 100)
        return invalidRequest(QStringLiteral("\"page_size\" must be an integer from 1 to 100"));

    // The deleted accounts are filtered out before the page is cut, so they leave no gaps in a
    // page and do not count in the total.
    QList<qint64> uids;
    for (auto it = server.data().users().cbegin(); it != server.data().users().cend(); ++it) {
        if (exists(server, it.key())) uids.append(it.key());
    }
    const qint64 total = uids.size();
    // Division rounded up: 41 accounts at 20 a page give (41 + 19) / 20 = 3 pages, and 40 accounts
    // give 59 / 20 = 2.
    const qint64 totalPages = (total + *size - 1) / *size;
    OvJson users = OvJson::array();
    // With 41 accounts at 20 a page, page 3 runs from index 40 up to min(41, 60) = 41 and holds
    // one user. A page past the end starts beyond the total, so it yields an empty list and no
    // error.
    for (qint64 i = (*page - 1) * *size; i < std::min(total, *page * *size); ++i)
        users.push_back(userObject(server, uids[i]));

    OvJson pagination = OvJson::object();
    pagination["page"] = *page;
    pagination["page_size"] = *size;
    pagination["total"] = total;
    pagination["total_pages"] = totalPages;
    pagination["has_more"] = *page < totalPages;
    OvJson reply = OvJson::object();
    reply["users"] = std::move(users);
    reply["pagination"] = std::move(pagination);
    return Reply::ok(std::move(reply));
}

Reply deleteUser(TestServer& server, const Request& request)
{
    qint64 target = 0;
    if (auto refused = checkManageable(server, *request.uid, request.body, &target)) return *refused;
    // Only marks the account. Its name becomes free for checkUsername(), and its files stay in the
    // store.
    server.state<AdminState>().accounts[target].deleted = true;
    return done();
}

Reply banUser(TestServer& server, const Request& request)
{
    qint64 target = 0;
    if (auto refused = checkManageable(server, *request.uid, request.body, &target)) return *refused;
    // The ban takes the place of the role, and the old role is not kept. An administrator banned
    // by root therefore counts as an ordinary account afterwards and can be managed by other
    // administrators; changeAuth() gives a role back.
    server.state<AdminState>().accounts[target].stat = QStringLiteral("banned");
    return done();
}

Reply changeAuth(TestServer& server, const Request& request)
{
    qint64 target = 0;
    if (auto refused = checkManageable(server, *request.uid, request.body, &target)) return *refused;
    const std::optional<QString> newAuth = textField(request.body, "new_auth");
    if (!newAuth) return missingParameter("new_auth");
    // An empty "new_auth" passes as "user", and " ROOT " as "root". The normalized form is what
    // gets stored.
    const QString role = normalizedRole(*newAuth);
    static const QStringList roles{"user", "admin", "root", "banned"};
    if (!roles.contains(role)) return invalidRequest(QStringLiteral("Unknown role"));
    // checkManageable() looked at the role the target has now; this looks at the role it would
    // get. Without it an administrator could raise an ordinary account to "root".
    if ((role == u"admin" || role == u"root") && !isRoot(server, *request.uid)) return permissionDenied();
    server.state<AdminState>().accounts[target].stat = role;
    return done();
}

// Returns nothing when the name may be used. "exceptUid" lets an account keep its own name in an
// update; a new account has no uid yet, so createUser() passes -1, which excludes nobody.
std::optional<Reply> checkUsername(TestServer& server, const QString& username, qint64 exceptUid)
{
    // Spaces at the ends do not count: with a minimum of 4, "  ab  " has length 2 and is refused.
    if (username.trimmed().size() < infoInteger(server, "min_username_length", 4))
        return invalidRequest(QStringLiteral("The user name is too short"));
    for (auto it = server.data().users().cbegin(); it != server.data().users().cend(); ++it) {
        // Compares the current names, so a name that was given up by a rename or a deletion can be
        // taken again. Upper and lower case are different here.
        if (it.key() != exceptUid && exists(server, it.key()) && usernameOf(server, it.key()) == username)
            return conflict(QStringLiteral("The user name is taken"));
    }
    return std::nullopt;
}

Reply updateUser(TestServer& server, const Request& request)
{
    qint64 target = 0;
    if (auto refused = checkManageable(server, *request.uid, request.body, &target)) return *refused;
    const std::optional<QString> username = textField(request.body, "username");
    const std::optional<QString> email = textField(request.body, "email");
    const std::optional<QString> sign = textField(request.body, "sign");
    const std::optional<QString> introduction = textField(request.body, "introduction");
    // The four texts are required together, even if just one of them changes, because all of them
    // are written below. Apart from the name they may be empty, which clears them.
    if (!username) return missingParameter("username");
    if (!email) return missingParameter("email");
    if (!sign) return missingParameter("sign");
    if (!introduction) return missingParameter("introduction");
    // This and the password check come before the first write, so a refused update leaves the
    // account as it was.
    if (auto refused = checkUsername(server, *username, target)) return *refused;
    // The password is optional: without the key the check is skipped. A value that is no text gets
    // the same refusal as one that is too short.
    if (field(request.body, "target_password")) {
        const std::optional<QString> newPassword = textField(request.body, "target_password");
        if (!newPassword || newPassword->size() < infoInteger(server, "min_password_length", 1))
            return invalidRequest(QStringLiteral("The new password is too short"));
        // TestData keeps the password an account was made with: the change is only accepted.
    }
    AccountOverlay& overlay = server.state<AdminState>().accounts[target];
    overlay.username = *username;
    overlay.email = *email;
    overlay.sign = *sign;
    overlay.introduction = *introduction;
    return done();
}

Reply createUser(TestServer& server, const Request& request)
{
    // There is no target account yet, so checkManageable() does not apply and the role is checked
    // directly.
    if (!isAdmin(server, *request.uid)) return permissionDenied();
    const std::optional<QString> username = textField(request.body, "username");
    const std::optional<QString> password = textField(request.body, "target_password");
    const std::optional<QString> newAuth = textField(request.body, "new_auth");
    if (!username) return missingParameter("username");
    if (!password) return missingParameter("target_password");
    if (!newAuth) return missingParameter("new_auth");
    const QString role = normalizedRole(*newAuth);
    static const QStringList roles{"user", "admin", "root", "banned"};
    if (!roles.contains(role)) return invalidRequest(QStringLiteral("Unknown role"));
    // As with a role change: administrators may give "user" and "banned"; only root the others.
    if ((role == u"admin" || role == u"root") && !isRoot(server, *request.uid)) return permissionDenied();
    if (password->size() < infoInteger(server, "min_password_length", 1))
        return invalidRequest(QStringLiteral("The password is too short"));
    if (auto refused = checkUsername(server, *username, -1)) return *refused;
    const qint64 uid =
        server.data().addUser(*username, *password, role, textField(request.body, "email").value_or(QString()));
    // addUser() decides for itself whether it takes the name, and a negative uid means it did not.
    // This has to come before the overlay is touched, or an entry for a negative uid would be
    // made.
    if (uid < 0) return conflict(QStringLiteral("The user name is taken"));
    // The new account itself lives in TestData; the overlay takes just the two texts that
    // addUser() has no parameter for. Both are optional here, unlike in an update.
    AccountOverlay& overlay = server.state<AdminState>().accounts[uid];
    overlay.sign = textField(request.body, "sign").value_or(QString());
    overlay.introduction = textField(request.body, "introduction").value_or(QString());
    return done();
}

Reply allFiles(TestServer& server, const Request& request)
{
    if (!isAdmin(server, *request.uid)) return permissionDenied();
    seedFiles(server);
    std::optional<qint64> target;
    // The filter is optional: without it the whole store is listed. A value that is no integer is
    // refused instead of being taken as no filter.
    if (field(request.body, "target_uid")) {
        target = integerField(request.body, "target_uid");
        if (!target) return invalidUid();
    }
    OvJson files = OvJson::array();
    for (const StoredFile& file : server.state<AdminState>().files) {
        // Goes by the uploader and not by the holders, so the welcome guide shows up under one
        // account only. An unknown uid gives an empty list.
        if (!target || file.uploaderUid == *target) files.push_back(adminFileObject(server, file));
    }
    return Reply::ok(std::move(files));
}

Reply forceDeleteFile(TestServer& server, const Request& request)
{
    if (!isAdmin(server, *request.uid)) return permissionDenied();
    seedFiles(server);
    Reply refusal;
    const std::optional<QString> hash = hashParameter(request.body, &refusal);
    if (!hash) return refusal;
    auto& state = server.state<AdminState>();
    if (!findFile(state, *hash)) return fileUnavailable();
    // Neither the uploader nor the holders are asked: the file disappears from everybody's list.
    removeFile(state, *hash);
    return done();
}

Reply querySettings(TestServer& server, const Request& request)
{
    if (!isRoot(server, *request.uid)) return permissionDenied();
    return Reply::ok(settingsDocument(server));
}

Reply updateSettings(TestServer& server, const Request& request)
{
    if (!isRoot(server, *request.uid)) return permissionDenied();
    // First pass: checks the whole table without storing anything, so a refusal at the last key
    // leaves all settings as they were.
    for (const SettingKey& setting : kSettingKeys) {
        const OvJson* value = field(request.body, setting.key);
        if (!value) {
            if (setting.optional) continue;
            return missingParameter(setting.key);
        }
        if (!hasKind(*value, setting.kind))
            return invalidRequest(QStringLiteral("\"%1\" has the wrong type").arg(QLatin1String(setting.key)));
    }
    // Reading both values without a check relies on the pass above, which has shown that they are
    // present and integers. Equal limits are allowed.
    if (*integerField(request.body, "min_group_name_length") > *integerField(request.body, "max_group_name_length"))
        return invalidRequest(QStringLiteral("The group name length range is empty"));
    // This key is optional, so a missing value counts as 0 and passes.
    if (integerField(request.body, "proxy_count").value_or(0) < 0)
        return invalidRequest(QStringLiteral("\"proxy_count\" must not be negative"));

    auto& state = server.state<AdminState>();
    for (const SettingKey& setting : kSettingKeys) {
        const OvJson* value = field(request.body, setting.key);
        // Just optional keys can be missing at this point; their stored value stays.
        if (!value) continue;
        // Has to come before the test for private settings. The token's row is marked private too,
        // so otherwise it would land in privateSettings and be sent out by settingsDocument().
        if (QLatin1String(setting.key) == QLatin1String("platform_auth_shared_token"))
            state.platformSharedToken = fromStd(value->get<std::string>());
        else if (setting.isPrivate)
            state.privateSettings[setting.key] = *value;
        else
            server.info()[setting.key] = *value;
    }
    return Reply::ok(settingsDocument(server));
}

Reply changeCaptcha(TestServer& server, const Request& request)
{
    if (!isRoot(server, *request.uid)) return permissionDenied();
    const OvJson* enabled = field(request.body, "change_to");
    const std::optional<QString> provider = textField(request.body, "captcha_provider");
    // A value that is there but is no boolean is reported as missing as well.
    if (!enabled || !enabled->is_boolean()) return missingParameter("change_to");
    if (!provider) return missingParameter("captcha_provider");
    static const QStringList providers{"image", "turnstile", "recaptcha", "hcaptcha"};
    if (!providers.contains(*provider)) return invalidRequest(QStringLiteral("Unknown captcha provider"));
    auto& state = server.state<AdminState>();
    // Taken from the request, else from the current settings, else empty. The client can thus
    // switch the captcha on or off without sending the keys again.
    const QString siteKey = textField(request.body, "captcha_site_key")
                                .value_or(jsonString(server.info(), "captcha_site_key").value_or(QString()));
    // A text in the request wins even when it is empty. Turning on "turnstile" without
    // "captcha_secret" works if a secret was stored earlier; sending an empty one is refused. With
    // "image", or when turning the captcha off, the keys are not needed.
    const QString secret = textField(request.body, "captcha_secret").value_or(state.captchaSecret);
    // A third-party captcha cannot run without its keys.
    if (enabled->get<bool>() && *provider != u"image" && (siteKey.isEmpty() || secret.isEmpty()))
        return invalidRequest(QStringLiteral("A third-party captcha needs a site key and a secret"));
    // The site key goes into the public document, the secret only into this family's state.
    server.info()["captcha"] = enabled->get<bool>();
    server.info()["captcha_provider"] = toStd(*provider);
    server.info()["captcha_site_key"] = toStd(siteKey);
    state.captchaSecret = secret;
    return done();
}

Reply changeEmailVerify(TestServer& server, const Request& request)
{
    if (!isRoot(server, *request.uid)) return permissionDenied();
    const OvJson* enabled = field(request.body, "change_to");
    if (!enabled || !enabled->is_boolean()) return missingParameter("change_to");
    auto& state = server.state<AdminState>();
    // Falls back to the stored address in the way changeCaptcha() does with its keys, so
    // verification can be turned on again without repeating address and password.
    const QString address =
        textField(request.body, "verify_email").value_or(jsonString(server.info(), "verify_email").value_or(QString()));
    const QString mailPassword = textField(request.body, "email_password").value_or(state.emailPassword);
    // Checked only when turning verification on. The address merely has to contain an "@"; nothing
    // is sent to try it.
    if (enabled->get<bool>() && (!address.contains(u'@') || mailPassword.isEmpty()))
        return invalidRequest(QStringLiteral("E-mail verification needs a sender address and its password"));
    server.info()["email_activate"] = enabled->get<bool>();
    // An empty address is not written, so turning verification off leaves an earlier address in
    // place.
    if (!address.isEmpty()) server.info()["verify_email"] = toStd(address);
    state.emailPassword = mailPassword;
    return done();
}

// One endpoint's limit: {"requests": n, "range": seconds} as the settings editor's help
// describes it (n = -1: unlimited), or a bare request count.
bool isRateLimit(const OvJson& value)
{
    const auto integerAtLeast = [](const OvJson& number, qint64 least) {
        return number.is_number_integer() && number.get<qint64>() >= least;
    };
    // A bare count: -1, 0 and 100 pass, -2 and a text do not. It has to be dealt with first, as
    // the lookups below are meant for objects.
    if (!value.is_object()) return integerAtLeast(value, -1);
    const auto requests = value.find("requests");
    const auto range = value.find("range");
    // Both members are needed: {"requests": -1, "range": 60} passes, {"requests": 10} and
    // {"requests": 10, "range": 0} do not.
    return requests != value.end() && range != value.end() && integerAtLeast(*requests, -1) &&
           integerAtLeast(*range, 1);
}

Reply changeRateLimits(TestServer& server, const Request& request)
{
    if (!isRoot(server, *request.uid)) return permissionDenied();
    const auto it = request.body.find("rate_limits");
    if (it == request.body.end()) return missingParameter("rate_limits");
    // Null is a valid value and clears all limits, in contrast to a missing key, which is refused
    // above.
    if (!it->is_null() && !it->is_object()) return invalidRequest(QStringLiteral("\"rate_limits\" must be an object"));
    if (it->is_object()) {
        for (const auto& [key, value] : it->items()) {
            if (!isRateLimit(value))
                return invalidRequest(QStringLiteral(
                    "Each rate limit must be {\"requests\": at least -1, \"range\": seconds} or a request count"));
        }
    }
    // Replaces the whole set and does not merge: an endpoint left out of the request loses the
    // limit it had. This line is reached only after all entries have passed.
    server.info()["rate_limits"] = it->is_null() ? OvJson::object() : *it;
    return done();
}

Reply uploadDefaultAvatar(TestServer& server, const Request& request)
{
    if (!isAdmin(server, *request.uid)) return permissionDenied();
    const std::optional<QString> kind = textField(request.body, "type");
    const std::optional<QString> pic = textField(request.body, "pic");
    static const QStringList kinds{"logo", "forum", "user", "group"};
    if (!kind || !kinds.contains(*kind)) return invalidRequest(QStringLiteral("Unknown default asset"));
    if (!pic) return missingParameter("pic");
    // The option makes one wrong character fail the whole text, where the default would skip it.
    // Characters outside Latin-1 become "?" in the conversion, which is not in the Base64
    // alphabet, so they fail too.
    const auto decoded = QByteArray::fromBase64Encoding(pic->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return Reply::error(QStringLiteral("VALIDATION_INVALID_BASE64"), QStringLiteral("Base64 data is invalid"));
    // The limit applies to the decoded bytes, not to the longer text: four Base64 characters carry
    // up to three bytes. Without the setting it is 5 MiB.
    if (decoded.decoded.size() > infoInteger(server, "max_avatar_size", 5242880))
        return Reply::error(QStringLiteral("FILE_TOO_LARGE"), QStringLiteral("File exceeds the maximum size"));
    server.state<AdminState>().defaultAvatars[*kind] = decoded.decoded;
    return done();
}

Reply storageInfo(TestServer& server, const Request& request)
{
    seedFiles(server);
    qint64 used = 0;
    int count = 0;
    for (const StoredFile& file : server.state<AdminState>().files) {
        // A shared file counts with its full size for each holder. An account with its seeded
        // files alone uses 2048 + 348160 + 1048576 = 1398784 bytes in 3 files.
        if (file.references.contains(*request.uid)) {
            used += file.size;
            ++count;
        }
    }
    OvJson reply = OvJson::object();
    reply["used"] = used;
    // The quota is only reported here; -1 stands in when the setting is missing.
    reply["quota"] = infoInteger(server, "user_storage_quota", -1);
    reply["file_count"] = count;
    return Reply::ok(std::move(reply));
}

Reply userFiles(TestServer& server, const Request& request)
{
    seedFiles(server);
    OvJson files = OvJson::array();
    for (const StoredFile& file : server.state<AdminState>().files) {
        // Goes by holders, so files uploaded by others appear as well, and a file the user
        // dereferenced is gone from the list even if the user uploaded it.
        if (file.references.contains(*request.uid)) files.push_back(userFileObject(file));
    }
    return Reply::ok(std::move(files));
}

// The uploader deletes the file for everybody.
Reply deleteOwnFile(TestServer& server, const Request& request)
{
    seedFiles(server);
    Reply refusal;
    const std::optional<QString> hash = hashParameter(request.body, &refusal);
    if (!hash) return refusal;
    auto& state = server.state<AdminState>();
    const StoredFile* file = findFile(state, *hash);
    if (!file) return fileUnavailable();
    // Being a holder is not enough: for the welcome guide everybody but its uploader is refused.
    // The uploader keeps this right after dropping the own reference, as long as the file exists.
    if (file->uploaderUid != *request.uid)
        return Reply::error(QStringLiteral("FILE_NOT_OWNED"), QStringLiteral("You do not own this file"));
    removeFile(state, *hash);
    return done();
}

// Drops the user's own reference; a file nobody holds any more is removed.
Reply dereference(TestServer& server, const Request& request)
{
    seedFiles(server);
    Reply refusal;
    const std::optional<QString> hash = hashParameter(request.body, &refusal);
    if (!hash) return refusal;
    auto& state = server.state<AdminState>();
    StoredFile* file = findFile(state, *hash);
    // A file that others hold but this user does not gets the same reply as an unknown hash.
    if (!file || !file->references.contains(*request.uid)) return fileUnavailable();
    file->references.removeAll(*request.uid);
    // The entry may be gone after this, so "file" must not be used any further. A notes file has
    // one holder and disappears here; the guide stays until its last holder drops it.
    if (file->references.isEmpty()) removeFile(state, *hash);
    return done();
}

} // namespace
} // namespace admin_routes

// Connects each path with its handler. The handlers keep a pointer to the server, so the server
// has to stay at the same address for as long as it takes requests.
void registerAdminRoutes(TestServer& server)
{
    using namespace admin_routes;
    TestServer* s = &server;
    // Takes a plain function pointer, so a handler needs exactly this signature. The inner lambda
    // copies the pointer and the handler, so it does not depend on "route" after this function
    // returns.
    const auto route = [s](const char* path, Reply (*handler)(TestServer&, const Request&)) {
        s->onEnvelope(QLatin1String(path), [s, handler](const Request& request) { return handler(*s, request); });
    };
    route("/auth/manage/list", listUsers);
    route("/auth/manage/delete", deleteUser);
    route("/auth/manage/ban", banUser);
    route("/auth/change_auth", changeAuth);
    route("/auth/manage/update", updateUser);
    route("/auth/manage/create", createUser);
    route("/file/admin_get_all_files", allFiles);
    route("/file/admin_force_delete_file", forceDeleteFile);
    route("/auth/server_settings/query", querySettings);
    route("/auth/server_settings/update", updateSettings);
    route("/auth/change_captcha", changeCaptcha);
    route("/auth/change_email_verify", changeEmailVerify);
    route("/auth/change_rate_limits", changeRateLimits);
    route("/avatar/upload_default_avatar", uploadDefaultAvatar);
    route("/file/get_storage_info", storageInfo);
    route("/file/get_user_files", userFiles);
    route("/file/delete_file", deleteOwnFile);
    route("/file/dereference_file", dereference);
}

// Puts an upload made elsewhere into the file store, so that it shows up in the listings and the
// storage use. Nothing is checked against the quota here.
void recordUserUpload(TestServer& server, qint64 uid, const QString& hash, const QString& fileName, qint64 size)
{
    using namespace admin_routes;
    // Comes first so that an upload with the hash of a seeded file finds that entry instead of
    // adding a second one with the same hash.
    seedFiles(server);
    auto& state = server.state<AdminState>();
    if (StoredFile* file = findFile(state, hash)) {
        // A known hash only adds a holder: name, size, uploader and time stay those of the first
        // upload. Uploading the same file twice changes nothing, which keeps each user in the list
        // once and the counts right.
        if (!file->references.contains(uid)) file->references.append(uid);
        return;
    }
    // Made once and shared by later calls. The type is found from the file name alone, as the
    // contents are not passed in: "a.png" gives "image/png", and an unknown extension gives
    // "application/octet-stream".
    static const QMimeDatabase database;
    state.files.append({hash,
                        fileName,
                        database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name(),
                        size,
                        uid,
                        QDateTime::currentSecsSinceEpoch(),
                        {uid}});
}

} // namespace ovtest
