/*
 * Holds the editable state of a server settings form, keyed by field id, and moves it between the
 * form and the server. load() fetches a configuration, applySettings() spreads it over the texts,
 * switches and choices, and captureBaseline() records that state as unmodified. Each accepted edit
 * then passes through edited(), which compares the form with the baseline to set the dirty flag
 * before it announces the change. save() validates, copies the values while the form is still
 * idle, sends up to four requests in a fixed order and loads again. The loading and saving flags
 * keep these operations from overlapping, and both coroutines check that the editor still exists
 * after each wait.
 */
#include "features/server_settings/server_settings_editor.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "features/server_settings/server_settings_limits.h"
#include "session/auth_state.h"
#include "shell/feature_flags.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>

#include <exception>
#include <utility>

Q_LOGGING_CATEGORY(lcServerSettings, "ServerSettingsScreen")

namespace {

// The nine feature switches and the member of OvFeatureFlags each one edits.
struct FeatureSwitch {
    const char* id;
    // A pointer to member lets one table serve both reading and writing of a flag on any
    // OvFeatureFlags object.
    bool OvFeatureFlags::*member;
};

constexpr FeatureSwitch kFeatureSwitches[] = {
    {"featurePrivateChat", &OvFeatureFlags::privateChat}, {"featureGroupChat", &OvFeatureFlags::groupChat},
    {"featureGroupCreate", &OvFeatureFlags::groupCreate}, {"featureFriendRequest", &OvFeatureFlags::friendRequest},
    {"featureReadReceipt", &OvFeatureFlags::readReceipt}, {"featureForum", &OvFeatureFlags::forum},
    {"featureSticker", &OvFeatureFlags::sticker},         {"featureAnnouncement", &OvFeatureFlags::announcement},
    {"featurePresence", &OvFeatureFlags::presence},
};

// Returns null for an id that is not a feature, and callers use that test to tell features from
// plain switches. A pointer to the first member of the struct still tests as non-null, so the
// order of members does not matter.
bool OvFeatureFlags::*featureMember(const QString& id)
{
    for (const FeatureSwitch& feature : kFeatureSwitches) {
        if (id == QLatin1String(feature.id)) return feature.member;
    }
    return nullptr;
}

// The settings switches (not the features) with their values before the first load.
const QList<std::pair<QString, bool>>& plainSwitchDefaults()
{
    // These ids also drive switchFieldIds() and scalarSnapshot(). A switch added here needs a line
    // in applySettings() too, otherwise load() and undo() leave its last edited value in place.
    static const QList<std::pair<QString, bool>> defaults{
        {QStringLiteral("captcha"), false},
        {QStringLiteral("mediaFeatures"), true},
        {QStringLiteral("emailEnabled"), false},
        {QStringLiteral("smtpUseSsl"), true},
        {QStringLiteral("reverseProxyEnabled"), false},
        {QStringLiteral("legacyAuthEnabled"), true},
        {QStringLiteral("allowRegister"), true},
        {QStringLiteral("platformAuthEnabled"), false},
        {QStringLiteral("platformAuthTokenClear"), false},
    };
    return defaults;
}

QString numberText(qint64 value)
{
    return QString::number(value);
}

// An integer as the form reads it: an optional sign, then decimal digits or
// "0x" and hexadecimal digits. Leading zeros are decimal, never octal.
std::optional<qint64> parseFormInteger(const QString& raw)
{
    QString text = raw.trimmed();
    bool negative = false;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
        negative = text.startsWith(QLatin1Char('-'));
        text.remove(0, 1);
    }
    int base = 10;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text.remove(0, 2);
    }
    if (text.isEmpty()) return std::nullopt;
    // Checking each character by hand keeps out what toLongLong() would tolerate, such as a second
    // sign: "+-5" still holds "-5" here and is rejected.
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool hexLetter =
            (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!digit && !(base == 16 && hexLetter)) return std::nullopt;
    }
    bool ok = false;
    const qint64 magnitude = text.toLongLong(&ok, base);
    // Overflow ends here. The magnitude is parsed without its sign, so it is at most
    // 9223372036854775807 and negating it cannot overflow; the price is that
    // "-9223372036854775808" is rejected as well.
    if (!ok) return std::nullopt;
    return negative ? -magnitude : magnitude;
}

} // namespace

// Gives every known id an entry, because setText() and setSwitch() refuse ids that their maps do
// not contain. With no baseline yet, edits made before the first load do not count as dirty.
ServerSettingsEditor::ServerSettingsEditor(QObject* parent) : QObject(parent)
{
    for (const QString& id : textFieldIds())
        m_texts.insert(id, QString());
    for (const auto& [id, value] : plainSwitchDefaults())
        m_switches.insert(id, value);
}

