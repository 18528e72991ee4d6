#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;

// The round logo on its tinted badge; it turns by turn() of a full circle.
class AboutLogo : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kBadgeRadius = 50;
    static constexpr int kImageSize = 80;

    explicit AboutLogo(QWidget* parent = nullptr);

    // 0..1 of one full turn about the centre.
    void setTurn(double turn);
    double turn() const { return m_turn; }
    bool hasImage() const { return !m_image.isNull(); }

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_image;
    double m_turn = 0.0;
};

// Holds a label centred in its width, moved sideways by an offset (the shake of the name).
class AboutShakeHolder : public QWidget
{
    Q_OBJECT
public:
    AboutShakeHolder(QLabel* label, QWidget* parent = nullptr);

    void setOffset(double offset);
    double offset() const { return m_offset; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void tapped();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void place();

    QLabel* m_label = nullptr;
    double m_offset = 0.0;
};

// A rounded bar 8 pixels high filled to a value from 0 to 1.
class AboutLevelBar : public QWidget
{
    Q_OBJECT
public:
    explicit AboutLevelBar(QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return m_value; }
    QSize sizeHint() const override { return {200, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value = 0.0;
};
