#pragma once

#include "ui/poppable_layer.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class DialogFadeVeil;
class FocusScope;
class QVariantAnimation;

// The layer that carries one alert dialog over the root overlay: a modal
// barrier (black at 54 %) from 40 px below the window's top edge, so the title
// bar stays usable, with the dialog body centred on it. It fades in and out over
// 150 ms; the first close request wins and finished() delivers its value once.
// The fade shows a picture of the laid-out layer over what lies beneath it,
// while the live widgets wait under that picture: an opacity effect over the
// widgets themselves leaves opaque children (the text area of a multi-line
// field) off the screen on a real display, so the page shows through there.
class OrvaneDialogOverlay : public QWidget, public PoppableLayer
{
    Q_OBJECT
public:
    static constexpr int kTopInset = 40;
    static constexpr int kFadeMs = 150;
    static constexpr int kMaxBodyWidth = 480;

    using OnPop = std::function<void(const QVariant&)>;
    using BodyBuilder = std::function<QWidget*(const OnPop& onPop)>;

    // Shows the body built by builder in a new layer of the context's root overlay
    // (a standalone modal dialog when there is none) and completes with the value
    // the layer closes with; null for the barrier, Escape, or no context.
    static QCoro::Task<QVariant> show(QWidget* context, const BodyBuilder& builder, bool barrierDismissible);

    OrvaneDialogOverlay(QWidget* host, bool barrierDismissible);
    ~OrvaneDialogOverlay() override;

    void setBody(QWidget* body);
    QWidget* body() const { return m_body; }
    bool barrierDismissible() const { return m_barrierDismissible; }
    bool isClosing() const { return m_closing; }
    // Puts the layer on top of the host and starts the fade-in.
    void open();

public Q_SLOTS:
    // Closes with the value after the fade-out; ignored while closing.
    void requestClose(const QVariant& value = {});
    // Back closes the dialog with the result.
    bool popWith(const QVariant& result) override
    {
        requestClose(result);
        return true;
    }

Q_SIGNALS:
    // Once: after the fade-out, or with null when the layer goes away unclosed.
    void finished(const QVariant& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void placeInHost();
    void placeBody();
    void finish(const QVariant& value);
    // Pictures the layer as it is now over what lies beneath it and puts that
    // picture over the live widgets for the fade.
    void veilForFade();

    QPointer<QWidget> m_host;
    QPointer<QWidget> m_body;
    bool m_barrierDismissible;
    bool m_closing = false;
    bool m_finished = false;
    bool m_pressOnBarrier = false;
    QVariant m_result;
    DialogFadeVeil* m_veil = nullptr;
    QVariantAnimation* m_fade = nullptr;
    FocusScope* m_focus = nullptr;
};
