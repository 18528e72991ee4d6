#pragma once

#include <QString>

class QWidget;

enum class WindowSizeClass { compact, medium, expanded };

// The layout rules every screen follows: wide from the wide threshold on,
// expanded from the split threshold on (and never below the wide one), each
// threshold clamped to 400..1200; "forceWide" and "forceNarrow" override the
// window width. The settings are read afresh at every call.
class WideScreenHelper
{
public:
    static constexpr int kMinThreshold = 400;
    static constexpr int kMaxThreshold = 1200;
    static constexpr int kDefaultThreshold = 600;
    static constexpr int kDefaultSplitThreshold = 1000;

    static QString layoutMode();
    static int threshold();
    static int splitThreshold();
    static bool forumHideEmptyPane();
    static bool singlePageStyle();

    // context: any widget of the window whose width counts.
    static bool isWide(const QWidget* context);
    static bool isWideWithWidth(double width);
    static WindowSizeClass sizeClassOf(const QWidget* context);
    static WindowSizeClass sizeClassWithWidth(double width);
    static bool isExpanded(const QWidget* context);
    static bool isExpandedWithWidth(double width) { return sizeClassWithWidth(width) == WindowSizeClass::expanded; }
    static bool forumTwoPane(const QWidget* context);
    static bool forumKeepsListPane(const QWidget* context);

    // The width of the window context lies in (0 without a context).
    static double windowWidth(const QWidget* context);
};
