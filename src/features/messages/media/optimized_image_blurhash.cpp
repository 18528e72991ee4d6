/*
 * Turns a BlurHash string into a small blurred picture. The base-83 digits are read into an
 * average colour and a set of cosine weights, all in linear light, and each pixel is the weighted
 * sum of those cosines converted back to sRGB.
 */
#include "features/messages/media/optimized_image_blurhash.h"

#include <QList>

#include <cmath>

namespace {

// A character's position is its digit value: '0' is 0, 'A' is 10, 'a' is 36 and '~' is 82.
const QString& alphabet()
{
    static const QString chars =
        QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz#$%*+,-.:;=?@[]^_{|}~");
    return chars;
}

int decode83(const QString& text, int from, int to)
{
    int value = 0;
    for (int i = from; i < to; ++i)
        value = value * 83 + int(alphabet().indexOf(text[i]));
    return value;
}

double sRgbToLinear(int value)
{
    const double v = value / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

int linearToSRgb(double value)
{
    const double v = std::clamp(value, 0.0, 1.0);
    return v <= 0.0031308 ? int(v * 12.92 * 255 + 0.5) : int((1.055 * std::pow(v, 1 / 2.4) - 0.055) * 255 + 0.5);
}

// Plain squaring would lose the sign of a weight: -0.5 must become -0.25.
double signPow(double value, double exponent)
{
    return std::copysign(std::pow(std::abs(value), exponent), value);
}

} // namespace

QImage decodeBlurHash(const QString& hash, int width, int height)
{
    if (!isValidBlurHash(hash) || width <= 0 || height <= 0) return {};
    // 'L' is 21, giving 21 / 9 + 1 = 3 rows and 21 % 9 + 1 = 4 columns, hence a length of 4 + 2 *
    // 12 = 28.
    const int sizeFlag = decode83(hash, 0, 1);
    const int numY = sizeFlag / 9 + 1;
    const int numX = sizeFlag % 9 + 1;
    if (hash.size() != 4 + 2 * numX * numY) return {};
    const double maxValue = (decode83(hash, 1, 2) + 1) / 166.0;
    QList<std::array<double, 3>> colours(numX * numY);
    const int dc = decode83(hash, 2, 6);
    colours[0] = {sRgbToLinear(dc >> 16), sRgbToLinear((dc >> 8) & 255), sRgbToLinear(dc & 255)};
    for (int i = 1; i < numX * numY; ++i) {
        // Two digits pack three base-19 levels, where 9 means zero: 3429 = 9 * 361 + 9 * 19 + 9
        // adds no colour.
        const int value = decode83(hash, 4 + i * 2, 6 + i * 2);
        const int r = value / (19 * 19), g = (value / 19) % 19, b = value % 19;
        colours[i] = {signPow((r - 9) / 9.0, 2) * maxValue, signPow((g - 9) / 9.0, 2) * maxValue,
                      signPow((b - 9) / 9.0, 2) * maxValue};
    }
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double r = 0, g = 0, b = 0;
            for (int j = 0; j < numY; ++j) {
                for (int i = 0; i < numX; ++i) {
                    // For i = j = 0 this is 1 everywhere, so colours[0] is the base tone.
                    const double basis = std::cos(M_PI * x * i / width) * std::cos(M_PI * y * j / height);
                    const auto& c = colours[i + j * numX];
                    r += c[0] * basis;
                    g += c[1] * basis;
                    b += c[2] * basis;
                }
            }
            image.setPixel(x, y, qRgb(linearToSRgb(r), linearToSRgb(g), linearToSRgb(b)));
        }
    }
    return image;
}
