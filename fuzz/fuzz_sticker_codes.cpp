// The sticker code scanners fed arbitrary text: every code found stands where
// it was found, left to right without overlap, and the quick test agrees with
// the full scan.

#include "fuzz_support.h"

#include "features/messages/stickers/sticker_patterns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::text(data, size);
    const QList<StickerCodeMatch> matches = findStickerCodes(text);
    qsizetype end = 0;
    for (const StickerCodeMatch& match : matches) {
        fuzz::check(match.start >= end && match.length > 0 && match.start + match.length <= text.size(),
                    "a sticker code lies outside the text or overlaps the one before");
        fuzz::check(text.mid(match.start, match.length) == match.rawText, "a sticker code's text is not in the text");
        fuzz::check(match.rawText == u':' + match.code + u':', "a sticker code's key is not its text");
        end = match.start + match.length;
    }
    fuzz::check(stickerTestPattern().match(text).hasMatch() == !matches.isEmpty(),
                "the quick sticker test disagrees with the scan");
    if (const std::optional<QString> query = stickerAutocompleteQuery(text))
        fuzz::check(text.endsWith(*query), "an autocomplete query is not the end of the text");
    return 0;
}
