#pragma once

#include "ui/orvane_snackbar_service.h"

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// Draws the snackbar over the window it is placed in: bottom centre, 24 px
// above the bottom edge and at least 16 px from the sides, wrapping long text.
// It covers its parent, stays above alert layers and never takes pointer input.
class OrvaneSnackbarOverlay : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kBottomGap = 24;
    static constexpr int kSideGap = 16;
    static constexpr int kFadeMs = 180;

    explicit OrvaneSnackbarOverlay(QWidget* parent);

    bool isSnackbarShown() const { return m_shown; }
    QString shownText() const { return m_text; }
    SnackbarType shownType() const { return m_type; }
    double opacity() const { return m_opacity; }
    // Where the snackbar is drawn, in this widget's coordinates; empty when none.
    QRect snackbarRect() const;
    QColor backgroundColor() const;
    QColor foregroundColor() const;
    // Space the platform keeps free at the window's bottom (none on the desktop).
    void setBottomSafeArea(int pixels);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    QRect textRect(const QRect& snackbar) const;
    bool hasIcon() const { return m_type != SnackbarType::info; }

    bool m_shown = false;
    QString m_text;
    SnackbarType m_type = SnackbarType::info;
    double m_opacity = 0.0;
    int m_safeArea = 0;
    QVariantAnimation* m_fade = nullptr;
};
