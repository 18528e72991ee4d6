/*
 * Splits typed text into host patterns and sorts each into accepted or refused, and shortens a
 * list of patterns for display. Parsing leaves the cutting to AddressOverrideLines and asks
 * isTooBroad about each piece.
 */
#include "features/settings/trusted_domain_lines.h"

#include "features/settings/address_override_lines.h"

namespace {

constexpr int kTrustedSummaryShown = 3;

} // namespace

bool TrustedDomainLines::isTooBroad(const QString& pattern)
{
    // Matched as the trust check reads it: up to the first "/", any case.
    QString host = pattern.trimmed();
    const qsizetype slash = host.indexOf(u'/');
    if (slash >= 0) host = host.left(slash);
    host = host.trimmed().toLower();
    if (host == u"*") return true;
    if (!host.startsWith(QStringLiteral("*."))) return false;
    QString suffix = host.mid(2);
    // Trailing dots go first, since "*.com." would otherwise seem to have a dot inside its suffix.
    // "*.com." is left with "com" and is too broad; "*.example.com" keeps a dot and passes.
    while (suffix.endsWith(u'.'))
        suffix.chop(1);
    return suffix.isEmpty() || !suffix.contains(u'.');
}

TrustedDomainLines::Parsed TrustedDomainLines::parse(const QString& text)
{
    Parsed parsed;
    for (const QString& piece : AddressOverrideLines::pieces(text)) {
        if (isTooBroad(piece))
            parsed.refused << piece;
        else
            parsed.patterns << piece;
    }
    return parsed;
}

QString TrustedDomainLines::summary(const QStringList& patterns)
{
    QString text = patterns.mid(0, kTrustedSummaryShown).join(QStringLiteral(", "));
    // Five patterns show three and then "  (+2)".
    if (patterns.size() > kTrustedSummaryShown)
        text += QStringLiteral("  (+") + QString::number(patterns.size() - kTrustedSummaryShown) + u')';
    return text;
}
