/*
 * Turns a window width and the stored layout settings into answers about the layout. Questions
 * about a widget first resolve to the width of its window, then go through the variants that take
 * a width, so both kinds give the same result. The mode is checked before any threshold, and the
 * forum rules build on the expanded class. Nothing is cached, so a changed setting counts from the
 * next call, but no caller is notified.
 */
#include "shell/wide_screen_helper.h"

#include "models/settings_service.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

int clampedThreshold(const QString& key, int fallback)
{
    const qint64 stored = SettingsService::instance().getValue<qint64>(key, fallback);
    // Clamps before narrowing to int, so even a stored 64-bit number too large for an int ends at
    // the limit: 300 becomes 400 and 5000 becomes 1200.
    const double clamped = std::clamp(static_cast<double>(stored), double(WideScreenHelper::kMinThreshold),
                                      double(WideScreenHelper::kMaxThreshold));
    return static_cast<int>(std::lround(clamped));
}

} // namespace

QString WideScreenHelper::layoutMode()
{
    return SettingsService::instance().getValue<QString>(QStringLiteral("layoutMode"), QStringLiteral("auto"));
}

int WideScreenHelper::threshold()
{
    return clampedThreshold(QStringLiteral("wideScreenThreshold"), kDefaultThreshold);
}

int WideScreenHelper::splitThreshold()
{
    return clampedThreshold(QStringLiteral("splitScreenThreshold"), kDefaultSplitThreshold);
}

bool WideScreenHelper::forumHideEmptyPane()
{
    return SettingsService::instance().getValue(QStringLiteral("forumHideEmptyPane"), true);
}

bool WideScreenHelper::singlePageStyle()
{
    return SettingsService::instance().getValue(QStringLiteral("singlePageStyle"), false);
}

double WideScreenHelper::windowWidth(const QWidget* context)
{
    if (!context) return 0;
    const QWidget* window = context->window();
    // Measures the whole window, so a widget in a narrow pane gets the same answer as one that
    // spans it.
    return window ? window->width() : context->width();
}

bool WideScreenHelper::isWide(const QWidget* context)
{
    return isWideWithWidth(windowWidth(context));
}

bool WideScreenHelper::isWideWithWidth(double width)
{
    const QString mode = layoutMode();
    if (mode == u"forceWide") return true;
    if (mode == u"forceNarrow") return false;
    // Reached for "auto" and for any unknown mode. The threshold itself counts as wide: 600 is
    // wide by default, 599 is not.
    return width >= threshold();
}

WindowSizeClass WideScreenHelper::sizeClassOf(const QWidget* context)
{
    return sizeClassWithWidth(windowWidth(context));
}

WindowSizeClass WideScreenHelper::sizeClassWithWidth(double width)
{
    const QString mode = layoutMode();
    if (mode == u"forceWide") return WindowSizeClass::expanded;
    if (mode == u"forceNarrow") return WindowSizeClass::compact;
    const int wide = threshold();
    // Both limits must be met because the settings are independent. By default 700 is medium and
    // 1000 expanded. With the wide threshold at 800 and the split at 600, a width of 700 is
    // compact and 800 is expanded at once, leaving no medium range.
    if (width >= splitThreshold() && width >= wide) return WindowSizeClass::expanded;
    if (width >= wide) return WindowSizeClass::medium;
    return WindowSizeClass::compact;
}

bool WideScreenHelper::isExpanded(const QWidget* context)
{
    return sizeClassOf(context) == WindowSizeClass::expanded;
}

bool WideScreenHelper::forumTwoPane(const QWidget* context)
{
    // The single page style wins even over "forceWide", which would otherwise make the class
    // expanded.
    if (singlePageStyle()) return false;
    return isExpanded(context);
}

bool WideScreenHelper::forumKeepsListPane(const QWidget* context)
{
    // Hiding the empty pane is on by default, so this holds only once that setting is turned off
    // and two panes fit.
    return forumTwoPane(context) && !forumHideEmptyPane();
}
