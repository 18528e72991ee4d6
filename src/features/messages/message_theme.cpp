/*
 * Supplies the colours and the code font for message content. A widget's palette is reduced to one
 * decision, dark or light, and the matching fixed colour set is returned by value. Themes can be
 * compared and hashed, so they can serve as part of a key.
 */
#include "features/messages/message_theme.h"

#include <QHashFunctions>
#include <QPalette>
#include <QWidget>

// Sets every colour role of the struct, as dark() does. A role added to the struct needs a value
// in both, since a default QColor is invalid.
MessageTheme MessageTheme::light()
{
    MessageTheme t;
    t.isDark = false;
    t.primary = QColor(0x67, 0x50, 0xA4);
    t.onPrimary = Qt::white;
    t.primaryContainer = QColor(0xEA, 0xDD, 0xFF);
    t.secondary = QColor(0x62, 0x5B, 0x71);
    t.onSecondary = Qt::white;
    t.tertiary = QColor(0x7D, 0x52, 0x60);
    t.onTertiary = Qt::white;
    t.error = QColor(0xB3, 0x26, 0x1E);
    t.errorContainer = QColor(0xF9, 0xDE, 0xDC);
    t.surface = QColor(0xFE, 0xF7, 0xFF);
    t.surfaceDim = QColor(0xDE, 0xD8, 0xE1);
    t.surfaceBright = QColor(0xFE, 0xF7, 0xFF);
    t.surfaceContainerHighest = QColor(0xE6, 0xE0, 0xE9);
    t.onSurface = QColor(0x1D, 0x1B, 0x20);
    t.onSurfaceVariant = QColor(0x49, 0x45, 0x4F);
    t.outline = QColor(0x79, 0x74, 0x7E);
    t.outlineVariant = QColor(0xCA, 0xC4, 0xD0);
    t.onBackground = QColor(0x1D, 0x1B, 0x20);
    return t;
}

MessageTheme MessageTheme::dark()
{
    MessageTheme t;
    t.isDark = true;
    t.primary = QColor(0xD0, 0xBC, 0xFF);
    t.onPrimary = QColor(0x38, 0x1E, 0x72);
    t.primaryContainer = QColor(0x4F, 0x37, 0x8B);
    t.secondary = QColor(0xCC, 0xC2, 0xDC);
    t.onSecondary = QColor(0x33, 0x2D, 0x41);
    t.tertiary = QColor(0xEF, 0xB8, 0xC8);
    t.onTertiary = QColor(0x49, 0x25, 0x32);
    t.error = QColor(0xF2, 0xB8, 0xB5);
    t.errorContainer = QColor(0x8C, 0x1D, 0x18);
    t.surface = QColor(0x14, 0x12, 0x18);
    t.surfaceDim = QColor(0x14, 0x12, 0x18);
    t.surfaceBright = QColor(0x3B, 0x38, 0x3E);
    t.surfaceContainerHighest = QColor(0x36, 0x34, 0x3B);
    t.onSurface = QColor(0xE6, 0xE0, 0xE9);
    t.onSurfaceVariant = QColor(0xCA, 0xC4, 0xD0);
    t.outline = QColor(0x93, 0x8F, 0x99);
    t.outlineVariant = QColor(0x49, 0x45, 0x4F);
    t.onBackground = QColor(0xE6, 0xE0, 0xE9);
    return t;
}

MessageTheme MessageTheme::fromPalette(const QPalette& palette)
{
    // Lightness runs from 0 to 255, so a window colour of (30, 30, 46) gives 38 and is dark, while
    // mid grey (128, 128, 128) is already light.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    return dark ? MessageTheme::dark() : MessageTheme::light();
}

MessageTheme MessageTheme::of(const QWidget* widget)
{
    // Without a widget the default palette decides.
    return fromPalette(widget ? widget->palette() : QPalette());
}

size_t qHash(const MessageTheme& theme, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, theme.isDark);
    // Only part of the roles is hashed. Equal themes still get equal hashes; themes that differ
    // only in a role left out, such as errorContainer, collide and are told apart by operator==.
    for (const QColor* c : {&theme.primary, &theme.onPrimary, &theme.primaryContainer, &theme.secondary,
                            &theme.tertiary, &theme.error, &theme.surface, &theme.onSurface, &theme.outline,
                            &theme.outlineVariant, &theme.surfaceDim, &theme.surfaceBright})
        seed = combine(seed, c->rgba());
    return seed;
}

QStringList monospaceFamilies()
{
    // The order is the order of preference; the generic "monospace" stays last as the catch-all.
    return {QStringLiteral("Fira Code"),        QStringLiteral("Menlo"),           QStringLiteral("Monaco"),
            QStringLiteral("Courier New"),      QStringLiteral("Courier"),         QStringLiteral("Ubuntu Mono"),
            QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"), QStringLiteral("Noto Sans Mono"),
            QStringLiteral("Droid Sans Mono"),  QStringLiteral("Source Code Pro"), QStringLiteral("Consolas"),
            QStringLiteral("JetBrains Mono"),   QStringLiteral("monospace")};
}

QFont codeFont(int pixelSize)
{
    QFont font;
    font.setFamilies(monospaceFamilies());
    // The hint and the fixed pitch steer Qt's font matching towards a monospace face when no
    // listed family is installed.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(pixelSize);
    return font;
}
