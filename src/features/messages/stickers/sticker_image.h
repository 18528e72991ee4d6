#pragma once

#include "features/messages/stickers/sticker_loader.h"
#include "models/sticker_records.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class LottieAnimation;
class QMovie;
class QSvgRenderer;

// The one view of a sticker picture: from the sticker cache or a download
// (two at a time program-wide), drawn as a raster image, a vector picture or
// a Lottie animation by what its bytes are. With automatic loading off it
// waits for a tap.
class StickerImage : public QWidget
{
    Q_OBJECT
public:
    enum class Phase { placeholder, loading, failed, shown };

    StickerImage(QString fileHash, QString fileType, QWidget* parent = nullptr);
    ~StickerImage() override;

    void setSticker(const QString& fileHash, const QString& fileType);
    Phase phase() const { return m_phase; }
    std::optional<DetectedFileType> shownType() const;
    // The picture drawn now (the current frame of an animation).
    QImage currentFrame() const;
    int loadCount() const { return m_loads; }
    bool isAnimating() const { return m_frameTimer.isActive(); }
    // A tap on the placeholder (automatic loading off).
    void tapToLoad();

Q_SIGNALS:
    void phaseChanged(StickerImage::Phase phase);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startLoad();
    void setPhase(Phase phase);
    void present(const StickerPayload& payload);

    QString m_fileHash;
    QString m_fileType;
    Phase m_phase = Phase::placeholder;
    bool m_tapLoading = false;
    int m_loads = 0;
    quint64 m_generation = 0;
    std::optional<StickerPayload> m_payload;
    QImage m_raster;
    std::unique_ptr<QSvgRenderer> m_svg;
    std::unique_ptr<LottieAnimation> m_lottie;
    QPointer<QMovie> m_movie;
    size_t m_frame = 0;
    QTimer m_frameTimer;
};

// The sticker enlarged over the whole window: a dark backdrop, the sticker at
// 256 px and its code; closed by its button or a tap on the backdrop.
QWidget* showStickerEnlarged(QWidget* context, const QString& code, const StickerItem& item);