ServerSettingsEditor::~ServerSettingsEditor() = default;

// Defines which text fields exist: the constructor creates their entries from this list and
// computeDirty() compares just these, so a field left out could neither be edited through
// setText() nor mark the form dirty.
const QStringList& ServerSettingsEditor::textFieldIds()
{
    static const QStringList ids{
        QStringLiteral("serverName"),
        QStringLiteral("fileLastTime"),
        QStringLiteral("groupsLimit"),
        QStringLiteral("singleGroupMaxPeople"),
        QStringLiteral("maxFileSize"),
        QStringLiteral("maxMessageLength"),
        QStringLiteral("maxStickerPacks"),
        QStringLiteral("maxStickersPerPack"),
        QStringLiteral("dailyStickerPackLimit"),
        QStringLiteral("maxStickerSize"),
        QStringLiteral("smtpHost"),
        QStringLiteral("smtpPort"),
        QStringLiteral("verifyEmail"),
        QStringLiteral("emailPassword"),
        QStringLiteral("proxyCount"),
        QStringLiteral("defaultJoinTargets"),
        QStringLiteral("jwtExpiresSeconds"),
        QStringLiteral("jwtRefreshExpiresSeconds"),
        QStringLiteral("jwtMaxPerUser"),
        QStringLiteral("externalAuthUrl"),
        QStringLiteral("platformAuthIssuer"),
        QStringLiteral("platformAuthAllowIps"),
        QStringLiteral("platformAuthSharedToken"),
        QStringLiteral("captchaSiteKey"),
        QStringLiteral("captchaSecret"),
        QStringLiteral("rateLimits"),
        QStringLiteral("minGroupNameLength"),
        QStringLiteral("maxGroupNameLength"),
        QStringLiteral("minUsernameLength"),
        QStringLiteral("minPasswordLength"),
        QStringLiteral("maxSignLength"),
        QStringLiteral("maxIntroductionLength"),
        QStringLiteral("maxPostContentLength"),
        QStringLiteral("maxAvatarSize"),
        QStringLiteral("userStorageQuota"),
        QStringLiteral("maxUserStorageQuota"),
        QStringLiteral("maxStickerStorageQuota"),
    };
    return ids;
}

// Fields whose value -1 means "unlimited". setUnlimited() writes "-1" into them, so the limits
// table has to allow unlimited for the same ids, or a minimum above -1 makes validate() reject the
// value.
const QStringList& ServerSettingsEditor::unlimitedFieldIds()
{
    static const QStringList ids{
        QStringLiteral("groupsLimit"),
        QStringLiteral("singleGroupMaxPeople"),
        QStringLiteral("maxFileSize"),
        QStringLiteral("maxStickerPacks"),
        QStringLiteral("maxStickersPerPack"),
        QStringLiteral("dailyStickerPackLimit"),
        QStringLiteral("maxStickerSize"),
        QStringLiteral("jwtMaxPerUser"),
        QStringLiteral("maxSignLength"),
        QStringLiteral("maxIntroductionLength"),
        QStringLiteral("maxPostContentLength"),
        QStringLiteral("maxAvatarSize"),
        QStringLiteral("userStorageQuota"),
        QStringLiteral("maxUserStorageQuota"),
        QStringLiteral("maxStickerStorageQuota"),
    };
    return ids;
}

const QStringList& ServerSettingsEditor::switchFieldIds()
{
    // The lambda runs once, on the first call, and puts the plain switches before the features.
    static const QStringList ids = [] {
        QStringList all;
        for (const auto& entry : plainSwitchDefaults())
            all << entry.first;
        for (const FeatureSwitch& feature : kFeatureSwitches)
            all << QString::fromLatin1(feature.id);
        return all;
    }();
    return ids;
}

// Needs a root profile, a user id, and either a password or a token in jwt mode. load() and save()
// dereference the user id without a further test, so they rely on this check having passed. In the
// token case without a password they send an empty password string.
bool ServerSettingsEditor::canManageServer()
{
    const AuthState& auth = AuthState::instance();
    if (!auth.profile() || auth.profile()->normalizedStat() != QLatin1String("root")) return false;
    if (!auth.uid()) return false;
    if (auth.password()) return true;
    return auth.authMode() == OvAuthMode::jwt && auth.token().has_value();
}

// --- values -------------------------------------------------------------------

QString ServerSettingsEditor::text(const QString& id) const
{
    return m_texts.value(id);
}

// True means the form now holds the text, even if it already did; in that case no signal is sent.
// False means the id is unknown or a save is running.
bool ServerSettingsEditor::setText(const QString& id, const QString& text)
{
    if (m_saving || !m_texts.contains(id)) return false;
    if (m_texts.value(id) == text) return true;
    m_texts.insert(id, text);
    return edited();
}

