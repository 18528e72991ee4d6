#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QLabel;

// The program's own title bar (the system one is hidden): logo and title on
// the left, minimise, maximise/restore and close on the right, 40 pixels high.
// The whole bar moves the window when dragged; a double click maximises or
// restores it. It follows the window's maximised state through its events.
class CustomTitleBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 40;

    explicit CustomTitleBar(QString title, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    bool isMaximizedShown() const { return m_isMaximized; }

    QAbstractButton* minimizeButton() const { return m_minimize; }
    QAbstractButton* maximizeButton() const { return m_maximize; }
    QAbstractButton* closeButton() const { return m_close; }

    // Maximises the window, or restores it when maximised (the middle button, a double click).
    void toggleMaximized();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void watchWindow();
    void _checkMaximized();
    void setMaximizedShown(bool maximized);
    void applyTexts();

    QString m_title;
    QLabel* m_titleLabel = nullptr;
    QAbstractButton* m_minimize = nullptr;
    QAbstractButton* m_maximize = nullptr;
    QAbstractButton* m_close = nullptr;
    QPointer<QWidget> m_watched;
    bool m_isMaximized = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
};
