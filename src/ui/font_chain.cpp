#include "ui/font_chain.h"

#include <QFontMetricsF>
#include <QHash>

#include <algorithm>
#include <cmath>

QStringList FontChain::fallbackFamilies()
{
    return {QString::fromLatin1(kCjkFamily), QString::fromLatin1(kEmojiFamily)};
}

QStringList FontChain::families(const std::optional<QString>& primary)
{
    QStringList chain;
    if (primary && !primary->isEmpty()) chain << *primary;
    chain << QFont().defaultFamily() << fallbackFamilies();
    chain.removeDuplicates();
    return chain;
}

QFont FontChain::withFallbacks(QFont font)
{
    QStringList chain = font.families();
    if (chain.isEmpty()) chain << font.family();
    chain << fallbackFamilies();
    chain.removeDuplicates();
    font.setFamilies(chain);
    return font;
}

int FontChain::LineMetrics::height() const
{
    return static_cast<int>(std::ceil(ascent)) + static_cast<int>(std::ceil(descent));
}

int FontChain::LineMetrics::lineSpacing() const
{
    return height() + static_cast<int>(std::ceil(std::max<qreal>(0, leading)));
}

FontChain::LineMetrics FontChain::lineMetrics(const QFont& font)
{
    // Asked for by every painted row: keep the answer per font (UI thread only).
    static QHash<QString, LineMetrics> cache;
    const QString key = font.key() + u'|' + font.families().join(u',');
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;

    QStringList chain = font.families();
    if (chain.isEmpty()) chain << font.family();
    // The fallbacks take part even when the font does not name them: the text
    // engine reaches them for glyphs the named families lack.
    chain << fallbackFamilies();
    chain.removeDuplicates();
    LineMetrics m;
    for (const QString& family : std::as_const(chain)) {
        QFont single(font);
        single.setFamilies({family});
        const QFontMetricsF fm(single);
        m.ascent = std::max(m.ascent, fm.ascent());
        m.descent = std::max(m.descent, fm.descent());
        m.leading = std::max(m.leading, fm.leading());
    }
    if (cache.size() > 256) cache.clear();
    cache.insert(key, m);
    return m;
}
