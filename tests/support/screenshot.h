#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

namespace ovtest {

// Saves a grab of the widget as <name>.png in the folder named by
// ORVANE_SHOT_DIR; does nothing when the variable is not set, so test runs
// leave no files behind.
inline bool saveShot(QWidget& widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVANE_SHOT_DIR");
    if (dir.isEmpty()) return false;
    QDir().mkpath(dir);
    return widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace ovtest
