#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>

#include <cstddef>

class QPalette;
class QWidget;

// The colour roles and text sizes that message content is drawn with. Built
// from the brightness of a widget's palette unless a screen sets its own.
struct MessageTheme {
    bool isDark = false;
    QColor primary, onPrimary, primaryContainer;
    QColor secondary, onSecondary, tertiary, onTertiary;
    QColor error, errorContainer;
    QColor surface, surfaceDim, surfaceBright, surfaceContainerHighest;
    QColor onSurface, onSurfaceVariant, outline, outlineVariant, onBackground;

    static MessageTheme light();
    static MessageTheme dark();
    static MessageTheme fromPalette(const QPalette& palette);
    static MessageTheme of(const QWidget* widget);

    bool operator==(const MessageTheme&) const = default;
};

size_t qHash(const MessageTheme& theme, size_t seed = 0);

// The monospace family list of code: "Fira Code" first, then its fallbacks.
QStringList monospaceFamilies();
// A monospace font of the given pixel size.
QFont codeFont(int pixelSize = 14);
