/*
 * Shows a post's pictures either as one rounded preview or as pages on a strip inside a scroll
 * area. Dragging, the wheel and setCurrentPage all move the horizontal scroll bar, and
 * followScroll turns its value into a page, moves the dots and emits the signal. Size runs the
 * other way: a resize of the viewport reaches eventFilter, and layoutPages places the frames, the
 * snap positions and the scroll value for m_currentPage. The dots blend from the previous page to
 * the current one by a single progress value, which painting and hit testing both read through
 * dotWidth.
 */
#include "features/forums/forum_media_carousel.h"

#include "features/messages/media/file_attachment_view.h"
#include "ui/kit_style.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kCarouselCornerRadius = 20;

// A page: its one child fills it, clipped to rounded corners.
class CarouselPageFrame : public QWidget
{
public:
    explicit CarouselPageFrame(QWidget* parent) : QWidget(parent) {}

    // The frame becomes the content's parent, so the content is deleted along with it.
    void setContent(QWidget* content)
    {
        m_content = content;
        content->setParent(this);
        content->setGeometry(rect());
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (m_content) m_content->setGeometry(rect());
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kCarouselCornerRadius, kCarouselCornerRadius);
        // The mask depends on the size, so it is built again on each resize. It also clips the
        // child widget, which a rounded background painted by the frame would not do.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

private:
    QWidget* m_content = nullptr;
};

// The view has no parent yet; the caller must hand it to setContent, which gives it an owner. The
// index must be the attachment's place in the gallery.
FileAttachmentView* carouselPageView(const FileAttachment& attachment, const QList<LightboxImageItem>& gallery,
                                     int index)
{
    FileAttachmentView::Options options;
    options.attachment = attachment;
    options.showPreview = true;
    options.compact = false;
    options.galleryItems = gallery;
    options.galleryIndex = index;
    return new FileAttachmentView(options);
}

} // namespace

