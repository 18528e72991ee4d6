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
    QString privacyPolicyUrl;

    // Bing, DuckDuckGo and Baidu, in this order.
    static const QList<SearchEngineConfig>& all();
    // Exact, case-sensitive match of the id.
    static std::optional<SearchEngineConfig> byId(const QString& id);
    static SearchEngineConfig defaultEngine(); // "bing"

    // The base followed by the query as one form-encoded component: UTF-8,
    // unreserved characters as they are, a space as "+", every other byte as
    // "%XX". The query is not trimmed.
    QString searchUrl(const QString& query) const;
    QString autocompleteUrl(const QString& query) const;
};

// The suggestion texts of a suggestion reply (any of the engines' JSON or JSONP
// shapes); empty for anything else. Never fails.
QStringList parseSuggestions(const QString& replyText);
