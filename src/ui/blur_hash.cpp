/*
 * Accepts a text by length and characters alone; a missing text or a single foreign character
 * makes it fail.
 */
#include "ui/blur_hash.h"

bool isValidBlurHash(const std::optional<QString>& text)
{
    static const QString alphabet =
        QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz#$%*+,-.:;=?@[]^_{|}~");
    if (!text || text->size() < 6) return false;
    for (const QChar c : *text) {
        if (!alphabet.contains(c)) return false;
    }
    return true;
}
