/*
 * Screens SVG bytes with regular expressions before they are drawn: the text is refused at the
 * first document type or entity declaration, or at the first image tag with a quoted href that
 * does not start with "data:".
 */
#include "features/messages/safe_svg.h"

#include <QRegularExpression>
#include <QString>

bool isSafeStickerSvg(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    static const QRegularExpression declarations(QStringLiteral("<!(DOCTYPE|ENTITY)"),
                                                 QRegularExpression::CaseInsensitiveOption);
    if (declarations.match(text).hasMatch()) return false;
    static const QRegularExpression images(QStringLiteral("<image\\b[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression href(QStringLiteral("href\\s*=\\s*[\"']\\s*([^\"']*)"),
                                         QRegularExpression::CaseInsensitiveOption);
    auto it = images.globalMatch(text);
    while (it.hasNext()) {
        const QString tag = it.next().captured(0);
        // One tag can carry both href and xlink:href; the pattern finds either, so each match is
        // checked.
        auto refs = href.globalMatch(tag);
        while (refs.hasNext()) {
            if (!refs.next().captured(1).startsWith(QStringLiteral("data:"), Qt::CaseInsensitive)) return false;
        }
    }
    return true;
}
