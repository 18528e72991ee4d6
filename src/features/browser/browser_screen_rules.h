#pragma once

#include <QColor>
#include <QString>

#include <optional>

// The browser screen's decisions that need no widget: what counts as an
// address, how an address is shown, the colours the page gives the bars, and
// the letter avatars of recent visits.
namespace BrowserScreenRules {

// A trimmed text that holds a "." and no white space opens as an address;
// anything else is searched.
bool isUrlLike(const QString& text);

// The address as the pill shows it: scheme, "://", host and the path without
// one trailing "/"; no port, query or fragment. Empty for "" and "about:blank";
// a text that does not parse is shown as it is.
QString displayUrl(const QString& url);

// The setting "browserSearchEngine" (default "bing").
QString searchEngineId();
// The search address of the query for the engine; an unknown id uses the default engine.
QString searchUrl(const QString& engineId, const QString& query);

// WCAG relative luminance of the colour (alpha ignored).
double relativeLuminance(const QColor& color);
// Icons and texts on the bars: black at 87 % on a light background, else white.
QColor toolbarForeground(const QColor& background);
// Menus and the suggestion panel: white on a light background, else grey 900.
QColor menuBackground(const QColor& background);

// What the address pill shows before the address.
enum class AddressBadge {
    secure,    // https, loaded without an error: a lock
    notSecure, // any other page: an open lock
    failed,    // the page failed to load: a crossed shield in red
};
AddressBadge addressBadge(const QString& url, bool hasError);

// A tab chip's label: the title when not empty, else "New Tab" for a blank
// tab, else the URL.
QString chipLabel(const std::optional<QString>& title, const QString& url, const QString& newTabText);

// The letter of a recent visit's avatar: the first character, upper-cased,
// of the title (of the URL when there is no title), else of the URL's host,
// else "?".
QString recentLetter(const QString& title, const QString& url);

} // namespace BrowserScreenRules
