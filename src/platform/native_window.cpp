/*
 * Leaves the window untouched, so a null pointer is harmless here.
 */
#include "platform/native_window.h"

namespace NativeWindow {

void applySystemTheme(QWidget*) {}

} // namespace NativeWindow
