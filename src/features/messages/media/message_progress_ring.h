#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <optional>

// A progress ring of a given diameter and stroke width: spinning while the
// progress is unknown, else filled to the progress over a track, optionally
// with the whole percentage in the middle.
class MessageProgressRing : public QWidget
{
    Q_OBJECT
public:
    MessageProgressRing(int diameter, double stroke, const QColor& color, QWidget* parent = nullptr);

    int diameter() const { return m_diameter; }
    double stroke() const { return m_stroke; }
    void setGeometryOfRing(int diameter, double stroke);
    // 0..1 (clamped), or none for the spinning ring.
    void setProgress(std::optional<double> progress);
    std::optional<double> progress() const { return m_progress; }
    void setTrackColor(const QColor& color);
    void setShowsPercent(bool shows);
    // The middle label: the rounded percentage, digits only ("" without progress).
    QString percentLabel() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    double m_stroke;
    QColor m_color;
    QColor m_track;
    std::optional<double> m_progress;
    bool m_showsPercent = false;
    int m_angle = 0;
    QTimer m_timer;
};
