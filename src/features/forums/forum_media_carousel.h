#pragma once

#include "features/messages/media/lightbox_image_item.h"
#include "models/file_attachment.h"

#include <QList>
#include <QPointer>

#include <QWidget>
#include <functional>

class FileAttachmentView;
class ForumPageDots;
class QScrollArea;

// The pictures of a post as large previews: one preview for a single picture,
// or pages swiped sideways (each 78 % of the width, so the next one shows at
// the edge) with page dots under them for up to eight. Every page's preview
// opens the image viewer over the whole set, at its own place.
class ForumMediaCarousel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 240;
    static constexpr int kPageGap = 8;
    static constexpr int kMaxDots = 8;
    static constexpr double kPageFraction = 0.78;

    explicit ForumMediaCarousel(QList<FileAttachment> media, QWidget* parent = nullptr);

    int pageCount() const { return static_cast<int>(m_media.size()); }
    int currentPage() const { return m_currentPage; }
    // Shows a page as a swipe to it would (no effect with fewer than two pages).
    void setCurrentPage(int page);
    // The page dots; none with fewer than two or more than eight pages.
    ForumPageDots* dots() const { return m_dots; }
    QList<FileAttachmentView*> pageViews() const { return m_views; }
    // The page row (none for a single picture).
    QScrollArea* pageRow() const { return m_row; }

    // The image viewer's items for the attachments, in order.
    static QList<LightboxImageItem> galleryOf(const QList<FileAttachment>& media);

Q_SIGNALS:
    void currentPageChanged(int page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutPages();
    int pageStride() const;
    void followScroll(int value);

    QList<FileAttachment> m_media;
    QList<QWidget*> m_frames;
    QList<FileAttachmentView*> m_views;
    QScrollArea* m_row = nullptr;
    QWidget* m_strip = nullptr;
    ForumPageDots* m_dots = nullptr;
    int m_currentPage = 0;
};

// One dot per page, the current one wide and in the primary colour; width and
// colour move over 150 ms when the page changes.
class ForumPageDots : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDotHeight = 6;
    static constexpr int kDotWidth = 6;
    static constexpr int kCurrentWidth = 16;
    static constexpr int kSpacing = 4;

    ForumPageDots(int count, int current, QWidget* parent = nullptr);

    int count() const { return m_count; }
    int current() const { return m_current; }
    void setCurrent(int current);
    // The width a dot is drawn at now (the animation's present value).
    double dotWidth(int index) const;

    // When set, a click on a dot picks its page.
    std::function<void(int)> onPick;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_count;
    int m_current;
    int m_previous;
    double m_progress = 1.0; // 0: the previous page's look, 1: the current one's
    QPointer<QObject> m_animation;
};
