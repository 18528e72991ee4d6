/*
 * Renders SVG symbols in one colour and wraps them as icons that are drawn on demand. A Symbol
 * becomes a resource path, and from there all drawing goes through pixmapForPath(), which looks in
 * the pixmap cache and otherwise calls render(). render() draws with the shared renderer from
 * rendererFor() and recolours the result. SymbolIconEngine keeps only a path and a colour or role,
 * and settles the form and colour at each request. The renderers are shared between threads under
 * one lock; the pixmap cache is used on the GUI thread alone.
 */
#include "ui/symbol_icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace Symbols {
namespace {

const QString kPrefix = QStringLiteral(":/icons/");
constexpr double kDisabledOpacity = 0.38;

// Guards the renderers: a renderer draws for one thread at a time.
QRecursiveMutex& rendererLock()
{
    static QRecursiveMutex lock;
    return lock;
}

// One parsed renderer per file, kept for the life of the program (the set is small).
QSvgRenderer* rendererFor(const QString& path)
{
    const QMutexLocker locker(&rendererLock());
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto found = renderers.find(path);
    if (found == renderers.end()) {
        std::shared_ptr<QSvgRenderer> renderer;
        if (QFile::exists(path)) renderer = std::make_shared<QSvgRenderer>(path);
        // Missing and unreadable files are stored as null too, so each path is tried only once.
        if (renderer && !renderer->isValid()) renderer.reset();
        found = renderers.insert(path, renderer);
    }
    return found->get();
}

QImage render(const QString& path, int devicePixels, const QColor& color)
{
    // Held for the whole drawing, not just the lookup, since the renderer is shared.
    const QMutexLocker locker(&rendererLock());
    QSvgRenderer* renderer = rendererFor(path);
    if (!renderer || devicePixels <= 0) return {};
    QImage image(devicePixels, devicePixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer->render(&painter, QRectF(0, 0, devicePixels, devicePixels));
    // Every covered pixel takes the colour, keeping its coverage.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    return image;
}

QPixmap pixmapForPath(const QString& path, int devicePixels, const QColor& color, qreal ratio)
{
    if (devicePixels <= 0 || !color.isValid()) return {};
    // QPixmapCache may be used only from the GUI thread; other threads render afresh each time.
    const bool guiThread = QThread::currentThread() == qApp->thread();
    // The ratio is part of the key because it is stored in the pixmap: 48 pixels at ratio 1 and at
    // ratio 2 are the same image with different logical sizes. The colour is written with its
    // alpha, so dimmed forms get entries of their own.
    const QString key = QStringLiteral("orvane-symbol|%1|%2|%3|%4")
                            .arg(path)
                            .arg(devicePixels)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(ratio);
    QPixmap pixmap;
    if (guiThread && QPixmapCache::find(key, &pixmap)) return pixmap;
    QImage image = render(path, devicePixels, color);
    if (image.isNull()) return {};
    image.setDevicePixelRatio(ratio);
    pixmap = QPixmap::fromImage(std::move(image));
    if (guiThread) QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// The painter's device pixels per logical pixel, its own scaling included.
qreal paintRatio(const QPainter& painter)
{
    qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform& transform = painter.worldTransform();
    // A device ratio of 2 under a painter scale of 1.5 gives 3; with uneven scaling the larger
    // axis counts. Under rotation m11 and m22 also carry the cosine, 0 at 90 degrees, so they are
    // left out.
    if (transform.isScaling() && !transform.isRotating())
        ratio *= std::max(std::abs(transform.m11()), std::abs(transform.m22()));
    return ratio > 0 ? ratio : 1.0;
}

void paintPath(QPainter& painter, const QRectF& rect, const QString& path, const QColor& color)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    const qreal ratio = paintRatio(painter);
    // A 24 unit side at ratio 1.25 renders 30 pixels; a tiny side still gets one.
    const int devicePixels = std::max(1, static_cast<int>(std::lround(side * ratio)));
    const QPixmap pixmap = pixmapForPath(path, devicePixels, color, ratio);
    if (pixmap.isNull()) return;
    // A 40 x 24 rect at the origin gives a 24 unit square at x = 8, y = 0.
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The source rect is in the pixmap's own pixels, so its full size is used whatever its ratio.
    painter.drawPixmap(target, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
    painter.restore();
}

QColor disabled(QColor color)
{
    // Scales the alpha the colour already has: 0.5 becomes 0.19.
    color.setAlphaF(color.alphaF() * kDisabledOpacity);
    return color;
}

// Draws one symbol for QIcon. Nothing is rendered at construction, and an unset colour is looked
// up from the role at each request.
class SymbolIconEngine : public QIconEngine
{
public:
    SymbolIconEngine(QString path, std::optional<QColor> color, KitRole role)
        : m_path(std::move(path)), m_color(std::move(color)), m_role(role)
    {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        paintPath(*painter, rect, pathFor(state), colorFor(mode));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // Qt asks with the size in device pixels and the ratio they are for.
        // The symbol is square: a wider or taller request gets it centred.
        const QSize device = size;
        const int side = std::min(device.width(), device.height());
        const QString path = pathFor(state);
        if (device.width() == device.height()) return pixmapForPath(path, side, colorFor(mode), scale);
        // Ratio 1.0 here and on the canvas keeps the offsets in device pixels: a 40 x 24 request
        // puts the 24 pixel square at x = 8. The real ratio is set only after painting.
        const QPixmap square = pixmapForPath(path, side, colorFor(mode), 1.0);
        if (square.isNull()) return square;
        QPixmap padded(device);
        padded.fill(Qt::transparent);
        QPainter painter(&padded);
        painter.drawPixmap((device.width() - side) / 2, (device.height() - side) / 2, square);
        painter.end();
        padded.setDevicePixelRatio(scale);
        return padded;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QString key() const override { return QStringLiteral("OrvaneSymbolIconEngine"); }
    QIconEngine* clone() const override { return new SymbolIconEngine(*this); }
    // QIcon::name() returns this path, and paintIcon() recognises the icons of this set by its
    // prefix.
    QString iconName() override { return m_path; }
    bool isNull() override { return rendererFor(m_path) == nullptr; }

private:
    // A checked button shows the solid form of its symbol, when the set has one.
    QString pathFor(QIcon::State state) const
    {
        if (state != QIcon::On || m_path.endsWith(QLatin1String("-fill.svg"))) return m_path;
        QString filled = m_path;
        // Inserts before the four characters of ".svg": "home.svg" becomes "home-fill.svg".
        filled.insert(filled.size() - 4, QLatin1String("-fill"));
        return rendererFor(filled) ? filled : m_path;
    }

    QColor colorFor(QIcon::Mode mode) const
    {
        // An explicit colour wins over the role. Of the modes, only Disabled changes the result.
        const QColor base = m_color ? *m_color : KitStyle::color(QGuiApplication::palette(), m_role);
        return mode == QIcon::Disabled ? disabled(base) : base;
    }

    QString m_path;
    std::optional<QColor> m_color;
    KitRole m_role;
};

} // namespace

QString resourcePath(const Symbol& symbol)
{
    return kPrefix + (symbol.style == Style::rounded ? QStringLiteral("rounded/") : QStringLiteral("outlined/")) +
           QLatin1String(symbol.name) + (symbol.filled ? QStringLiteral("-fill.svg") : QStringLiteral(".svg"));
}

bool exists(const Symbol& symbol)
{
    return rendererFor(resourcePath(symbol)) != nullptr;
}

QPixmap pixmap(const Symbol& symbol, int devicePixels, const QColor& color, qreal devicePixelRatio)
{
    return pixmapForPath(resourcePath(symbol), devicePixels, color, devicePixelRatio);
}

void paint(QPainter& painter, const QRectF& rect, const Symbol& symbol, const QColor& color)
{
    paintPath(painter, rect, resourcePath(symbol), color);
}

QIcon icon(const Symbol& symbol, const QColor& color)
{
    // An invalid colour selects the role overload, so the icon follows the palette.
    if (!color.isValid()) return icon(symbol, KitRole::onSurface);
    return QIcon(new SymbolIconEngine(resourcePath(symbol), color, KitRole::onSurface));
}

QIcon icon(const Symbol& symbol, KitRole role)
{
    return QIcon(new SymbolIconEngine(resourcePath(symbol), std::nullopt, role));
}

void paintIcon(QPainter& painter, const QRect& rect, const QIcon& icon, const QColor& color)
{
    if (icon.isNull() || rect.isEmpty()) return;
    const QString name = icon.name();
    // Draws from the path in the given colour; the colour or role stored in the icon plays no
    // part.
    if (name.startsWith(kPrefix)) {
        paintPath(painter, rect, name, color);
        return;
    }
    const qreal ratio = paintRatio(painter);
    QPixmap pixmap = icon.pixmap(rect.size(), ratio);
    if (pixmap.isNull()) return;
    {
        QPainter tint(&pixmap);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The painter works in logical units, so above ratio 1 this rect is larger than the pixmap
        // and is clipped to it.
        tint.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
    }
    // An icon may deliver less than the requested size, so what came back is centred in rect.
    const QSizeF shown = pixmap.deviceIndependentSize();
    const QPointF topLeft(rect.x() + (rect.width() - shown.width()) / 2,
                          rect.y() + (rect.height() - shown.height()) / 2);
    painter.drawPixmap(topLeft, pixmap);
}

} // namespace Symbols
