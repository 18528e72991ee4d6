#pragma once

#include <QWidget>

#include <functional>

enum class TriStateFilter { any, yes, no };

// A filter chip that cycles any → yes → no → any. It keeps no value of its own:
// a tap hands the next value to onChanged and the caller sets it back.
class TriStateFilterChip : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kIconSize = 18;

    TriStateFilterChip(const QString& label, TriStateFilter value, std::function<void(TriStateFilter)> onChanged,
                       bool enabled = true, QWidget* parent = nullptr);

    static TriStateFilter next(TriStateFilter value);
    void setValue(TriStateFilter value);
    TriStateFilter value() const { return m_value; }
    bool isSelected() const { return m_value != TriStateFilter::any; }
    QString label() const { return m_label; }
    QColor iconColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void tap();

    QString m_label;
    TriStateFilter m_value;
    std::function<void(TriStateFilter)> m_onChanged;
};
