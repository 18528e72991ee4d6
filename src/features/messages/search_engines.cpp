/*
 * Holds a fixed table of web search engines, builds their search and suggestion addresses, and
 * reads the suggestion replies. Both address builders append the query, passed through one
 * encoder, to a base stored with the engine. A reply is parsed as plain JSON first and, failing
 * that, unwrapped from a callback and parsed again. The strings are then picked out by the shape
 * of the value, trimmed, and dropped when blank.
 */
#include "features/messages/search_engines.h"

#include "base/ov_json.h"

#include <QRegularExpression>

namespace {

// A callback around a JSON text: "name(...)" with optional white space after it.
const QRegularExpression& suggestionWrapper()
{
    // The dot has to match line breaks too, since the JSON may span several lines. The greedy
    // group runs to the last closing bracket, so brackets inside the JSON stay in the capture.
    static const QRegularExpression wrapper(QStringLiteral("^[A-Za-z0-9_.]+\\((.*)\\)\\s*\\z"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return wrapper;
}

void appendStrings(QStringList& out, const OvJson& array)
{
    for (const OvJson& element : array) {
        if (element.is_string()) out.append(fromStd(element.get_ref<const std::string&>()));
    }
}

QStringList extractSuggestions(const OvJson& value)
{
    QStringList found;
    if (value.is_array()) {
        // In the form ["ca", ["cat", "car"]] the second element holds the suggestions and the
        // first is passed over. Any other array is read as a list of objects, so [{"phrase":
        // "cat"}] gives "cat".
        if (value.size() >= 2 && value[1].is_array()) {
            appendStrings(found, value[1]);
        } else {
            for (const OvJson& element : value) {
                if (const std::optional<QString> phrase = jsonString(element, "phrase")) found.append(*phrase);
            }
        }
    } else if (value.is_object()) {
        const auto it = value.find("s");
        if (it != value.end() && it->is_array()) appendStrings(found, *it);
    }
    return found;
}

QString encodeSearchQuery(const QString& query)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = query.toUtf8();
    QString encoded;
    // Each byte becomes at most three characters, so the string need not grow while it is filled.
    encoded.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        // Plain char may be signed. Without the cast, bytes from 0x80 up could turn negative and
        // the shift below would index outside the digit table.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            encoded.append(QLatin1Char(static_cast<char>(byte)));
        } else if (byte == ' ') {
            encoded.append(u'+');
        } else {
            encoded.append(u'%');
            // High half first: "é" is the bytes C3 A9 in UTF-8 and becomes "%C3%A9".
            encoded.append(QLatin1Char(kHex[byte >> 4]));
            encoded.append(QLatin1Char(kHex[byte & 0x0F]));
        }
    }
    return encoded;
}

} // namespace

const QList<SearchEngineConfig>& SearchEngineConfig::all()
{
    static const QList<SearchEngineConfig> engines{
        {QStringLiteral("bing"), QStringLiteral("Bing"), QStringLiteral("https://www.bing.com/search?q="),
         QStringLiteral("https://api.bing.com/osjson.aspx?query="),
         QStringLiteral("https://privacy.microsoft.com/privacystatement")},
        {QStringLiteral("duckduckgo"), QStringLiteral("DuckDuckGo"), QStringLiteral("https://duckduckgo.com/?q="),
         QStringLiteral("https://duckduckgo.com/ac/?q="), QStringLiteral("https://duckduckgo.com/privacy")},
        {QStringLiteral("baidu"), QStringLiteral("Baidu"), QStringLiteral("https://www.baidu.com/s?wd="),
         QStringLiteral("https://suggestion.baidu.com/su?action=opensearch&ie=utf-8&wd="),
         QStringLiteral("https://www.baidu.com/duty/yinsiquan.html")},
    };
    return engines;
}

std::optional<SearchEngineConfig> SearchEngineConfig::byId(const QString& id)
{
    for (const SearchEngineConfig& engine : all()) {
        if (engine.id == id) return engine;
    }
    return std::nullopt;
}

SearchEngineConfig SearchEngineConfig::defaultEngine()
{
    // The order of the table decides the default, and first() needs the table to have at least one
    // entry.
    return all().first();
}

QString SearchEngineConfig::searchUrl(const QString& query) const
{
    return searchBase + encodeSearchQuery(query);
}

QString SearchEngineConfig::autocompleteUrl(const QString& query) const
{
    return autocompleteBase + encodeSearchQuery(query);
}

QStringList parseSuggestions(const QString& replyText)
{
    const QString text = replyText.trimmed();
    if (text.isEmpty()) return {};
    std::optional<OvJson> parsed = parseJson(text);
    if (!parsed) {
        const QRegularExpressionMatch match = suggestionWrapper().match(text);
        if (!match.hasMatch()) return {};
        parsed = parseJson(match.captured(1));
        if (!parsed) return {};
    }
    QStringList suggestions;
    for (const QString& found : extractSuggestions(*parsed)) {
        const QString trimmed = found.trimmed();
        if (!trimmed.isEmpty()) suggestions.append(trimmed);
    }
    return suggestions;
}
