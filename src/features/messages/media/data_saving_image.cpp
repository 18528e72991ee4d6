/*
 * Shows a network image directly or, while data saving is on, a box that must be tapped first.
 * Construction and a change of address start an asynchronous cache lookup and then call refresh(),
 * which creates whichever of the two child widgets the current state calls for. The lookup's
 * answer, a tap and being shown lead back to refresh(), so the choice is made in one place from
 * the setting, the tap flag and the cache state.
 */
#include "features/messages/media/data_saving_image.h"

#include "base/while_alive.h"
#include "features/messages/message_theme.h"
#include "models/settings_service.h"
#include "storage/file_cache_service.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The box shown instead of the image: a download symbol, tap to load.
class TapTarget : public QWidget
{
public:
    TapTarget(std::function<void()> onTap, QWidget* parent) : QWidget(parent), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("data-saving-tap-target"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MessageTheme theme = MessageTheme::of(this);
        p.fillRect(rect(), m_pressed ? theme.surfaceContainerHighest.darker(108) : theme.surfaceContainerHighest);
        // Download-for-offline, outlined: a circle with an arrow onto a line.
        const double s = qMin(24.0, qMin(width(), height()) * 0.6);
        const QPointF c = QRectF(rect()).center();
        // The stroke is a twelfth of the symbol, 2 px at the full 24, and stops thinning at 1.2 px
        // once the symbol is 14.4 px or smaller.
        p.setPen(QPen(theme.onSurfaceVariant, qMax(1.2, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, s * 0.42, s * 0.42);
        p.drawLine(QPointF(c.x(), c.y() - s * 0.22), QPointF(c.x(), c.y() + s * 0.08));
        p.drawPolyline(QPolygonF{QPointF(c.x() - s * 0.13, c.y() - s * 0.03), QPointF(c.x(), c.y() + s * 0.1),
                                 QPointF(c.x() + s * 0.13, c.y() - s * 0.03)});
        p.drawLine(QPointF(c.x() - s * 0.16, c.y() + s * 0.22), QPointF(c.x() + s * 0.16, c.y() + s * 0.22));
    }
    void mousePressEvent(QMouseEvent*) override
    {
        m_pressed = true;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        m_pressed = false;
        update();
        if (rect().contains(event->pos()) && m_onTap) m_onTap();
    }

private:
    std::function<void()> m_onTap;
    bool m_pressed = false;
};

} // namespace

DataSavingImage::DataSavingImage(QString url, OptimizedImage::Fit fit, std::optional<double> width,
                                 std::optional<double> height, QWidget* parent, double cornerRadius)
    : QWidget(parent), m_url(std::move(url)), m_fit(fit), m_width(width), m_height(height), m_cornerRadius(cornerRadius)
{
    setObjectName(QStringLiteral("data-saving-image"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    checkCache();
    refresh();
}

// The same address returns early and so keeps the loaded image and the earlier tap. A new one has
// to be allowed again, and the old image is deleted here because refresh() keeps an existing view
// whatever address it was made for.
void DataSavingImage::setUrl(const QString& url)
{
    if (url == m_url) return;
    m_url = url;
    m_loadRequested = false;
    m_cached = CacheState::Unknown;
    delete m_image;
    m_image = nullptr;
    checkCache();
    refresh();
}

void DataSavingImage::checkCache()
{
    // The lambda captures nothing and takes copies, because captures would die with the lambda
    // while the coroutine is still suspended.
    auto task = [](DataSavingImage* view, QString url) -> QCoro::Task<void> {
        const std::optional<QString> file =
            co_await whileAlive(view, FileCacheService::instance().getFileFromCache(url));
        // The address may have changed during the wait: after a switch from A to B, A's late
        // answer is dropped here and emits no cacheChecked().
        if (view->m_url != url || view->m_cached == CacheState::Cached) co_return;
        view->m_cached = file ? CacheState::Cached : CacheState::NotCached;
        view->refresh();
        Q_EMIT view->cacheChecked();
    };
    task(this, m_url);
}

void DataSavingImage::requestLoad()
{
    m_loadRequested = true;
    refresh();
}

void DataSavingImage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Nothing here listens for changes of the setting, so it is read again whenever the widget
    // appears.
    refresh();
}

void DataSavingImage::refresh()
{
    const bool saving = SettingsService::instance().getValue<bool>(QStringLiteral("dataSavingMode"), false);
    // Unknown counts as not cached, so with data saving on nothing is loaded before the lookup has
    // answered.
    const bool showImage = !saving || m_loadRequested || m_cached == CacheState::Cached;
    if (showImage) {
        delete m_tapTarget;
        m_tapTarget = nullptr;
        if (!m_image) {
            OptimizedImage::Options options;
            options.fit = m_fit;
            options.width = m_width;
            options.height = m_height;
            options.cornerRadius = m_cornerRadius;
            m_image = new OptimizedImage(OptimizedImageSource::network(QUrl(m_url)), options, this);
            m_layout->addWidget(m_image);
        }
        return;
    }
    delete m_image;
    m_image = nullptr;
    if (!m_tapTarget) {
        m_tapTarget = new TapTarget([this] { requestLoad(); }, this);
        if (m_width) m_tapTarget->setFixedWidth(int(std::ceil(*m_width)));
        // Sizes are rounded up, 99.2 to 100; without a height the box is 120 px high, and without
        // a width the layout decides.
        m_tapTarget->setFixedHeight(int(std::ceil(m_height.value_or(120))));
        m_layout->addWidget(m_tapTarget);
    }
}
