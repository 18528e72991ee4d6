/*
 * Computes the bars of a voice message and the numbers for drawing them, as pure functions without
 * shared state.
 */
#include "features/messages/media/voice_waveform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

QList<double> computeVoiceWaveform(const QByteArray& bytes)
{
    const qint64 n = bytes.size();
    const qint64 chunk = (n + 63) / 64;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    QList<double> bars;
    bars.reserve(64);
    for (qint64 i = 0; i < 64; ++i) {
        // The 1024 skipped bytes shift all chunks, so the last ones run out of data and keep 0.12.
        // With 6400 bytes a chunk is 100: bar 53 covers 6324 to 6400, and bar 54 is empty.
        const qint64 start = std::min(i * chunk + 1024, n);
        const qint64 end = std::min(start + chunk, n);
        double bar = 0.12;
        if (start < end) {
            qint64 sum = 0;
            qint64 count = 0;
            for (qint64 j = start; j < end; j += 8) {
                sum += std::abs(static_cast<int>(data[j]) - 128);
                ++count;
            }
            // The square root lifts quiet parts: a mean distance of 32 from the centre gives 0.5,
            // not 0.25.
            if (count > 0) bar = std::sqrt(static_cast<double>(sum) / count / 128.0);
        }
        bars.append(std::clamp(bar, 0.12, 1.0));
    }
    return bars;
}

QString formatVoiceSeconds(qint64 milliseconds)
{
    const qint64 seconds = std::clamp<qint64>(milliseconds / 1000, 0, 99999);
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

double voiceBarHeight(double bar)
{
    return std::clamp(bar, 0.12, 1.0) * 15.0 + 5.0;
}

double voiceBarWidth(double width, int count)
{
    if (count <= 0) return 1.5;
    // 64 bars in 180 px leave 117 px after 63 gaps, about 1.83 px each.
    return std::clamp((width - (count - 1)) / count, 1.5, 3.2);
}

double voiceSeekRatio(double x, double width)
{
    if (width <= 0) return 0;
    return std::clamp(x / width, 0.0, 1.0);
}
