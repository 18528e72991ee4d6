/*
 * Measures and paints the objects that stand as single characters in a rich text document: mention
 * chips, spoilers, formulas and checkboxes. Once install has registered the handler, the
 * document's layout calls intrinsicSize to reserve room and drawObject to fill it, and both read
 * what to show from the properties of the character's format. The paddings in the two must
 * therefore agree. Formulas are kept in a list and referred to by index. Avatars are fetched on
 * the first paint that needs them, decoded off the GUI thread and kept by address, after which the
 * parent widget is repainted.
 */
#include "features/messages/markdown/markdown_inline_objects.h"

#include "features/messages/bubble_glyphs.h"
#include "features/messages/media/optimized_image_source.h"
#include "storage/file_cache_service.h"

#include "ui/kit_style.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace {

// Used for the reserved width, the painted circle and the size asked of the image source, so the
// three stay in step.
constexpr double kAvatarDiameter = 18;

QFont spoilerFont(const QTextFormat& format)
{
    // The font travels in the object's own format, so measuring and drawing use the same one.
    return format.toCharFormat().font();
}

} // namespace

void paintTaskCheckbox(QPainter& p, const QRectF& box, bool checked, const MessageTheme& theme)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme.primary);
        p.drawRoundedRect(box, 2.5, 2.5);
        QPainterPath tick;
        // In a 15 px box at the origin the tick runs from (3.5, 7.5) down to (6.5, 11) and up to
        // (12, 4).
        tick.moveTo(box.left() + 3.5, box.center().y());
        tick.lineTo(box.left() + 6.5, box.bottom() - 4);
        tick.lineTo(box.right() - 3, box.top() + 4);
        p.setPen(QPen(theme.onPrimary, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(theme.onSurfaceVariant, 2));
        p.setBrush(Qt::NoBrush);
        // The 2 px pen is centred on the path; moving the path in by 1 px keeps the outline inside
        // the box.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }
    p.restore();
}

void paintEyeIcon(QPainter& painter, const QRectF& square, const QColor& color, bool crossed)
{
    paintBubbleGlyph(painter, square, crossed ? BubbleGlyph::eyeOff : BubbleGlyph::eye, color);
}

MarkdownInlineObjects::MarkdownInlineObjects(const MessageTheme& theme, bool spoilersRevealed, QString hiddenLabel,
                                             QObject* parent)
    : QObject(parent), m_theme(theme), m_revealed(spoilersRevealed), m_hiddenLabel(std::move(hiddenLabel))
{}

void MarkdownInlineObjects::install(QTextDocument* document)
{
    // Handlers belong to the document's layout, so a layout set on the document later would need
    // this call again.
    for (int type : {Chip, Spoiler, Tex, Checkbox})
        document->documentLayout()->registerHandler(type, this);
}

// The returned index goes into the FormulaIndex property of the object's format. Entries are not
// removed, so an index stays valid as long as this object lives. A format without the property
// reads as 0, the first formula.
int MarkdownInlineObjects::addFormula(const TexFormula& formula)
{
    m_formulas.append(formula);
    return int(m_formulas.size()) - 1;
}

QFont MarkdownInlineObjects::chipFont(bool own)
{
    QFont font;
    font.setPixelSize(14);
    font.setWeight(own ? QFont::Bold : QFont::Medium);
    return font;
}

QSizeF MarkdownInlineObjects::intrinsicSize(QTextDocument*, int, const QTextFormat& format)
{
    switch (format.objectType()) {
    case Chip: {
        const QFontMetricsF fm(chipFont(format.boolProperty(OwnMention)));
        const QString text = QStringLiteral("@") + format.stringProperty(Payload);
        // From left to right: outer margin, padding, avatar, gap, text, padding, outer margin. A
        // 60 px text gives 100 px, and drawChip divides the same 100 px again.
        return {2 + 5 + kAvatarDiameter + 6 + fm.horizontalAdvance(text) + 7 + 2,
                qMax(kAvatarDiameter, fm.height()) + 5};
    }
    case Spoiler: {
        const QFontMetricsF fm(spoilerFont(format));
        // The width depends on whether the spoiler is revealed, and that is fixed in the
        // constructor; showing the other state takes a new object and a new layout.
        const QString text = m_revealed ? format.stringProperty(Payload) : m_hiddenLabel;
        return {4 + 18 + 6 + fm.horizontalAdvance(text) + 4, qMax(18.0, fm.height()) + 4};
    }
    case Tex: {
        const int index = format.intProperty(FormulaIndex);
        // An index outside the list takes no room here and paints nothing in drawObject.
        if (index < 0 || index >= m_formulas.size()) return {};
        const TexFormula& formula = m_formulas[index];
        // One pixel is left free on each side; drawObject shifts the formula by (1, 1) to match.
        return {formula.width + 2, formula.height() + 2};
    }
    case Checkbox:
        return {24, 20};
    default:
        return {};
    }
}

void MarkdownInlineObjects::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                                       const QTextFormat& format)
{
    switch (format.objectType()) {
    case Chip:
        drawChip(*painter, rect, format);
        break;
    case Spoiler:
        drawSpoiler(*painter, rect, format);
        break;
    case Tex: {
        const int index = format.intProperty(FormulaIndex);
        if (index < 0 || index >= m_formulas.size()) return;
        const QColor color = m_theme.isDark ? Qt::white : Qt::black;
        m_formulas[index].paint(*painter, rect.topLeft() + QPointF(1, 1), color);
        break;
    }
    case Checkbox:
        drawCheckbox(*painter, rect, format);
        break;
    default:
        break;
    }
}

