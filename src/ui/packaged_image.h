#pragma once

#include <QPixmap>
#include <QString>

// A picture packaged with the program (a resource) whose format is known, read
// with that format's own decoder. Read by file name alone, Qt loads every
// image-format plug-in with its libraries to ask each whether it reads the
// file, even when the decoder built into Qt does. Kept in the pixmap cache like
// a pixmap read by file name; null when the file is missing or is not a
// picture of that format.
QPixmap packagedPixmap(const QString& path, const char* format = "png");
