/*
 * Decides how the browser screen treats text, addresses and page colours, and keeps no state of
 * its own. Typed text goes through isUrlLike(), and when that says no, the id from
 * searchEngineId() is handed to searchUrl() to build the address to load. The two colour pickers
 * share relativeLuminance() and one threshold of 0.5, so bar foreground and menu background switch
 * at the same page colour.
 */
#include "features/browser/browser_screen_rules.h"

#include "features/messages/search_engines.h"
#include "models/settings_service.h"

#include <QUrl>

#include <cmath>

namespace BrowserScreenRules {

bool isUrlLike(const QString& text)
{
    const QString trimmed = text.trimmed();
    // One dot is enough: "3.14" opens as an address, while "localhost" and "what is 3.5" are
    // searched.
    if (!trimmed.contains(QLatin1Char('.'))) return false;
    for (const QChar c : trimmed) {
        if (c.isSpace()) return false;
    }
    return true;
}

QString displayUrl(const QString& url)
{
    if (url.isEmpty() || url == u"about:blank") return QString();
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) return url;
    const QString head = parsed.scheme() + QStringLiteral("://") + parsed.host();
    QString path = parsed.path();
    if (path.isEmpty() || path == u"/") return head;
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    return head + path;
}

QString searchEngineId()
{
    return SettingsService::instance().getValue<QString>(QStringLiteral("browserSearchEngine"), QStringLiteral("bing"));
}

QString searchUrl(const QString& engineId, const QString& query)
{
    const std::optional<SearchEngineConfig> engine = SearchEngineConfig::byId(engineId);
    return engine ? engine->searchUrl(query) : SearchEngineConfig::defaultEngine().searchUrl(query);
}

double relativeLuminance(const QColor& color)
{
    const auto linear = [](double channel) {
        // Undoes the sRGB gamma before weighting. A mid grey of 128 gives about 0.22, not 0.5, so
        // it counts as dark; greys count as light from 188 upwards.
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor toolbarForeground(const QColor& background)
{
    if (relativeLuminance(background) > 0.5) return QColor::fromRgbF(0, 0, 0, 0.87f);
    return QColor(Qt::white);
}

QColor menuBackground(const QColor& background)
{
    return relativeLuminance(background) > 0.5 ? QColor(Qt::white) : QColor(0x21, 0x21, 0x21);
}

AddressBadge addressBadge(const QString& url, bool hasError)
{
    // Tested first, so a failed https page does not get the lock.
    if (hasError) return AddressBadge::failed;
    const QUrl parsed(url);
    if (parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !parsed.host().isEmpty())
        return AddressBadge::secure;
    return AddressBadge::notSecure;
}

QString chipLabel(const std::optional<QString>& title, const QString& url, const QString& newTabText)
{
    if (title && !title->isEmpty()) return *title;
    if (url == u"about:blank") return newTabText;
    return url;
}

QString recentLetter(const QString& title, const QString& url)
{
    const QString shown = title.isEmpty() ? url : title;
    if (!shown.isEmpty()) return shown.left(1).toUpper();
    const QString host = QUrl(url).host();
    if (!host.isEmpty()) return host.left(1).toUpper();
    return QStringLiteral("?");
}

} // namespace BrowserScreenRules