void MarkdownInlineObjects::drawChip(QPainter& p, const QRectF& rect, const QTextFormat& format)
{
    const bool own = format.boolProperty(OwnMention);
    const QColor chip = own ? m_theme.tertiary : m_theme.primary;
    const QRectF pill = rect.adjusted(2, 0, -2, 0);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(KitStyle::withAlpha(chip, own ? 0.25 : 0.1));
    // Half the height gives fully round ends: a pill 23 px high gets a radius of 11.5. The limit
    // of 32 matters only above 64 px.
    const double radius = qMin(32.0, pill.height() / 2);
    p.drawRoundedRect(pill, radius, radius);
    const QRectF avatar(pill.left() + 5, pill.center().y() - kAvatarDiameter / 2, kAvatarDiameter, kAvatarDiameter);
    p.setBrush(KitStyle::withAlpha(chip, 0.35));
    p.drawEllipse(avatar);
    const QString avatarUrl = format.stringProperty(AvatarUrl);
    const QImage picture = avatarUrl.isEmpty() ? QImage() : m_avatars.value(avatarUrl);
    if (!picture.isNull()) {
        QPainterPath circle;
        circle.addEllipse(avatar);
        // The inner save and restore confine the circular clip to the picture; otherwise the name
        // beside it would be cut off.
        p.save();
        p.setClipPath(circle);
        p.drawImage(avatar, picture);
        p.restore();
    } else {
        // Runs on each paint until the picture is in; requestAvatar drops the repeats. The "@"
        // drawn below holds the place meanwhile.
        if (!avatarUrl.isEmpty()) requestAvatar(avatarUrl, p.device() ? p.device()->devicePixelRatioF() : 1.0);
        QFont at;
        at.setPixelSize(11);
        p.setFont(at);
        p.setPen(chip);
        p.drawText(avatar, Qt::AlignCenter, QStringLiteral("@"));
    }
    p.setPen(chip);
    p.setFont(chipFont(own));
    // For a 100 px object at x 0 the pill spans 2 to 98 and the avatar 7 to 25, so the text starts
    // at 31 and has 60 px, just what was measured.
    const QRectF textRect(avatar.right() + 6, pill.top(), pill.right() - 7 - avatar.right() - 6, pill.height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("@") + format.stringProperty(Payload));
    p.restore();
}

void MarkdownInlineObjects::requestAvatar(const QString& url, double devicePixelRatio)
{
    if (m_avatarRequests.contains(url)) return;
    // The address is not taken out again, so a failed load is not retried by this object, and the
    // first request's pixel ratio settles the decoded size.
    m_avatarRequests.insert(url);
    const ImageSourcePtr source = resizedImageProvider(OptimizedImageSource::network(QUrl(url)), kAvatarDiameter,
                                                       kAvatarDiameter, devicePixelRatio);
    // The coroutine outlives this call, so it takes its values as parameters, which are copied
    // into its frame; captures would die with the temporary lambda. The QPointer is tested after
    // each wait because the document view may be gone by then.
    [](QPointer<MarkdownInlineObjects> self, QString url, ImageSourcePtr source) -> QCoro::Task<void> {
        // Each task is made in its own statement: GCC 12 destroys a by-value
        // argument or a lambda made inside a co_await expression twice.
        QCoro::Task<std::optional<QString>> fetch = FileCacheService::instance().getFile(url);
        const std::optional<QString> path = co_await std::move(fetch);
        // A picture that cannot be loaded leaves the "@" in its place.
        if (!self || !path) co_return;
        const QString file = *path;
        const std::optional<int> width = source->decodeWidth;
        const std::optional<int> height = source->decodeHeight;
        // Decoding runs on a pool thread and captures plain values only, so it does not touch this
        // object.
        QFuture<QImage> decoding =
            QtConcurrent::run([file, width, height] { return OptimizedImageSource::decodeFile(file, width, height); });
        const QImage image = co_await decoding;
        if (!self || image.isNull()) co_return;
        self->m_avatars.insert(url, image);
        // A scroll area paints its content on the viewport, so that is what must be updated. It is
        // tested first because it is a QWidget as well. A repaint is enough: the chip's size
        // already includes the avatar.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(self->parent()))
            area->viewport()->update();
        else if (auto* widget = qobject_cast<QWidget*>(self->parent()))
            widget->update();
    }(QPointer<MarkdownInlineObjects>(this), url, source);
}

void MarkdownInlineObjects::drawSpoiler(QPainter& p, const QRectF& rect, const QTextFormat& format)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QColor foreground;
    if (m_revealed) {
        p.setPen(QPen(m_theme.outline, 1));
        p.setBrush(Qt::NoBrush);
        foreground = m_theme.onSurface;
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(m_theme.tertiary);
        foreground = m_theme.onTertiary;
    }
    p.drawRoundedRect(box, 4, 4);
    const QRectF icon(box.left() + 4, box.center().y() - 9, 18, 18);
    paintEyeIcon(p, icon, m_revealed ? m_theme.outline : foreground, !m_revealed);
    p.setPen(foreground);
    p.setFont(spoilerFont(format));
    // The text follows the 18 px icon after the same 6 px gap that intrinsicSize counted.
    p.drawText(QRectF(icon.right() + 6, box.top(), box.right() - icon.right() - 6, box.height()),
               Qt::AlignVCenter | Qt::AlignLeft, m_revealed ? format.stringProperty(Payload) : m_hiddenLabel);
    p.restore();
}

void MarkdownInlineObjects::drawCheckbox(QPainter& p, const QRectF& rect, const QTextFormat& format)
{
    // The 15 px box sits in the middle of the 24 px width, with 4.5 px free on either side.
    const QRectF box(rect.left() + 2 + 2.5, rect.center().y() - 7.5, 15, 15);
    paintTaskCheckbox(p, box, format.boolProperty(Checked), m_theme);
}
