// The markdown parser with the dialect's inline syntaxes (mention chips,
// highlights, spoilers, TeX), fed arbitrary text. The first byte picks the
// light or dark theme recorded on TeX elements.

#include "fuzz_support.h"

#include "features/messages/markdown/markdown_parser.h"

namespace {

// However deep the input nests, the tree stays shallow.
constexpr int kDeepestTree = 40;

void visit(const MarkdownNode& node, int depth)
{
    fuzz::check(depth <= kDeepestTree, "the parsed tree nests too deep");
    node.isInline();
    for (const MarkdownNode& child : node.children)
        visit(child, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const MarkdownNode document = MarkdownParser::parse(fuzz::text(data + 1, size - 1), data[0] & 1);
    fuzz::check(document.tag == QLatin1String("document"), "the parsed tree is no document");
    visit(document, 1);
    document.plainText();
    return 0;
}
