#pragma once

#include <QString>

// A short piece of a message around the first match of a search, for the result list.
// Positions and lengths count UTF-16 code units.
struct SearchExcerpt {
    QString text;
    int matchStart = -1; // within text; -1 when there is no match
    int matchLength = 0;

    bool operator==(const SearchExcerpt&) const = default;
};

// Up to 48 characters either side of the first case-insensitive occurrence of the
// trimmed query, "…" where the text was cut, line breaks shown as spaces. Without a
// match: the text's first 96 characters and "…" when it is longer, else the text as
// it is. A cut never splits a surrogate pair.
SearchExcerpt buildSearchExcerpt(const QString& text, const QString& query);