// Features live in m_features and the other switches in m_switches, so the feature table is asked
// first. An unknown id reads as off.
bool ServerSettingsEditor::switchValue(const QString& id) const
{
    if (bool OvFeatureFlags::*member = featureMember(id)) return m_features.*member;
    return m_switches.value(id, false);
}

// Follows the same split as switchValue(). Setting the value a switch already has succeeds without
// a signal, which keeps a widget that echoes the value back from starting a loop.
bool ServerSettingsEditor::setSwitch(const QString& id, bool on)
{
    if (m_saving) return false;
    if (bool OvFeatureFlags::*member = featureMember(id)) {
        if (m_features.*member == on) return true;
        OvFeatureFlags next = m_features;
        next.*member = on;
        m_features = next;
    } else if (m_switches.contains(id)) {
        if (m_switches.value(id) == on) return true;
        m_switches.insert(id, on);
    } else {
        return false;
    }
    return edited();
}

bool ServerSettingsEditor::setCaptchaProvider(const QString& provider)
{
    return setChoice(m_captchaProvider, provider);
}

bool ServerSettingsEditor::setFileDownloadMode(const QString& mode)
{
    return setChoice(m_fileDownloadMode, mode);
}

// The reference is to the member being edited, so both choice setters share the saving guard and
// the change signal. Any non-empty value is accepted; it is not compared with a list of known
// choices.
bool ServerSettingsEditor::setChoice(QString& field, const QString& value)
{
    if (m_saving || value.isEmpty()) return false;
    if (value == field) return true;
    field = value;
    return edited();
}

// Swaps a field between its number and "-1" and remembers the number. With "50" in groupsLimit,
// switching on stores "50" and shows "-1", and switching off brings "50" back.
bool ServerSettingsEditor::setUnlimited(const QString& id, bool unlimited)
{
    if (m_saving || !unlimitedFieldIds().contains(id)) return false;
    if (m_unlimited.contains(id) == unlimited) return true;
    if (unlimited) {
        // The number has to be saved before the text is overwritten with "-1" below, or there
        // would be nothing to return to.
        m_restore.insert(id, m_texts.value(id).trimmed());
        m_unlimited.insert(id);
        m_texts.insert(id, QStringLiteral("-1"));
    } else {
        m_unlimited.remove(id);
        // There is no kept number when the field was already unlimited at the last baseline. The
        // text then becomes blank, which parseIntegerField() rejects, so a number must be entered
        // before saving.
        const std::optional<QString> kept = m_restore.value(id);
        const QString restore = kept ? kept->trimmed() : QString();
        // A "-1" typed by hand before switching on is also kept as the old text. Restoring it
        // would leave the field unlimited in effect while its switch is off, so it becomes blank
        // instead.
        m_texts.insert(id, restore == QLatin1String("-1") ? QString() : restore);
    }
    return edited();
}

// The ports are read from the last loaded configuration and not from the form, so edits do not
// affect them. Before a load, after a failed one, or for another id the result is empty.
QString ServerSettingsEditor::tileValue(const QString& id) const
{
    if (!m_loaded) return {};
    if (id == QLatin1String("portApi")) return numberText(m_loaded->portApi);
    if (id == QLatin1String("portTcp")) return numberText(m_loaded->portTcp);
    return {};
}

// --- load, apply, baseline -------------------------------------------------------

