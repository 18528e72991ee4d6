#pragma once

#include <QWidget>

// Shown in place of a page whose construction failed. It uses neither the theme
// nor the catalogue, so it can be drawn even when those are what failed.
class RenderErrorView : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char* kText = "OV Client Rendering failed.";
    explicit RenderErrorView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
