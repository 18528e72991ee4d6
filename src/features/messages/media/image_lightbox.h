#pragma once

#include "features/messages/media/lightbox_image_item.h"

#include <QHash>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <optional>

class QToolButton;
class QLabel;

// The full-screen image viewer: pages through a gallery, zooms and rotates
// each page, hides its controls 3 s after they were revealed, closes with
// Escape, the close button or a downward drag, and saves or copies the link of
// the current image. Hash-addressed images with a server thumbnail show it
// first (while "thumbnailPreview" is on) with a switch to the full image.
class ImageLightbox : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        QString imageUrl;
        std::optional<QByteArray> bytes;
        QString heroTag;
        std::optional<QMap<QString, QString>> exif;
        QList<LightboxImageItem> items;
        int initialIndex = 0;
    };

    explicit ImageLightbox(Options options, QWidget* parent = nullptr);
    ~ImageLightbox() override;

    // Opens the viewer over the context's window, focused.
    static ImageLightbox* open(QWidget* context, Options options);
    static void setControlsHideDelayForTests(int milliseconds);

    int pageCount() const { return static_cast<int>(m_items.size()); }
    int currentIndex() const { return m_currentIndex; }
    const LightboxImageItem& item(int index) const { return m_items.at(index); }
    // Unset until the page's picture is shown.
    std::optional<double> scale() const { return m_pages.value(m_currentIndex).scale; }
    double rotation() const { return m_pages.value(m_currentIndex).rotation; }
    bool controlsVisible() const { return m_controlsVisible; }
    bool exifShown() const { return m_showExif; }
    bool fullImage() const { return m_fullImage; }
    bool thumbnailToggleShown() const;
    bool heroTagFor(int index) const;
    QImage pagePicture(int index) const { return m_pages.value(index).picture; }
    bool pageShowsThumbnail(int index) const { return m_pages.value(index).showingThumbnail; }

    void goToPage(int index);
    void zoomBy(double factor);
    void wheelBy(double deltaY);
    void rotateBy(double radians);
    void toggleControls();
    void toggleExif();
    void toggleFullImage();
    void revealControls();

    bool preferThumbnail(const LightboxImageItem& item) const;
    bool isRemoteOriginal(const LightboxImageItem& item) const;
    static QString fileNameFor(const LightboxImageItem& item);
    void saveCurrent();
    void copyCurrentLink();

Q_SIGNALS:
    void closed();
    void pageChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Page {
        std::optional<double> scale;
        double rotation = 0;
        QImage picture;
        bool loading = false;
        bool failed = false;
        bool showingThumbnail = false;
        QString loadedFor; // the source the picture came from
    };

    void buildControls();
    void updateControls();
    void loadPage(int index);
    void ensureBlurhash(int index);
    void close();
    std::optional<QString> localPathFor(const LightboxImageItem& item) const;

    QList<LightboxImageItem> m_items;
    QString m_heroTag;
    int m_initialIndex = 0;
    std::optional<QMap<QString, QString>> m_exif;
    int m_currentIndex = 0;
    bool m_showExif = false;
    bool m_controlsVisible = true;
    bool m_fullImage = false;
    QHash<int, Page> m_pages;
    QHash<QString, QString> m_fetchedBlurhash;
    QHash<QString, QString> m_fetchedNames; // file hash -> the name the server gives it
    QSet<QString> m_blurhashAsked;
    QTimer m_hideTimer;
    QPoint m_pressPos;
    bool m_pressed = false;
    int m_dragDy = 0;
    QWidget* m_topBar = nullptr;
    QWidget* m_bottomBar = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_counter = nullptr;
    QToolButton* m_prev = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_exifButton = nullptr;
    QToolButton* m_hdButton = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
