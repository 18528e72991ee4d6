#pragma once

#include "ui/ov_color_scheme.h"

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <optional>

// One complete theme: the colour scheme, the font family and the values of
// every component the program draws. Screens read their colours and shapes
// from it; the root view installs its palette and style sheet.
struct OvThemeData {
    enum class PageTransition { fadeForwards, zoom, horizontalSlide };

    OvColorScheme colorScheme;
    std::optional<QString> fontFamily;
    QColor scaffoldBackground;
    // Surfaces raised above the page: dialogs, sheets, menus.
    QColor raisedSurface;

    struct {
        QColor color;
        int elevation = 0;
        int margin = 4;
        int radius = 20;
    } card;
    struct {
        QColor background;
        QColor foreground;
        QColor leadingIcon;
        QColor actionIcon;
        int height = 56;
        int elevation = 0;
        bool centerTitle = false;
        int titleSize = 16;
        int titleWeight = 600;
        double titleLetterSpacing = 0.15;
        double titleLineHeight = 1.3;
    } appBar;
    struct {
        QColor background;
        int elevation = 3;
        int radius = 28;
        QMargins inset{40, 24, 40, 24};
    } dialog;
    struct {
        QColor background;
        int elevation = 0;
        int modalElevation = 3;
        QColor barrier;
        int topRadius = 28;
        bool dragHandle = false;
    } bottomSheet;
    struct {
        QColor background;
        int radius = 20;
        int elevation = 3;
    } popupMenu;
    struct {
        QColor background;
        QColor action;
        int radius = 12;
        int inset = 16;
        int elevation = 0;
    } snackBar;
    struct {
        int radius = 12;
        QColor icon;
        QColor text;
    } listTile;
    struct {
        QColor color;
        int thickness = 1;
    } divider;
    int chipRadius = 12;
    struct {
        QColor focusedOverlay;
        QColor hoveredOverlay;
    } iconButton;
    QColor focusColor;
    struct {
        QColor color;
        QColor linearTrack;
        QColor circularTrack;
    } progress;
    struct {
        int thickness = 4;
        int activeThickness = 8;
        int thumbRadius = 999;
        QColor thumb;
        QColor activeThumb;
        QColor track;
        int crossAxisMargin = 2;
    } scrollbar;
    PageTransition pageTransition = PageTransition::fadeForwards;

    QPalette palette() const;
    // The families of every text style: the font family (the platform's when
    // none), then the CJK and colour emoji fallbacks.
    QStringList fontFamilies() const;
    QString styleSheet() const;
};

// Builds the program's themes from the appearance settings.
class OVTheme
{
public:
    // A pure function of its arguments. cardOpacity below 1 makes card surfaces
    // translucent; it is clamped to 0..1 and a value that is not a number keeps
    // cards opaque.
    static OvThemeData build(const std::optional<QString>& fontFamily, const OvColorScheme& scheme,
                             bool transparentBackground, double cardOpacity);

    // The colour with its alpha replaced (0..1).
    static QColor withAlpha(QColor color, double alpha);
};
