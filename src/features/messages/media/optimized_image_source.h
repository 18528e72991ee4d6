#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>

// Where a picture comes from: a network address, a local file or bytes in
// memory, optionally with the pixel box to decode it into.
struct OptimizedImageSource {
    enum class Kind { Network, File, Bytes };
    Kind kind = Kind::Network;
    QUrl url;         // network
    double scale = 1; // network
    QString path;     // file
    QByteArray bytes; // bytes
    std::optional<int> decodeWidth;
    std::optional<int> decodeHeight;

    static std::shared_ptr<const OptimizedImageSource> network(const QUrl& url, double scale = 1);
    static std::shared_ptr<const OptimizedImageSource> file(const QString& path);
    static std::shared_ptr<const OptimizedImageSource> memory(const QByteArray& bytes);

    bool isNetwork() const { return kind == Kind::Network; }
    // Two network sources are equal when their address and scale are.
    bool operator==(const OptimizedImageSource& other) const;

    // Decodes a file or bytes at the decode box (fitting inside it, keeping the
    // aspect ratio, never enlarging). A null image when it cannot be read.
    QImage decode(QString* error = nullptr) const;
    // Decodes an image file at the given box.
    static QImage decodeFile(const QString& path, std::optional<int> width, std::optional<int> height,
                             QString* error = nullptr);
};

using ImageSourcePtr = std::shared_ptr<const OptimizedImageSource>;

// Logical size to pixel size: each present, positive dimension times the
// ratio, rounded half away from zero; absent otherwise.
std::pair<std::optional<int>, std::optional<int>>
imageDecodeSize(std::optional<double> width, std::optional<double> height, double devicePixelRatio);

// The source decoded at the drawn size; the very same source when neither
// dimension gives a size.
ImageSourcePtr resizedImageProvider(const ImageSourcePtr& source, std::optional<double> width,
                                    std::optional<double> height, double devicePixelRatio);

// The box an image of the given size is decoded into: it fits inside the
// decode box, keeps its aspect ratio and is never enlarged.
QSize fitDecodeSize(const QSize& original, std::optional<int> width, std::optional<int> height);
