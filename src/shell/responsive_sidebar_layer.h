#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

// The wide form of a side panel: a barrier of black at 32 % over the window
// that closes the panel when clicked (or on Escape), and the panel as a raised
// card at the right edge, vertically centred, 12 px from the window's edges.
class ResponsiveSidebarLayer : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxPanelWidth = 360;
    static constexpr int kEdgeMargin = 12;

    explicit ResponsiveSidebarLayer(QWidget* host);

    void setPanel(QWidget* panel);
    QWidget* panel() const { return m_panel; }
    QRect panelRect() const;

public Q_SLOTS:
    // The first close wins; later ones are ignored.
    void close(const QVariant& result = {});

Q_SIGNALS:
    void finished(const QVariant& result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_panel;
    bool m_closed = false;
};