void ServerSettingsEditor::applySettings(const OvServerConfig& s)
{
    auto set = [this](const char* id, const QString& value) { m_texts.insert(QString::fromLatin1(id), value); };
    set("serverName", s.serverName);
    set("fileLastTime", numberText(s.fileLastTime.value_or(0)));
    set("groupsLimit", numberText(s.groupsLimit.value_or(-1)));
    set("singleGroupMaxPeople", numberText(s.singleGroupMaxPeople.value_or(-1)));
    set("maxFileSize", numberText(s.maxFileSize.value_or(-1)));
    set("maxMessageLength", numberText(s.maxMessageLength.value_or(10000)));
    set("maxStickerPacks", numberText(s.maxStickerPacks));
    set("maxStickersPerPack", numberText(s.maxStickersPerPack));
    set("dailyStickerPackLimit", numberText(s.dailyStickerPackLimit));
    set("maxStickerSize", numberText(s.maxStickerSize));
    set("smtpHost", s.smtpHost.value_or(QString()));
    set("smtpPort", numberText(s.smtpPort.value_or(465)));
    set("verifyEmail", s.verifyEmail.value_or(QString()));
    set("emailPassword", QString());
    set("proxyCount", numberText(s.proxyCount.value_or(1)));
    set("defaultJoinTargets", s.defaultJoinTargets.join(QLatin1Char(' ')));
    set("jwtExpiresSeconds", numberText(s.jwtExpiresSeconds.value_or(604800)));
    set("jwtRefreshExpiresSeconds", numberText(s.jwtRefreshExpiresSeconds.value_or(604800)));
    set("jwtMaxPerUser", numberText(s.jwtMaxPerUser.value_or(5)));
    set("externalAuthUrl", s.externalAuthUrl.value_or(QString()));
    set("platformAuthIssuer", s.platformAuthIssuer);
    set("platformAuthAllowIps", s.platformAuthAllowIps);
    set("platformAuthSharedToken", QString());
    set("captchaSiteKey", s.captchaSiteKey);
    set("captchaSecret", QString());
    // A missing, non-object or empty set of limits is shown as blank text, which parseRateLimits()
    // reads back as "no limits given". For the others, the replace handler substitutes invalid
    // UTF-8 while writing the text, where the default handler would throw.
    const bool hasLimits = s.rateLimits && s.rateLimits->is_object() && !s.rateLimits->empty();
    set("rateLimits",
        hasLimits ? fromStd(s.rateLimits->dump(2, ' ', false, OvJson::error_handler_t::replace)) : QString());
    set("minGroupNameLength", numberText(s.minGroupNameLength));
    set("maxGroupNameLength", numberText(s.maxGroupNameLength));
    set("minUsernameLength", numberText(s.minUsernameLength));
    set("minPasswordLength", numberText(s.minPasswordLength));
    set("maxSignLength", numberText(s.maxSignLength.value_or(-1)));
    set("maxIntroductionLength", numberText(s.maxIntroductionLength.value_or(-1)));
    set("maxPostContentLength", numberText(s.maxPostContentLength.value_or(-1)));
    set("maxAvatarSize", numberText(s.maxAvatarSize.value_or(-1)));
    set("userStorageQuota", numberText(s.userStorageQuota.value_or(-1)));
    set("maxUserStorageQuota", numberText(s.maxUserStorageQuota.value_or(-1)));
    set("maxStickerStorageQuota", numberText(s.maxStickerStorageQuota.value_or(-1)));

    m_switches.insert(QStringLiteral("captcha"), s.captcha);
    m_switches.insert(QStringLiteral("mediaFeatures"), s.mediaFeatures);
    m_switches.insert(QStringLiteral("emailEnabled"), s.emailActivate);
    m_switches.insert(QStringLiteral("smtpUseSsl"), s.smtpUseSsl.value_or(true));
    m_switches.insert(QStringLiteral("reverseProxyEnabled"), s.reverseProxyEnabled.value_or(false));
    m_switches.insert(QStringLiteral("legacyAuthEnabled"), s.legacyAuthEnabled.value_or(true));
    m_switches.insert(QStringLiteral("allowRegister"), s.allowRegister);
    m_switches.insert(QStringLiteral("platformAuthEnabled"), s.platformAuthEnabled);
    // This switch is an instruction for the next save and not a stored setting, so it returns to
    // off on every load and undo.
    m_switches.insert(QStringLiteral("platformAuthTokenClear"), false);
    m_features = s.features;
    m_captchaProvider = s.captchaProvider.isEmpty() ? QStringLiteral("image") : s.captchaProvider;
    m_fileDownloadMode = s.fileDownloadMode.value_or(QStringLiteral("redirect"));
    m_platformTokenSet = s.platformAuthSharedTokenSet;

    // Derived from the texts just written, so this must come after them. Both a server value of -1
    // and a missing value that fell back to -1 mark the field as unlimited.
    m_unlimited.clear();
    for (const QString& id : unlimitedFieldIds()) {
        if (parseFormInteger(m_texts.value(id)) == -1) m_unlimited.insert(id);
    }
    // Must come last: the baseline copies the texts, the unlimited set and the scalars as they
    // stand, and anything changed later would show up as an edit.
    captureBaseline();
}

// Gathers everything that is neither a text nor an unlimited mark into one map, so that
// computeDirty() can compare it in a single step. A new choice or switch kept outside these maps
// has to be added here to count as an edit.
QVariantMap ServerSettingsEditor::scalarSnapshot() const
{
    QVariantMap scalars;
    for (const auto& entry : plainSwitchDefaults())
        scalars.insert(entry.first, m_switches.value(entry.first));
    // Flags compare by content, through their JSON text.
    scalars.insert(QStringLiteral("features"), dumpJson(m_features.toJson()));
    scalars.insert(QStringLiteral("captchaProvider"), m_captchaProvider);
    scalars.insert(QStringLiteral("fileDownloadMode"), m_fileDownloadMode);
    return scalars;
}