ForumMediaCarousel::ForumMediaCarousel(QList<FileAttachment> media, QWidget* parent)
    : QWidget(parent), m_media(std::move(media))
{
    setObjectName(QStringLiteral("forumMediaCarousel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Without media m_row and m_dots stay null, and setCurrentPage returns before it would clamp
    // to an upper bound of -1.
    if (m_media.isEmpty()) {
        setFixedHeight(0);
        return;
    }
    const QList<LightboxImageItem> gallery = galleryOf(m_media);

    // A single picture fills the whole width instead of a fraction of it. With no row there is
    // nothing to scroll, so page 0 stays current.
    if (m_media.size() == 1) {
        auto* frame = new CarouselPageFrame(this);
        frame->setFixedHeight(kHeight);
        FileAttachmentView* view = carouselPageView(m_media.first(), gallery, 0);
        frame->setContent(view);
        m_frames << frame;
        m_views << view;
        layout->addWidget(frame);
        return;
    }

    m_row = new QScrollArea(this);
    m_row->setObjectName(QStringLiteral("forumMediaCarouselRow"));
    m_row->setFrameShape(QFrame::NoFrame);
    m_row->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_row->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // layoutPages sizes the strip itself, wider than the viewport; a resizable widget would be
    // refitted by the scroll area.
    m_row->setWidgetResizable(false);
    m_row->setFixedHeight(kHeight);
    m_row->viewport()->setAutoFillBackground(false);
    m_strip = new QWidget;
    m_strip->setAutoFillBackground(false);
    for (int i = 0; i < m_media.size(); ++i) {
        auto* frame = new CarouselPageFrame(m_strip);
        FileAttachmentView* view = carouselPageView(m_media[i], gallery, i);
        frame->setContent(view);
        m_frames << frame;
        m_views << view;
    }
    m_row->setWidget(m_strip);
    layout->addWidget(m_row);

    // Swiping: dragging the row (a touch or the mouse) glides to a page edge;
    // a horizontal wheel or touchpad scrolls it too.
    QScroller::grabGesture(m_row->viewport(), QScroller::LeftMouseButtonGesture);
    // scrollerProperties returns a copy, so the changes count only once they are set back below.
    // Without overshoot a drag stops at the first and the last page's edge.
    QScrollerProperties properties = QScroller::scroller(m_row->viewport())->scrollerProperties();
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    QScroller::scroller(m_row->viewport())->setScrollerProperties(properties);
    connect(m_row->horizontalScrollBar(), &QScrollBar::valueChanged, this, &ForumMediaCarousel::followScroll);
    // Pages follow the row's visible width, known only once the row is laid out.
    m_row->viewport()->installEventFilter(this);

    if (m_media.size() <= kMaxDots) {
        layout->addSpacing(kPageGap);
        m_dots = new ForumPageDots(static_cast<int>(m_media.size()), 0, this);
        layout->addWidget(m_dots, 0, Qt::AlignHCenter);
    }
    // This first pass may use a provisional width; the viewport's resize brings a second one
    // through eventFilter.
    layoutPages();
}

// Items keep the order of the attachments, one for one, because carouselPageView uses the same
// index for both.
QList<LightboxImageItem> ForumMediaCarousel::galleryOf(const QList<FileAttachment>& media)
{
    QList<LightboxImageItem> items;
    items.reserve(media.size());
    for (const FileAttachment& attachment : media) {
        MessageMedia item;
        // The path carries the file hash, the same value as fileHash below.
        item.path = attachment.fileHash;
        item.fileName = attachment.fileName;
        item.fileSize = attachment.fileSize;
        item.mimeType = attachment.mimeType;
        item.fileHash = attachment.fileHash;
        item.width = attachment.width;
        item.height = attachment.height;
        item.blurhash = attachment.blurhash;
        item.hasThumb = attachment.hasThumb;
        items << LightboxImageItem{item, std::nullopt};
    }
    return items;
}

// The distance between the left edges of two neighbouring pages. A viewport of 400 gives 312 for
// the page plus the gap of 8, so 320. The result is at least 1, as followScroll divides by it, and
// the formula must stay in step with layoutPages.
int ForumMediaCarousel::pageStride() const
{
    if (!m_row) return 1;
    const int pageWidth = static_cast<int>(std::lround(m_row->viewport()->width() * kPageFraction));
    return std::max(1, pageWidth + kPageGap);
}

// With three pages in a viewport of 400 the frames stand at 0, 320 and 640, and the strip is 2 *
// 320 + 400 = 1040 wide. The scroll range then ends at 640, the last page's left edge.
void ForumMediaCarousel::layoutPages()
{
    if (!m_row || !m_strip) return;
    const int viewportWidth = std::max(1, m_row->viewport()->width());
    const int pageWidth = std::max(1, static_cast<int>(std::lround(viewportWidth * kPageFraction)));
    const int stride = pageWidth + kPageGap;
    for (int i = 0; i < m_frames.size(); ++i)
        m_frames[i]->setGeometry(i * stride, 0, pageWidth, kHeight);
    // Room after the last page so that every page, the last one too, can
    // stand at the left edge.
    m_strip->resize((pageCount() - 1) * stride + viewportWidth, kHeight);

    // Snap positions are pixel offsets, so they go stale whenever the stride changes and are
    // replaced here.
    QVector<qreal> snaps;
    for (int i = 0; i < pageCount(); ++i)
        snaps << qreal(i * stride);
    QScroller::scroller(m_row->viewport())->setSnapPositionsX(snaps);
    // The same page has another offset at another stride: page 2 stands at 640 with a stride of
    // 320, but at 480 with 240.
    m_row->horizontalScrollBar()->setValue(m_currentPage * stride);
}

void ForumMediaCarousel::setCurrentPage(int page)
{
    if (!m_row) return;
    page = std::clamp(page, 0, pageCount() - 1);
    m_row->horizontalScrollBar()->setValue(page * pageStride());
    // The scroll bar sends no signal when its value stays the same, and it may limit the value to
    // its range, so the value it really took is read back. A second call for the same page does
    // nothing.
    followScroll(m_row->horizontalScrollBar()->value());
}

void ForumMediaCarousel::followScroll(int value)
{
    // Rounds to the nearest page, so the page changes halfway through a drag: at a stride of 320,
    // 150 is still page 0 and 170 is page 1.
    const int page = std::clamp(static_cast<int>(std::lround(double(value) / pageStride())), 0, pageCount() - 1);
    if (page == m_currentPage) return;
    m_currentPage = page;
    if (m_dots) m_dots->setCurrent(page);
    Q_EMIT currentPageChanged(page);
}

bool ForumMediaCarousel::eventFilter(QObject* watched, QEvent* event)
{
    // The filter only watches; the event still goes on to the viewport.
    if (m_row && watched == m_row->viewport() && event->type() == QEvent::Resize) layoutPages();
    return QWidget::eventFilter(watched, event);
}

ForumPageDots::ForumPageDots(int count, int current, QWidget* parent)
    : QWidget(parent), m_count(count), m_current(current), m_previous(current)
{
    setObjectName(QStringLiteral("forumPageDots"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ForumPageDots::setCurrent(int current)
{
    if (current == m_current) return;
    m_previous = m_current;
    m_current = current;
    // A finished animation has deleted itself and left this pointer null. One still running is
    // dropped, or two would write m_progress.
    if (m_animation) m_animation->deleteLater();
    if (KitStyle::reducedMotion()) {
        m_progress = 1.0;
        update();
        return;
    }
    m_progress = 0.0;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(150);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Halfway from page 0 to page 1 both dots are 6 + 10 * 0.5 = 11 wide. What one loses the other
// gains, so the row keeps its total width and sizeHint needs no update during the animation.
double ForumPageDots::dotWidth(int index) const
{
    const double now = index == m_current ? kCurrentWidth : kDotWidth;
    const double before = index == m_previous ? kCurrentWidth : kDotWidth;
    return before + (now - before) * m_progress;
}

QSize ForumPageDots::sizeHint() const
{
    if (m_count <= 0) return {0, kDotHeight};
    return {kCurrentWidth + (m_count - 1) * kDotWidth + (m_count - 1) * kSpacing, kDotHeight};
}

void ForumPageDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor active = KitStyle::color(this, KitRole::primary);
    const QColor idle = KitStyle::color(this, KitRole::outlineVariant);
    double x = (width() - sizeHint().width()) / 2.0;
    for (int i = 0; i < m_count; ++i) {
        const double w = dotWidth(i);
        // Turns the width back into a share of the active colour: 6 gives 0, 11 gives 0.5 and 16
        // gives 1.
        const double weight = (w - kDotWidth) / double(kCurrentWidth - kDotWidth);
        painter.setBrush(KitStyle::mix(idle, active, std::clamp(weight, 0.0, 1.0)));
        painter.drawRoundedRect(QRectF(x, 0, w, kDotHeight), kDotHeight / 2.0, kDotHeight / 2.0);
        x += w + kSpacing;
    }
}

void ForumPageDots::mouseReleaseEvent(QMouseEvent* event)
{
    // Without a handler the base class ignores the event, which lets the parent widget have it.
    if (!onPick) return QWidget::mouseReleaseEvent(event);
    double x = (width() - sizeHint().width()) / 2.0;
    const double at = event->position().x();
    for (int i = 0; i < m_count; ++i) {
        const double w = dotWidth(i);
        // Each dot's area reaches half a gap to both sides, so neighbouring areas meet without a
        // dead strip; on the shared border the left dot wins.
        if (at >= x - kSpacing / 2.0 && at <= x + w + kSpacing / 2.0) {
            onPick(i);
            return;
        }
        x += w + kSpacing;
    }
}
