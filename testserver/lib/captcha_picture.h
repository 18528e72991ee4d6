#pragma once

#include <QByteArray>
#include <QString>

namespace ovtest {

// The test server's captcha picture: the answer's digits drawn with a small
// built-in pixel font on a speckled background, as PNG bytes. Needs no fonts
// and no GUI application object.
class CaptchaPicture
{
public:
    // Only the digits 0-9 are drawn; anything else is left blank.
    static QByteArray png(const QString& digits);
    // n random digits.
    static QString randomAnswer(int n = 4);
};

} // namespace ovtest
