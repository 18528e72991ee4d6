#pragma once

#include "shell/responsive_sidebar_layer.h"

#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

// Opens a side panel: on a wide window a card at the right edge over a light
// barrier that closes it when clicked, on a narrow one a bottom sheet up to
// 80 % of the window's height. The builder makes the panel's content from the
// context and a close callback; the result is the value passed to close, or
// null when the panel was dismissed otherwise.
class ResponsiveSidebar
{
public:
    using Close = std::function<void(const QVariant& result)>;
    using Builder = std::function<QWidget*(QWidget* context, const Close& close)>;

    static constexpr int kMaxPanelWidth = ResponsiveSidebarLayer::kMaxPanelWidth;
    static constexpr int kEdgeMargin = ResponsiveSidebarLayer::kEdgeMargin;
    static constexpr double kSheetHeightFraction = 0.8;

    static QCoro::Task<QVariant> show(QWidget* context, Builder builder);
};