// Makes the current form the unmodified state and resets the numbers that setUnlimited() can bring
// back.
void ServerSettingsEditor::captureBaseline()
{
    m_baseline = Baseline{m_texts, m_unlimited, scalarSnapshot()};
    m_restore.clear();
    for (const QString& id : unlimitedFieldIds()) {
        // An unlimited field holds "-1" and no earlier number is known, so an empty entry is
        // stored in place of the text.
        if (m_unlimited.contains(id))
            m_restore.insert(id, std::nullopt);
        else
            m_restore.insert(id, m_texts.value(id).trimmed());
    }
    setDirty(false);
}

// Without a baseline computeDirty() answers false, so a form that has nothing loaded is not
// reported as modified. The texts and switches keep their values.
void ServerSettingsEditor::clearBaseline()
{
    m_baseline.reset();
    m_unlimited.clear();
    m_restore.clear();
    setDirty(false);
}

// Compares with the baseline instead of remembering that something was touched, so undoing an edit
// by hand makes the form clean again. Texts are compared exactly: "50 " differs from "50" although
// both parse to 50.
bool ServerSettingsEditor::computeDirty() const
{
    if (!m_baseline) return false;
    for (const QString& id : textFieldIds()) {
        if (m_texts.value(id) != m_baseline->texts.value(id)) return true;
    }
    if (m_unlimited != m_baseline->unlimited) return true;
    return scalarSnapshot() != m_baseline->scalars;
}

void ServerSettingsEditor::fieldChanged()
{
    if (m_saving) return;
    setDirty(computeDirty());
}

// Common end of the setters. The dirty flag is updated before changed() is sent, so listeners
// already see the right state, and the constant true lets a setter return this call directly.
bool ServerSettingsEditor::edited()
{
    fieldChanged();
    Q_EMIT changed();
    return true;
}

// Signals only real transitions, so calling it after every edit is cheap for listeners.
void ServerSettingsEditor::setDirty(bool dirty)
{
    if (m_dirty == dirty) return;
    m_dirty = dirty;
    Q_EMIT dirtyChanged(dirty);
}

void ServerSettingsEditor::setLoading(bool loading)
{
    if (m_loading == loading) return;
    m_loading = loading;
    Q_EMIT loadingChanged(loading);
    Q_EMIT changed();
}

// Raising this flag makes the setters, undo(), load() and a second save() refuse to run. The flag
// is stored before the signals go out, so a slot that calls back into the editor meets the new
// state.
void ServerSettingsEditor::setSaving(bool saving)
{
    if (m_saving == saving) return;
    m_saving = saving;
    Q_EMIT savingChanged(saving);
    Q_EMIT changed();
}

const AppLocalizations& ServerSettingsEditor::l10n() const
{
    return AppLocalizations::forContext(this);
}

// Drops the loaded configuration along with the baseline, so undo() refuses and tileValue() is
// empty until a load succeeds. Loading ends before the message is sent, which lets a handler of
// that message start another load.
void ServerSettingsEditor::loadFailed(bool showError)
{
    clearBaseline();
    m_loaded.reset();
    setLoading(false);
    Q_EMIT changed();
    if (showError) Q_EMIT message(l10n().serverSettingsLoadFailed());
}

// Returns true only when a configuration was received and applied. With showError false a failure
// sends no message, though the state is still cleared.
QCoro::Task<bool> ServerSettingsEditor::load(bool showError)
{
    // This guard also binds save(), which has to lower its saving flag before it reloads.
    if (m_loading || m_saving) co_return false;
    if (!canManageServer()) {
        clearBaseline();
        m_loaded.reset();
        setLoading(false);
        Q_EMIT changed();
        co_return false;
    }
    const AuthState& auth = AuthState::instance();
    const qint64 uid = *auth.uid();
    const QString password = auth.password().value_or(QString());
    setLoading(true);

    // The editor may be destroyed while the request is pending. Code between the wait and the
    // check of this pointer may use locals only.
    QPointer<ServerSettingsEditor> self(this);
    QCoro::Task<ApiResult<std::optional<OvServerConfig>>> query =
        OvApiClient::instance().admin().queryServerSettings(uid, password);
    const ApiResult<std::optional<OvServerConfig>> answer = co_await std::move(query);
    if (!answer.ok())
        qCWarning(lcServerSettings) << "ServerSettingsScreen._loadSettings failed"
                                    << qUtf8Printable(answer.error().message);
    // Folds a failed request and a successful answer without settings into one empty value, so
    // both take the loadFailed() path.
    std::optional<OvServerConfig> settings = answer.valueOr(std::nullopt);
    if (!self) co_return false;
    if (!settings) {
        loadFailed(showError);
        co_return false;
    }
    // The form is filled before the configuration is moved into m_loaded, because the move empties
    // the source. Both are done before loading ends, so listeners of that signal find the new
    // values.
    applySettings(*settings);
    m_loaded = std::move(settings);
    setLoading(false);
    Q_EMIT changed();
    co_return true;
}

