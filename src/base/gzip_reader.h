#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Reads the first member of a gzip stream (RFC 1952 around RFC 1951 deflate).
// The output is capped: a stream that would inflate beyond maxOutput bytes is
// refused, so a small compressed file cannot blow up into gigabytes.
class GzipReader
{
public:
    // The inflated bytes; none for a broken stream, a checksum mismatch or an
    // output larger than maxOutput.
    static std::optional<QByteArray> inflate(QByteArrayView gzip, qsizetype maxOutput);
};
