#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The file or media attached to a message, with what a bubble needs to lay it out
// before the file is loaded. Its cache form is written by the message (ChatMessage).
struct MessageMedia {
    QString path; // the file's hash on the server, or a local path while sending
    std::optional<QString> fileName;
    std::optional<qint64> fileSize;
    std::optional<QString> mimeType;
    std::optional<double> aspectRatio;
    std::optional<QByteArray> bytes; // contents in memory while sending; never stored
    std::optional<QString> fileHash;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<QString> blurhash;
    bool hasThumb = false;
    std::optional<qint64> durationMs;

    // Given values replace fields; fileName, fileSize, mimeType and durationMs are carried over.
    struct Changes {
        std::optional<QString> path{};
        std::optional<QString> fileHash{};
        std::optional<QByteArray> bytes{};
        std::optional<qint64> width{};
        std::optional<qint64> height{};
        std::optional<double> aspectRatio{};
        std::optional<QString> blurhash{};
        std::optional<bool> hasThumb{};
    };
    MessageMedia copyWith(const Changes& changes) const;

    // Applies the picture data the server reports after processing an upload. An
    // aspect ratio is derived from the resulting size only when none is set yet.
    MessageMedia withMediaMetadata(std::optional<qint64> newWidth, std::optional<qint64> newHeight,
                                   std::optional<QString> newBlurhash, std::optional<bool> newHasThumb) const;
};