// Puts back the last loaded configuration without asking the server, which also blanks typed
// secrets. It fails when nothing is loaded or a save is running.
bool ServerSettingsEditor::undo()
{
    if (!m_loaded || m_saving) return false;
    applySettings(*m_loaded);
    Q_EMIT changed();
    return true;
}

// --- validation and save -------------------------------------------------------------

std::optional<qint64> ServerSettingsEditor::parseIntegerField(const QString& text, qint64 minimum, bool allowUnlimited)
{
    const std::optional<qint64> number = parseFormInteger(text);
    if (!number) return std::nullopt;
    // Tested before the minimum, since -1 would normally fall below it. With a minimum of 1, "-1"
    // passes when unlimited is allowed and gives no value otherwise; "0" gives no value either
    // way.
    if (allowUnlimited && *number == -1) return number;
    if (*number >= minimum) return number;
    return std::nullopt;
}

// Accepts ids separated by spaces or commas, in either case, and drops repeats while keeping the
// order: "u1, g2 U1" gives U1 and G2. One bad piece such as "U0" or "X3" rejects the whole text,
// whereas blank text is a valid empty list.
std::optional<QStringList> ServerSettingsEditor::parseDefaultJoinTargets(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    static const QRegularExpression target(QStringLiteral("^[UG][1-9][0-9]*$"));
    QStringList targets;
    for (const QString& raw : text.split(separators)) {
        const QString piece = raw.trimmed().toUpper();
        if (piece.isEmpty()) continue;
        if (!target.match(piece).hasMatch()) return std::nullopt;
        if (!targets.contains(piece)) targets << piece;
    }
    return targets;
}

// The two optional layers mean different things. An empty outer value is invalid text; a filled
// outer value with an empty inner one is blank text, so no limits were given. "[1]" is invalid
// because it is not an object, while "{}" is valid and stays distinct from blank.
std::optional<std::optional<OvJson>> ServerSettingsEditor::parseRateLimits(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::optional<OvJson>();
    std::optional<OvJson> value = parseJson(trimmed);
    if (!value || !value->is_object()) return std::nullopt;
    return std::optional<OvJson>(std::move(*value));
}

// Checks every field instead of stopping at the first error, so the form can mark all of them at
// once. Parsed numbers are not kept; buildUpdate() parses the same texts again with the same
// limits.
ServerSettingsEditor::Validation ServerSettingsEditor::validate() const
{
    const AppLocalizations& texts = l10n();
    Validation result;
    if (m_texts.value(QStringLiteral("serverName")).trimmed().isEmpty())
        result.fields.insert(QStringLiteral("serverName"), texts.serverSettingsFieldRequired());
    const bool proxyOn = switchValue(QStringLiteral("reverseProxyEnabled"));
    for (const ServerSettingLimit& limit : kServerSettingLimits) {
        const QString id = QString::fromLatin1(limit.id);
        // The proxy count is only used, and so only checked, behind a reverse proxy.
        if (id == QLatin1String("proxyCount") && !proxyOn) continue;
        if (parseIntegerField(m_texts.value(id), limit.minimum, limit.allowUnlimited)) continue;
        const QString minimum = QString::number(limit.minimum);
        result.fields.insert(id, limit.allowUnlimited ? texts.serverSettingsFieldMinimumOrUnlimited(minimum)
                                                      : texts.serverSettingsFieldMinimum(minimum));
    }
    if (!parseDefaultJoinTargets(m_texts.value(QStringLiteral("defaultJoinTargets"))))
        result.fields.insert(QStringLiteral("defaultJoinTargets"), texts.serverSettingsFieldJoinTargets());
    const bool rateLimitsValid = parseRateLimits(m_texts.value(QStringLiteral("rateLimits"))).has_value();
    if (!rateLimitsValid) result.fields.insert(QStringLiteral("rateLimits"), texts.serverSettingsRateLimitsInvalid());

    // Only one message is shown, and the rate limits error takes precedence over the general one.
    if (!rateLimitsValid)
        result.message = texts.serverSettingsRateLimitsInvalid();
    else if (!result.fields.isEmpty())
        result.message = texts.serverSettingsFormInvalid();
    return result;
}

