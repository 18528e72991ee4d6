/*
 * Turns a string of digits into PNG bytes and makes up random digit strings. The picture is built
 * by writing pixels straight into a QImage: background first, then random specks, then the digits
 * enlarged from a bitmap table, so that the specks never cover a digit.
 */
#include "captcha_picture.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

namespace ovtest {

namespace {

// 5x7 digits, one row per byte, the high five bits of each row used.
constexpr unsigned char kDigitRows[10][7] = {
    {0x70, 0x88, 0x98, 0xA8, 0xC8, 0x88, 0x70}, // 0
    {0x20, 0x60, 0x20, 0x20, 0x20, 0x20, 0x70}, // 1
    {0x70, 0x88, 0x08, 0x10, 0x20, 0x40, 0xF8}, // 2
    {0xF8, 0x10, 0x20, 0x10, 0x08, 0x88, 0x70}, // 3
    {0x10, 0x30, 0x50, 0x90, 0xF8, 0x10, 0x10}, // 4
    {0xF8, 0x80, 0xF0, 0x08, 0x08, 0x88, 0x70}, // 5
    {0x30, 0x40, 0x80, 0xF0, 0x88, 0x88, 0x70}, // 6
    {0xF8, 0x08, 0x10, 0x20, 0x40, 0x40, 0x40}, // 7
    {0x70, 0x88, 0x88, 0x70, 0x88, 0x88, 0x70}, // 8
    {0x70, 0x88, 0x88, 0x78, 0x08, 0x10, 0x60}, // 9
};

constexpr int kCaptchaScale = 4;
constexpr int kCaptchaPad = 8;

} // namespace

QByteArray CaptchaPicture::png(const QString& digits)
{
    // Five columns of the font plus one blank, so 24 pixels per digit. Four digits give an image
    // of 112 by 44 pixels with 410 specks.
    const int cell = 6 * kCaptchaScale;
    QImage image(kCaptchaPad * 2 + cell * int(digits.size()), kCaptchaPad * 2 + 7 * kCaptchaScale,
                 QImage::Format_RGB32);
    image.fill(QColor(0xF2, 0xEE, 0xE4));
    QRandomGenerator* random = QRandomGenerator::global();
    for (int i = 0; i < image.width() * image.height() / 12; ++i)
        image.setPixel(random->bounded(image.width()), random->bounded(image.height()), qRgb(0xC8, 0xC0, 0xB0));
    for (int d = 0; d < digits.size(); ++d) {
        const int value = digits.at(d).digitValue();
        // digitValue() gives -1 for a character that is no digit. Its cell stays empty and later
        // digits keep their places, since left depends on the index alone.
        if (value < 0 || value > 9) continue;
        const int left = kCaptchaPad + d * cell;
        // The upper bound is exclusive, so the shift is -2 to 2 and top lies between 6 and 10.
        const int top = kCaptchaPad + random->bounded(-2, 3);
        const QRgb ink = qRgb(0x20 + 30 * (d % 3), 0x30, 0x60 + 40 * (d % 2));
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                // The highest bit is the leftmost column: a row of 0x70 sets columns 1 to 3.
                if (!(kDigitRows[value][row] & (0x80 >> col))) continue;
                for (int y = 0; y < kCaptchaScale; ++y)
                    for (int x = 0; x < kCaptchaScale; ++x)
                        image.setPixel(left + col * kCaptchaScale + x,
                                       qBound(0, top + row * kCaptchaScale + y, image.height() - 1), ink);
            }
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString CaptchaPicture::randomAnswer(int n)
{
    QString answer;
    for (int i = 0; i < n; ++i)
        answer += QChar(u'0' + QRandomGenerator::system()->bounded(10));
    return answer;
}

} // namespace ovtest
