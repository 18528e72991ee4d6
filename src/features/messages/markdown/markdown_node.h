#pragma once

#include <QList>
#include <QMap>
#include <QString>

// One element of a parsed markdown text. Block and inline elements share this
// shape; the tag names what it is:
//   blocks:  "p", "h1".."h6", "blockquote", "ul", "ol", "li", "pre", "hr",
//            "table", "tr", "th", "td", "html"
//   inlines: "text", "code", "em", "strong", "del", "a", "img", "br",
//            "softbreak", "mention-chip", "highlight", "spoiler", "latex"
// Leaf text lives in textContent; the dialect's own elements (mention chip,
// highlight, spoiler, latex) carry one text child like the element model says.
struct MarkdownNode {
    QString tag;
    QString textContent;               // "text", "code", "pre", "html": the literal text
    QMap<QString, QString> attributes; // "href", "src", "title", "language", "checked", "start", "align", ...
    QList<MarkdownNode> children;

    // The plain text of this element and its children, as read aloud.
    QString plainText() const;
    bool isInline() const;
};