// Expects a form that validate() has accepted. The fallbacks to 0 and to an empty list would
// otherwise hide bad input as real values.
OvServerSettingsUpdate ServerSettingsEditor::buildUpdate() const
{
    auto number = [this](const char* id) -> qint64 {
        const std::optional<ServerSettingLimit> limit = serverSettingLimit(QString::fromLatin1(id));
        // Every id passed to this helper needs an entry in the limits table, as the next statement
        // dereferences the result.
        Q_ASSERT(limit);
        return parseIntegerField(m_texts.value(QString::fromLatin1(id)), limit->minimum, limit->allowUnlimited)
            .value_or(0);
    };
    auto trimmed = [this](const char* id) { return m_texts.value(QString::fromLatin1(id)).trimmed(); };

    OvServerSettingsUpdate update;
    update.serverName = trimmed("serverName");
    update.captcha = switchValue(QStringLiteral("captcha"));
    update.fileLastTime = number("fileLastTime");
    update.groupsLimit = number("groupsLimit");
    update.singleGroupMaxPeople = number("singleGroupMaxPeople");
    update.maxFileSize = number("maxFileSize");
    update.maxMessageLength = number("maxMessageLength");
    update.maxStickerPacksPerUser = number("maxStickerPacks");
    update.maxStickersPerPack = number("maxStickersPerPack");
    update.dailyStickerPackCreationLimit = number("dailyStickerPackLimit");
    update.maxStickerSize = number("maxStickerSize");
    update.smtpHost = trimmed("smtpHost");
    update.smtpPort = number("smtpPort");
    update.smtpUseSsl = switchValue(QStringLiteral("smtpUseSsl"));
    update.reverseProxyEnabled = switchValue(QStringLiteral("reverseProxyEnabled"));
    // With the proxy off validate() skips this field, so its text may be unusable; a fixed 1 is
    // sent instead of parsing it.
    update.proxyCount = update.reverseProxyEnabled ? number("proxyCount") : 1;
    update.defaultJoinTargets =
        parseDefaultJoinTargets(m_texts.value(QStringLiteral("defaultJoinTargets"))).value_or(QStringList());
    update.legacyAuthEnabled = switchValue(QStringLiteral("legacyAuthEnabled"));
    update.jwtExpiresSeconds = number("jwtExpiresSeconds");
    update.jwtRefreshExpiresSeconds = number("jwtRefreshExpiresSeconds");
    update.jwtMaxPerUser = number("jwtMaxPerUser");
    update.minGroupNameLength = number("minGroupNameLength");
    update.maxGroupNameLength = number("maxGroupNameLength");
    update.minUsernameLength = number("minUsernameLength");
    update.minPasswordLength = number("minPasswordLength");
    update.maxSignLength = number("maxSignLength");
    update.maxIntroductionLength = number("maxIntroductionLength");
    update.maxPostContentLength = number("maxPostContentLength");
    update.maxAvatarSize = number("maxAvatarSize");
    update.userStorageQuota = number("userStorageQuota");
    update.maxUserStorageQuota = number("maxUserStorageQuota");
    update.maxStickerStorageQuota = number("maxStickerStorageQuota");
    update.fileDownloadMode = m_fileDownloadMode;
    update.mediaFeatures = switchValue(QStringLiteral("mediaFeatures"));
    update.features = m_features;
    update.allowRegister = switchValue(QStringLiteral("allowRegister"));
    update.externalAuthUrl = trimmed("externalAuthUrl");
    update.platformAuthEnabled = switchValue(QStringLiteral("platformAuthEnabled"));
    update.platformAuthIssuer = trimmed("platformAuthIssuer");
    update.platformAuthAllowIps = trimmed("platformAuthAllowIps");
    const QString token = trimmed("platformAuthSharedToken");
    // The clear switch wins over a typed token and sends an empty one. With the switch off and the
    // field blank nothing is assigned, so a token field that load() blanked is not mistaken for a
    // request to clear.
    if (switchValue(QStringLiteral("platformAuthTokenClear")))
        update.platformAuthSharedToken = QString();
    else if (!token.isEmpty())
        update.platformAuthSharedToken = token;
    return update;
}

// Unlocks the form before reporting. The baseline is left alone, so the edits stay in place and
// dirty for another attempt.
void ServerSettingsEditor::saveFailed(const QString& text)
{
    setSaving(false);
    Q_EMIT message(text);
}

