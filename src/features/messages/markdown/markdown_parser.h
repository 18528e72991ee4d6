#pragma once

#include "features/messages/markdown/markdown_node.h"

#include <QString>

// Parses the program's markdown dialect: GitHub-flavoured markdown (tables,
// strikethrough, autolinks, task lists, fenced code) plus the inline syntaxes
// for mention chips ("@name"), highlights ("==text=="), spoilers ("=!text!=")
// and TeX ("$...$", "$$...$$"). The inline syntaxes are tried at each position
// before the built-in ones.
class MarkdownParser
{
public:
    // The document element ("document") whose children are the top-level blocks.
    // isDark is recorded on every "latex" element.
    static MarkdownNode parse(const QString& content, bool isDark);

    // The attributes of a "latex" element for a whole match (dollar signs included).
    static void fillLatexAttributes(MarkdownNode& element, const QString& match, bool isDark);
};
