#pragma once

class QWidget;

// Native touches on the main window that differ by platform. Windows colours
// the system title bar dark or light after the registry value
// "AppsUseLightTheme" and repeats it on every colourisation change; on Linux the
// window manager draws its own decorations (and the program hides them for its
// own title bar), so there is nothing to apply.
namespace NativeWindow {
void applySystemTheme(QWidget* window);
} // namespace NativeWindow
