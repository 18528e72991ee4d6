#pragma once

#include "features/messages/media/optimized_image.h"

#include <QWidget>

class QVBoxLayout;

// A network image that, while data saving is on, waits for a tap before it
// loads anything, unless the file is already in the cache.
class DataSavingImage : public QWidget
{
    Q_OBJECT
public:
    enum class CacheState { Unknown, Cached, NotCached };

    DataSavingImage(QString url, OptimizedImage::Fit fit, std::optional<double> width, std::optional<double> height,
                    QWidget* parent = nullptr, double cornerRadius = 0);

    void setUrl(const QString& url);
    QString url() const { return m_url; }
    bool loadRequested() const { return m_loadRequested; }
    CacheState cacheState() const { return m_cached; }
    // The image view when it is shown, else null (the tap target is shown).
    OptimizedImage* imageView() const { return m_image; }
    QWidget* tapTarget() const { return m_tapTarget; }
    // Reads the data-saving setting again and shows the image or the tap target.
    void refresh();
    void requestLoad();

Q_SIGNALS:
    void cacheChecked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void checkCache();

    QString m_url;
    OptimizedImage::Fit m_fit;
    std::optional<double> m_width;
    std::optional<double> m_height;
    double m_cornerRadius;
    bool m_loadRequested = false;
    CacheState m_cached = CacheState::Unknown;
    QVBoxLayout* m_layout;
    OptimizedImage* m_image = nullptr;
    QWidget* m_tapTarget = nullptr;
};