// Sends email, general settings, captcha and rate limits one after another, and the first failure
// skips the rest. Requests accepted before it are not rolled back. Returns true once all the
// needed requests were accepted.
QCoro::Task<bool> ServerSettingsEditor::save()
{
    if (m_loading || m_saving || !canManageServer()) co_return false;
    const Validation validation = validate();
    if (!validation.isValid()) {
        Q_EMIT message(validation.message);
        co_return false;
    }
    // Every value is read now: the form is read-only until the save ends.
    const OvServerSettingsUpdate update = buildUpdate();
    // The outer value() cannot throw here, because validate() has already parsed this same text
    // successfully.
    const std::optional<OvJson> rateLimits = parseRateLimits(m_texts.value(QStringLiteral("rateLimits"))).value();
    const bool emailEnabled = switchValue(QStringLiteral("emailEnabled"));
    const bool serverEmail = m_loaded ? m_loaded->emailActivate : false;
    const QString emailPassword = m_texts.value(QStringLiteral("emailPassword"));
    const QString verifyEmail = m_texts.value(QStringLiteral("verifyEmail")).trimmed();
    const QString captchaSecretText = m_texts.value(QStringLiteral("captchaSecret"));
    const QString siteKeyText = m_texts.value(QStringLiteral("captchaSiteKey")).trimmed();
    // A blank secret or site key is passed as "no value" and not as an empty string. The secret is
    // taken exactly as typed, spaces included, while the site key is trimmed.
    const std::optional<QString> captchaSecret =
        captchaSecretText.isEmpty() ? std::nullopt : std::optional<QString>(captchaSecretText);
    const std::optional<QString> siteKey = siteKeyText.isEmpty() ? std::nullopt : std::optional<QString>(siteKeyText);
    const bool captcha = switchValue(QStringLiteral("captcha"));
    const QString provider = m_captchaProvider;
    const OvFeatureFlags features = m_features;

    // Raised before the first wait, so no edit or second save can slip in while requests are
    // pending.
    setSaving(true);
    const AuthState& auth = AuthState::instance();
    const qint64 uid = *auth.uid();
    const QString password = auth.password().value_or(QString());
    const AppLocalizations& texts = l10n();
    const QString updateFailed = texts.serverSettingsUpdateFailed();
    OvApiClient& api = OvApiClient::instance();
    QPointer<ServerSettingsEditor> self(this);

    std::optional<QString> failure;
    // The email request is needed when the switch differs from the server, or when email is on and
    // a new password was typed. With email on at both ends and a blank password it is skipped.
    if (emailEnabled != serverEmail || (emailEnabled && !emailPassword.isEmpty())) {
        bool accepted = false;
        if (emailEnabled) {
            // Turning email on needs both an address and a password. This exit comes before any
            // request was sent, so the server is unchanged.
            if (verifyEmail.isEmpty() || emailPassword.isEmpty()) {
                saveFailed(texts.serverSettingsEmailNeedsCredentials());
                co_return false;
            }
            QCoro::Task<bool> sent = api.admin().changeEmailVerify(uid, password, true, verifyEmail, emailPassword);
            accepted = co_await std::move(sent);
        } else {
            QCoro::Task<bool> sent = api.admin().changeEmailVerify(uid, password, false);
            accepted = co_await std::move(sent);
        }
        if (!self) co_return false;
        if (!accepted) failure = updateFailed;
    }
    if (!failure) {
        QCoro::Task<ApiResult<std::optional<OvServerConfig>>> sent =
            api.admin().updateServerSettings(uid, password, update);
        const ApiResult<std::optional<OvServerConfig>> stored = co_await std::move(sent);
        if (!stored.ok())
            qCWarning(lcServerSettings) << "ServerSettingsScreen._saveSettings failed"
                                        << qUtf8Printable(stored.error().message);
        if (!self) co_return false;
        // A successful answer that carries no settings counts as a failure too. ok() is tested
        // first so that the result is dereferenced only when it holds a value.
        if (!stored.ok() || !*stored) failure = updateFailed;
    }
    if (!failure) {
        QCoro::Task<bool> sent = api.admin().changeCaptcha(uid, password, captcha, provider, captchaSecret, siteKey);
        const bool accepted = co_await std::move(sent);
        if (!self) co_return false;
        if (!accepted) failure = texts.serverSettingsCaptchaUpdateFailed();
    }
    if (!failure) {
        // Blank rate limits text arrives here as an empty optional. The request is sent on each
        // save that gets this far, whether or not the text was edited.
        QCoro::Task<bool> sent = api.admin().changeRateLimits(uid, password, rateLimits);
        const bool accepted = co_await std::move(sent);
        if (!self) co_return false;
        if (!accepted) failure = texts.serverSettingsRateLimitsUpdateFailed();
    }
    if (!self) co_return false;
    if (failure) {
        saveFailed(*failure);
        co_return false;
    }

    // Has to precede the reload, because load() returns at once while a save is marked as running.
    setSaving(false);
    // Applies the copy of the flags taken before the requests, and does so only after all of them
    // succeeded, so a failed save leaves the running application's flags as they were.
    FeatureFlags::instance().apply(features);
    // The reload brings the baseline in line with what the server now holds and blanks the typed
    // secrets. Its result is ignored and its error message suppressed, since the save itself has
    // succeeded.
    QCoro::Task<bool> reload = load(false);
    co_await std::move(reload);
    // Returns true even though the editor is gone: the server had accepted everything before the
    // reload began.
    if (!self) co_return true;
    Q_EMIT message(texts.serverSettingsUpdated());
    co_return true;
}
