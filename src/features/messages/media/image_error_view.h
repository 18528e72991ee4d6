#pragma once

#include "features/messages/message_theme.h"

#include <QImage>
#include <QWidget>

#include <optional>

// Shown where an image failed to load: an icon chosen by the HTTP status and
// the status number, over the image's BlurHash when one is known.
class ImageErrorView : public QWidget
{
    Q_OBJECT
public:
    enum class Icon { Lock, Error, BrokenImage };

    ImageErrorView(std::optional<QString> blurhash, QString error, QWidget* parent = nullptr);

    // The status in "Invalid statusCode: NNN" of an error text, if any.
    static std::optional<int> statusCode(const QString& errorText);
    static Icon iconFor(std::optional<int> status);

    std::optional<int> status() const { return m_status; }
    Icon icon() const { return iconFor(m_status); }
    bool showsBlurHash() const { return !m_blurhash.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_blurhash;
    std::optional<int> m_status;
};

// Draws one of the error view's symbols in a square.
void paintImageErrorIcon(QPainter& painter, const QRectF& square, ImageErrorView::Icon icon, const QColor& color);
