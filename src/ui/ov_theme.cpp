/*
 * Turns a colour scheme into a full theme, and the theme into what Qt widgets understand.
 * OVTheme::build assigns the colours and leaves sizes and radii at the defaults of the struct.
 * palette() reads the colour scheme alone, while styleSheet() combines it with the component
 * values, so a component changed after build shows up in the next style sheet but not in the
 * palette. Both compute their result anew on each call and keep nothing.
 */
#include "ui/ov_theme.h"

#include "ui/font_chain.h"

#include <algorithm>
#include <cmath>

namespace {

// Writes a colour with its alpha as a fraction of three decimals: black at half opacity becomes
// "rgba(0, 0, 0, 0.500)". QString::number writes a point whatever the locale, which the style
// sheet syntax needs.
QString css(const QColor& c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

} // namespace

QColor OVTheme::withAlpha(QColor color, double alpha)
{
    // Brings 1.3 down to 1 and -0.2 up to 0. A value that is not a number passes through clamp
    // unchanged, which is why build tests for it beforehand.
    color.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

OvThemeData OVTheme::build(const std::optional<QString>& fontFamily, const OvColorScheme& scheme,
                           bool transparentBackground, double cardOpacity)
{
    OvThemeData t;
    const OvColorScheme& s = scheme;
    t.colorScheme = s;
    t.fontFamily = fontFamily;
    // A transparent page lets what lies behind the pages show through. The app bar below makes the
    // same choice, so that it does not stand as a solid strip over such a page.
    t.scaffoldBackground = transparentBackground ? QColor(Qt::transparent) : s.surface;
    // Dialogs, sheets and popup menus copy this value further down, so it has to be set before
    // them.
    t.raisedSurface = s.isDark() ? s.surfaceContainerHigh : s.surfaceContainerLowest;

    // The opaque colour is the starting point and stays for an opacity of 1 or more; 0.6 gives an
    // alpha of 0.6, and -1 ends at 0 through the clamp.
    t.card.color = s.surfaceContainerLow;
    // A value that is not a number would give no usable alpha: the card stays opaque.
    if (!std::isnan(cardOpacity) && cardOpacity < 1.0) t.card.color = withAlpha(t.card.color, cardOpacity);

    t.appBar.background = transparentBackground ? QColor(Qt::transparent) : s.surface;
    t.appBar.foreground = s.onSurface;
    t.appBar.leadingIcon = s.onSurface;
    t.appBar.actionIcon = s.onSurfaceVariant;

    t.dialog.background = t.raisedSurface;
    t.bottomSheet.background = t.raisedSurface;
    // The one colour here besides plain transparency that does not come from the scheme: the
    // barrier darkens light and dark pages alike.
    t.bottomSheet.barrier = withAlpha(QColor(Qt::black), 0.5);
    t.popupMenu.background = t.raisedSurface;

    // Background and action colour change as a pair: the inverse primary belongs on the inverse
    // surface, the plain primary on a surface of the scheme itself.
    if (s.isDark()) {
        t.snackBar.background = s.surfaceContainerHighest;
        t.snackBar.action = s.primary;
    } else {
        t.snackBar.background = s.inverseSurface;
        t.snackBar.action = s.inversePrimary;
    }

    t.listTile.icon = s.onSurfaceVariant;
    t.listTile.text = s.onSurface;
    t.divider.color = s.outlineVariant;
    // The overlays are translucent so that the surface under them stays visible. The hovered one
    // also marks the selected menu item in styleSheet().
    t.iconButton.focusedOverlay = withAlpha(s.primary, 0.18);
    t.iconButton.hoveredOverlay = withAlpha(s.primary, 0.08);
    t.focusColor = withAlpha(s.primary, 0.12);
    t.progress.color = s.primary;
    t.progress.linearTrack = s.surfaceContainerHighest;
    t.progress.circularTrack = QColor(Qt::transparent);
    t.scrollbar.thumb = withAlpha(s.onSurfaceVariant, 0.32);
    t.scrollbar.activeThumb = withAlpha(s.onSurfaceVariant, 0.55);
    t.scrollbar.track = QColor(Qt::transparent);
    t.pageTransition = OvThemeData::PageTransition::fadeForwards;
    return t;
}

QStringList OvThemeData::fontFamilies() const
{
    return FontChain::families(fontFamily);
}

QPalette OvThemeData::palette() const
{
    const OvColorScheme& s = colorScheme;
    QPalette p;
    // Without a colour group setColor writes the active, inactive and disabled groups alike.
    auto set = [&p](QPalette::ColorRole role, const QColor& color) { p.setColor(role, color); };
    set(QPalette::Window, s.surface);
    set(QPalette::WindowText, s.onSurface);
    set(QPalette::Base, s.isDark() ? s.surfaceContainerLow : s.surfaceContainerLowest);
    set(QPalette::AlternateBase, s.surfaceContainer);
    set(QPalette::Text, s.onSurface);
    set(QPalette::PlaceholderText, s.onSurfaceVariant);
    set(QPalette::Button, s.surfaceContainerHigh);
    set(QPalette::ButtonText, s.onSurface);
    set(QPalette::BrightText, s.error);
    set(QPalette::Highlight, s.primary);
    set(QPalette::HighlightedText, s.onPrimary);
    set(QPalette::Link, s.primary);
    set(QPalette::LinkVisited, s.tertiary);
    set(QPalette::ToolTipBase, s.inverseSurface);
    set(QPalette::ToolTipText, s.onInverseSurface);
    set(QPalette::Light, s.surfaceContainerLowest);
    set(QPalette::Midlight, s.surfaceContainerHigh);
    set(QPalette::Mid, s.outlineVariant);
    set(QPalette::Dark, s.outline);
    set(QPalette::Shadow, s.shadow);
    // Has to follow the calls above, which would otherwise overwrite the disabled group with the
    // full text colour. styleSheet() uses the same 0.38 for disabled menu items; keep the two
    // equal.
    const QColor disabledText = OVTheme::withAlpha(s.onSurface, 0.38);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

// Joins one fragment per widget kind. Each arg call fills the lowest-numbered markers still left,
// at every place where they occur, so the calls must follow the numbering. Scroll bars add their
// margin on both sides: thickness 4 and margin 2 make a bar 8px wide, and the active thickness of
// 8 makes it 12px under the pointer. The handle's radius is half the active thickness, 4px.
QString OvThemeData::styleSheet() const
{
    const OvColorScheme& s = colorScheme;
    QString q;
    // The same pair of colours as ToolTipBase and ToolTipText in palette(); change them together.
    q += QStringLiteral("QToolTip { color: %1; background: %2; border: none; padding: 4px 8px; }\n")
             .arg(css(s.onInverseSurface), css(s.inverseSurface));
    // Three strings fill %1 to %3, the radius fills %4, and the last call fills %5 and %6.
    q +=
        QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: %4px; padding: 4px; }\n"
                       "QMenu::item { padding: 6px 16px; border-radius: 8px; }\n"
                       "QMenu::item:selected { background: %5; }\n"
                       "QMenu::item:disabled { color: %6; }\n")
            .arg(css(popupMenu.background), css(s.onSurface), css(divider.color))
            .arg(popupMenu.radius)
            .arg(css(iconButton.hoveredOverlay), css(OVTheme::withAlpha(s.onSurface, 0.38)));
    // Scroll bars: thin and without a track; thicker and darker under the pointer.
    q += QStringLiteral(
             "QScrollBar:vertical { background: %1; width: %2px; margin: 0 %3px; }\n"
             "QScrollBar:horizontal { background: %1; height: %2px; margin: %3px 0; }\n"
             "QScrollBar:vertical:hover { width: %4px; }\n"
             "QScrollBar:horizontal:hover { height: %4px; }\n"
             "QScrollBar::handle { background: %5; border-radius: %6px; min-height: 24px; min-width: 24px; }\n"
             "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %7; }\n"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
             "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
             .arg(css(scrollbar.track))
             .arg(scrollbar.thickness + 2 * scrollbar.crossAxisMargin)
             .arg(scrollbar.crossAxisMargin)
             .arg(scrollbar.activeThickness + 2 * scrollbar.crossAxisMargin)
             .arg(css(scrollbar.thumb))
             .arg(scrollbar.activeThickness / 2)
             .arg(css(scrollbar.activeThumb));
    // Named surfaces that screens mark with the property "ovRole".
    q += QStringLiteral("[ovRole=\"page\"] { background: %1; }\n").arg(css(scaffoldBackground));
    // Qt evaluates such property selectors when a widget is polished, so a widget whose ovRole
    // changes later must be polished again to change its look.
    q += QStringLiteral("[ovRole=\"card\"] { background: %1; border-radius: %2px; margin: %3px; }\n")
             .arg(css(card.color))
             .arg(card.radius)
             .arg(card.margin);
    q += QStringLiteral("[ovRole=\"appBar\"] { background: %1; color: %2; min-height: %3px; }\n")
             .arg(css(appBar.background), css(appBar.foreground))
             .arg(appBar.height);
    q += QStringLiteral("[ovRole=\"dialog\"] { background: %1; border-radius: %2px; }\n")
             .arg(css(dialog.background))
             .arg(dialog.radius);
    // %2 stands twice and gets one value, so both upper corners are rounded equally while the
    // lower ones stay square.
    q += QStringLiteral("[ovRole=\"sheet\"] { background: %1; border-top-left-radius: %2px; "
                        "border-top-right-radius: %2px; }\n")
             .arg(css(bottomSheet.background))
             .arg(bottomSheet.topRadius);
    q += QStringLiteral("[ovRole=\"snackBar\"] { background: %1; border-radius: %2px; }\n")
             .arg(css(snackBar.background))
             .arg(snackBar.radius);
    // Equal minimum and maximum heights pin the line to its thickness, 1px by default, whatever
    // the layout offers.
    q += QStringLiteral("[ovRole=\"divider\"] { background: %1; max-height: %2px; min-height: %2px; }\n")
             .arg(css(divider.color))
             .arg(divider.thickness);
    // Applies to progress bars without any ovRole mark.
    q += QStringLiteral("QProgressBar { background: %1; border: none; }\nQProgressBar::chunk { background: %2; }\n")
             .arg(css(progress.linearTrack), css(progress.color));
    return q;
}
