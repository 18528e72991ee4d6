/*
 * Keeps users, groups and messages in memory, and fills them one by one or from a JSON seed. The
 * add methods check ids, assign free ones and return -1 on refusal; the loaders add the checks
 * that need other records, such as whether an owner or sender exists. Messages live in a list per
 * conversation, sorted by seq, with side indexes from mid and client id that addMessage keeps in
 * step. load works on a copy, so a bad seed changes nothing. There is no locking here.
 */
#include "test_data.h"

#include "server_crypto.h"

#include <QDateTime>

#include <algorithm>
#include <openssl/crypto.h>

namespace ovtest {

namespace {

// addUser, setPassword and checkPassword all depend on this one salt-then-password order; changing
// it makes the stored digests unmatchable.
QByteArray passwordDigest(const QByteArray& salt, const QString& password)
{
    return ServerCrypto::sha256(salt + password.toUtf8());
}

// Reading one seed entry; the first problem is kept as the error text.
class EntryReader
{
public:
    // Keeps a reference, so the JSON entry must outlive the reader. For a non-object the error is
    // set at once and later lookups find nothing.
    EntryReader(const OvJson& entry, QString where) : m_entry(entry), m_where(std::move(where))
    {
        if (!entry.is_object()) m_error = m_where + QStringLiteral(": must be an object");
    }
    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    // Later problems are dropped, so the text names the first one, as in: users[2]: "username" is
    // missing.
    void fail(const QString& problem)
    {
        if (m_error.isEmpty()) m_error = m_where + QStringLiteral(": ") + problem;
    }
    // Returns the fallback on a missing or wrong value, which lets a loader read all its fields in
    // a row and test ok() once afterwards. A number written as 3.0 is not accepted as an integer.
    qint64 integer(const char* key, bool required, qint64 fallback = 0)
    {
        const OvJson* value = find(key);
        if (!value) {
            if (required) fail(QStringLiteral("\"%1\" is missing").arg(QLatin1String(key)));
            return fallback;
        }
        if (!value->is_number_integer()) {
            fail(QStringLiteral("\"%1\" must be an integer").arg(QLatin1String(key)));
            return fallback;
        }
        return value->get<qint64>();
    }
    QString text(const char* key, bool required, const QString& fallback = {})
    {
        const OvJson* value = find(key);
        if (!value) {
            if (required) fail(QStringLiteral("\"%1\" is missing").arg(QLatin1String(key)));
            return fallback;
        }
        if (!value->is_string()) {
            fail(QStringLiteral("\"%1\" must be a text").arg(QLatin1String(key)));
            return fallback;
        }
        return fromStd(value->get<std::string>());
    }
    bool has(const char* key) const { return find(key) != nullptr; }
    // A JSON null counts as missing, so a required field set to null is reported as missing and an
    // optional one takes its fallback. The pointer refers into the entry itself.
    const OvJson* find(const char* key) const
    {
        if (!m_entry.is_object()) return nullptr;
        const auto it = m_entry.find(key);
        return it == m_entry.end() || it->is_null() ? nullptr : &*it;
    }

private:
    const OvJson& m_entry;
    QString m_where;
    QString m_error;
};

// An absent list is fine, but an explicit null is refused, unlike null fields inside an entry.
bool listOf(const OvJson& data, const char* key, QString* error)
{
    const auto it = data.find(key);
    if (it == data.end() || it->is_array()) return true;
    if (error) *error = QStringLiteral("\"%1\" must be a list").arg(QLatin1String(key));
    return false;
}

// Always returns false, so that a caller can set the text and fail in one return statement.
bool setError(QString* error, const QString& text)
{
    if (error) *error = text;
    return false;
}

} // namespace

qint64 TestData::addUser(const QString& username, const QString& password, const QString& stat, const QString& email,
                         qint64 uid)
{
    // Names are compared exactly, so "Ann" and "ann" are two users.
    if (username.isEmpty() || userByName(username) || uid < 0 || (uid > 0 && m_users.contains(uid))) return -1;
    // The map is sorted, so lastKey is the highest uid. If the only user is 5, the next is 10000;
    // after 10007 comes 10008. Gaps are not filled.
    if (uid == 0) uid = m_users.isEmpty() ? FirstUid : std::max(FirstUid, m_users.lastKey() + 1);
    TestUser user;
    user.uid = uid;
    user.username = username;
    user.stat = stat;
    user.email = email;
    // An empty password is hashed like any other and can be used to sign in; only an empty salt
    // marks a user without a password.
    user.passwordSalt = ServerCrypto::randomBytes(16);
    user.passwordHash = passwordDigest(user.passwordSalt, password);
    m_users.insert(uid, user);
    return uid;
}

// The pointer refers into the map. Do not keep it across a successful load, which replaces the
// map.
const TestUser* TestData::user(qint64 uid) const
{
    const auto it = m_users.constFind(uid);
    return it == m_users.constEnd() ? nullptr : &*it;
}

bool TestData::setUserStat(qint64 uid, const QString& stat)
{
    const auto it = m_users.find(uid);
    if (it == m_users.end()) return false;
    it->stat = stat;
    return true;
}

const TestUser* TestData::userByName(const QString& username) const
{
    for (const TestUser& user : m_users) {
        if (user.username == username) return &user;
    }
    return nullptr;
}

bool TestData::checkPassword(qint64 uid, const QString& password) const
{
    const TestUser* found = user(uid);
    if (!found || found->passwordSalt.isEmpty()) return false;
    const QByteArray digest = passwordDigest(found->passwordSalt, password);
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // sides. Its running time does not depend on where they differ.
    return digest.size() == found->passwordHash.size() &&
           CRYPTO_memcmp(digest.constData(), found->passwordHash.constData(), static_cast<size_t>(digest.size())) == 0;
}

bool TestData::setPassword(qint64 uid, const QString& password)
{
    const auto it = m_users.find(uid);
    if (it == m_users.end()) return false;
    // A fresh salt gives a new digest even for the same password. This also gives a password to a
    // user who was loaded without one.
    it->passwordSalt = ServerCrypto::randomBytes(16);
    it->passwordHash = passwordDigest(it->passwordSalt, password);
    return true;
}

qint64 TestData::addGroup(TestGroup group)
{
    // Whether the owner is a known user is not checked here; loadGroups does that before calling.
    if (group.gid < 0 || (group.gid > 0 && m_groups.contains(group.gid))) return -1;
    if (group.gid == 0) group.gid = m_groups.isEmpty() ? 1 : m_groups.lastKey() + 1;
    if (group.ownerUid > 0 && !group.members.contains(group.ownerUid)) group.members.prepend(group.ownerUid);
    m_groups.insert(group.gid, group);
    return group.gid;
}

const TestGroup* TestData::group(qint64 gid) const
{
    const auto it = m_groups.constFind(gid);
    return it == m_groups.constEnd() ? nullptr : &*it;
}

// Allows changes to a stored group in place. Leave gid alone, because it is also the map key and
// changing it would make the two disagree.
TestGroup* TestData::group(qint64 gid)
{
    const auto it = m_groups.find(gid);
    return it == m_groups.end() ? nullptr : &*it;
}

QString TestData::conversationKey(qint64 uid, const QString& room)
{
    if (room.size() < 2 || (room[0] != u'U' && room[0] != u'G')) return {};
    bool ok = false;
    const qint64 id = room.mid(1).toLongLong(&ok);
    // Converting the number back to text rejects other spellings of an id, such as "U007" or
    // "U+7", which would otherwise name the same peer.
    if (!ok || id <= 0 || room.mid(1) != QString::number(id)) return {};
    // A group room is its own key, and uid is not looked at.
    if (room[0] == u'G') return room;
    if (uid <= 0 || uid == id) return {};
    // Ordering the two ids gives both sides one key: 10002 writing to "U10001" and 10001 writing
    // to "U10002" both get "U10001:10002".
    return QStringLiteral("U%1:%2").arg(std::min(uid, id)).arg(std::max(uid, id));
}

qint64 TestData::addMessage(TestMessage message)
{
    const QString key = conversationKey(message.senderUid, message.room);
    if (key.isEmpty() || message.mid < 0 || message.seq < 0 || m_messageConversation.contains(message.mid)) return -1;
    // This creates the list when the conversation is new. An empty list cannot contain the seq, so
    // the refusal below never leaves an empty conversation behind.
    QList<TestMessage>& list = m_conversations[key];
    if (message.seq > 0 &&
        std::any_of(list.cbegin(), list.cend(), [&](const TestMessage& m) { return m.seq == message.seq; }))
        return -1;
    if (message.mid == 0) message.mid = m_lastMid + 1;
    // The list is sorted, so its last entry has the highest seq: after 1, 2, 5 the next is 6.
    // Numbering is separate for each conversation, while mids are shared by all of them.
    if (message.seq == 0) message.seq = list.isEmpty() ? 1 : list.last().seq + 1;
    if (message.time == 0) message.time = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    // A given seq may fall between existing ones: 3 goes before 5 in 1, 2, 5. This keeps the order
    // that messages() promises and that numbering by the last entry needs.
    const auto position = std::upper_bound(list.begin(), list.end(), message.seq,
                                           [](qint64 seq, const TestMessage& m) { return seq < m.seq; });
    list.insert(position, message);
    m_messageConversation.insert(message.mid, key);
    // Storing the same client id again for one sender makes the index point to the newer mid.
    // Callers that want to detect a resend must ask midOfClientMid first.
    if (!message.clientMid.isEmpty()) m_clientMids.insert({message.senderUid, message.clientMid}, message.mid);
    // A given mid may lie below earlier ones, so the counter only moves up.
    m_lastMid = std::max(m_lastMid, message.mid);
    return message.mid;
}

// Goes from mid to conversation key and then scans that one list, because positions shift when a
// message is inserted in the middle.
const TestMessage* TestData::message(qint64 mid) const
{
    const auto key = m_messageConversation.constFind(mid);
    if (key == m_messageConversation.constEnd()) return nullptr;
    const auto list = m_conversations.constFind(key.value());
    if (list == m_conversations.constEnd()) return nullptr;
    for (const TestMessage& message : list.value()) {
        if (message.mid == mid) return &message;
    }
    return nullptr;
}

std::optional<qint64> TestData::midOfClientMid(qint64 senderUid, const QString& clientMid) const
{
    const auto it = m_clientMids.constFind({senderUid, clientMid});
    if (it == m_clientMids.constEnd()) return std::nullopt;
    return it.value();
}

bool TestData::load(const OvJson& data, QString* error)
{
    if (!data.is_object()) return setError(error, QStringLiteral("the seed data must be a JSON object"));
    if (!listOf(data, "users", error) || !listOf(data, "groups", error) || !listOf(data, "messages", error))
        return false;
    // All loading happens on this copy, which replaces the current data only after the last entry
    // has passed. As it starts with the existing data, a seed may refer to users and groups
    // already present.
    TestData next = *this;
    const OvJson empty = OvJson::array();
    // The order matters: groups are checked against users, and messages against both.
    if (!next.loadUsers(data.value("users", empty), error) || !next.loadGroups(data.value("groups", empty), error) ||
        !next.loadMessages(data.value("messages", empty), error))
        return false;
    *this = std::move(next);
    return true;
}

bool TestData::loadUsers(const OvJson& list, QString* error)
{
    for (size_t i = 0; i < list.size(); ++i) {
        EntryReader entry(list[i], QStringLiteral("users[%1]").arg(i));
        const qint64 uid = entry.integer("uid", false);
        const QString username = entry.text("username", true);
        const QString password = entry.text("password", false);
        const QString stat = entry.text("stat", false, QStringLiteral("user"));
        const QString email = entry.text("email", false);
        if (entry.ok() && uid < 0) entry.fail(QStringLiteral("\"uid\" must be positive"));
        if (entry.ok() && username.isEmpty()) entry.fail(QStringLiteral("\"username\" is empty"));
        if (!entry.ok()) return setError(error, entry.error());
        // A uid left out is 0 and gets the next free one, so entry order counts. If the first
        // entry is given 10000 this way, a later entry asking for 10000 is refused.
        const qint64 added = addUser(username, password, stat, email, uid);
        if (added < 0) return setError(error, QStringLiteral("users[%1]: the uid or username is taken").arg(i));
        // addUser has just stored a digest of the empty text, which would let an empty password
        // pass. Clearing both fields blocks password sign-in, whereas an explicit "" in the seed
        // stays a usable empty password.
        if (!entry.has("password")) {
            m_users[added].passwordSalt.clear();
            m_users[added].passwordHash.clear();
        }
    }
    return true;
}

bool TestData::loadGroups(const OvJson& list, QString* error)
{
    for (size_t i = 0; i < list.size(); ++i) {
        EntryReader entry(list[i], QStringLiteral("groups[%1]").arg(i));
        TestGroup group;
        group.gid = entry.integer("gid", false);
        group.groupname = entry.text("groupname", true);
        group.ownerUid = entry.integer("owner", true);
        group.introduction = entry.text("introduction", false);
        if (entry.ok() && !user(group.ownerUid)) entry.fail(QStringLiteral("the owner is not a user"));
        if (const OvJson* members = entry.find("members"); members && entry.ok()) {
            if (!members->is_array()) entry.fail(QStringLiteral("\"members\" must be a list"));
            // Testing ok() in the loop condition skips a value that is not a list and stops at the
            // first bad member. Repeated ids are dropped, and addGroup puts in the owner if the
            // list lacks it.
            for (size_t m = 0; entry.ok() && m < members->size(); ++m) {
                const OvJson& member = (*members)[m];
                if (!member.is_number_integer() || !user(member.get<qint64>()))
                    entry.fail(QStringLiteral("members[%1] is not a user id").arg(m));
                else if (!group.members.contains(member.get<qint64>()))
                    group.members.append(member.get<qint64>());
            }
        }
        if (!entry.ok()) return setError(error, entry.error());
        if (addGroup(group) < 0) return setError(error, QStringLiteral("groups[%1]: the gid is taken").arg(i));
    }
    return true;
}

bool TestData::loadMessages(const OvJson& list, QString* error)
{
    for (size_t i = 0; i < list.size(); ++i) {
        EntryReader entry(list[i], QStringLiteral("messages[%1]").arg(i));
        TestMessage message;
        message.mid = entry.integer("mid", false);
        message.clientMid = entry.text("client_mid", false);
        message.room = entry.text("room", true);
        message.senderUid = entry.integer("sender", true);
        message.content = entry.text("content", true);
        message.type = entry.text("type", false, QStringLiteral("text"));
        message.seq = entry.integer("seq", false);
        // Without a time the field stays 0, which addMessage turns into the current time.
        // Fractions of a second are kept.
        if (const OvJson* time = entry.find("time")) {
            if (time->is_number())
                message.time = time->get<double>();
            else
                entry.fail(QStringLiteral("\"time\" must be a number"));
        }
        if (entry.ok() && !user(message.senderUid)) entry.fail(QStringLiteral("the sender is not a user"));
        if (entry.ok() && message.room.startsWith(u'G')) {
            // Text that is not a number converts to 0, and no group has gid 0, so a malformed room
            // fails here as well.
            const TestGroup* target = group(message.room.mid(1).toLongLong());
            if (!target || !target->members.contains(message.senderUid))
                entry.fail(QStringLiteral("the sender is not a member of group room %1").arg(message.room));
        } else if (entry.ok() && !user(message.room.mid(1).toLongLong())) {
            entry.fail(QStringLiteral("the room %1 names no user").arg(message.room));
        }
        if (!entry.ok()) return setError(error, entry.error());
        // This call makes the final check of the room format. A room like "X10000" passes the user
        // lookup above if that user exists, but conversationKey accepts only U and G.
        if (addMessage(message) < 0)
            return setError(error, QStringLiteral("messages[%1]: malformed room, or the mid or seq is taken").arg(i));
    }
    return true;
}

} // namespace ovtest
