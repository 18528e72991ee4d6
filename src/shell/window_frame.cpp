/*
 * Stacks the title bar over the child and takes over edge resizing for a window without a system
 * frame. showEvent attaches the frame as an event filter to the native window, which exists by
 * then. From there the filter turns pointer moves near an edge into resize cursors and a left
 * press into a system resize, with edgesAt deciding for both. Everything else passes on unchanged.
 */
#include "shell/window_frame.h"

#include "shell/custom_title_bar.h"

#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

WindowFrame::WindowFrame(QWidget* child, QString title, QWidget* parent) : QWidget(parent), m_child(child)
{
    setObjectName(QStringLiteral("windowFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_titleBar = new CustomTitleBar(std::move(title), this);
    layout->addWidget(m_titleBar);
    if (child) layout->addWidget(child, 1);
}

void WindowFrame::hideSystemTitleBar(QWidget* window)
{
    // Changing the flag on a window that is already shown hides it until it is shown again, hence
    // the need to call this early.
    if (window) window->setWindowFlag(Qt::FramelessWindowHint, true);
}

Qt::Edges WindowFrame::edgesAt(const QWidget* window, const QPoint& position)
{
    Qt::Edges edges;
    if (!window || window->isMaximized() || window->isFullScreen()) return edges;
    // A window that still has its system frame is resized by that frame, so no edge is reported.
    if (!(window->windowFlags() & Qt::FramelessWindowHint)) return edges;
    if (position.x() < kResizeMargin) edges |= Qt::LeftEdge;
    // With a width of 800 and a margin of 6, x from 794 on is the right edge and x below 6 the
    // left one. A corner point sets two flags.
    if (position.x() >= window->width() - kResizeMargin) edges |= Qt::RightEdge;
    if (position.y() < kResizeMargin) edges |= Qt::TopEdge;
    if (position.y() >= window->height() - kResizeMargin) edges |= Qt::BottomEdge;
    return edges;
}

void WindowFrame::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QWindow* handle = window() ? window()->windowHandle() : nullptr;
    // Checked at each show because the frame may have moved to another window. The same window
    // needs no second install, and an old one loses the filter so its events no longer arrive
    // here.
    if (handle == m_watchedWindow) return;
    if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = handle;
    if (handle) handle->installEventFilter(this);
}

bool WindowFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_watchedWindow) return QWidget::eventFilter(watched, event);
    // The native window sees the pointer before any widget of it does.
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        QWidget* top = window();
        const Qt::Edges edges = edgesAt(top, mouse->position().toPoint());
        // The cursor is left alone while the left button is held, so a drag across an edge does
        // not change it.
        if (event->type() == QEvent::MouseMove && !(mouse->buttons() & Qt::LeftButton)) {
            Qt::CursorShape shape = Qt::ArrowCursor;
            // Corners are compared exactly and come first; the single edge tests below would also
            // match them and give a straight arrow.
            if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
                shape = Qt::SizeFDiagCursor;
            else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
                shape = Qt::SizeBDiagCursor;
            else if (edges & (Qt::LeftEdge | Qt::RightEdge))
                shape = Qt::SizeHorCursor;
            else if (edges & (Qt::TopEdge | Qt::BottomEdge))
                shape = Qt::SizeVerCursor;
            if (edges) {
                m_watchedWindow->setCursor(shape);
                m_cursorSet = true;
            } else if (m_cursorSet) {
                // Unset only if this frame had set it, so a cursor put on the window by other code
                // survives moves through the inside.
                m_watchedWindow->unsetCursor();
                m_cursorSet = false;
            }
        }
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges) {
            // A started resize swallows the press, so the widget under the edge does not react as
            // well. If the platform refuses, the press goes on as a normal click.
            if (m_watchedWindow->startSystemResize(edges)) return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
