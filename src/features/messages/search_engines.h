#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The in-app browser's web search engines (the setting "browserSearchEngine").
struct SearchEngineConfig {
    QString id;
    QString name;
    QString searchBase;       // followed by the encoded query
    QString autocompleteBase; // followed by the encoded query

    static const QList<SearchEngineConfig>& all();
    static std::optional<SearchEngineConfig> byId(const QString& id);
    static SearchEngineConfig defaultEngine(); // "bing"

    QString searchUrl(const QString& query) const;
    QString autocompleteUrl(const QString& query) const;
};

// The suggestion texts of a suggestion reply (any of the engines' JSON or JSONP
// shapes); empty for anything else. Never fails.
QStringList parseSuggestions(const QString& replyText);
