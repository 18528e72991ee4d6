#pragma once

#include <QPointer>
#include <QWidget>

// The stack of layers over the whole window. Every child belongs to one layer
// (the property kLayerProperty; a child without it counts as a modal layer, as
// the alert dialogs do) and the host keeps the layers in their fixed order,
// bottom to top. Within one layer the most recently raised child stays on top.
class OverlayHost : public QWidget
{
    Q_OBJECT
public:
    enum class Layer {
        background,    // the optional background image
        content,       // the routed pages
        modal,         // alert dialogs, the command palette, side panels
        banners,       // the connection and security banners
        notifications, // in-app notification banners
        keyboard,      // the on-screen keyboard host
        transfer,      // the transfer overlay
        sessionCards,  // the saved-session barrier and its card
        snackbar,      // the one transient message
    };
    static constexpr const char* kLayerProperty = "overlayHostLayer";

    explicit OverlayHost(QWidget* parent = nullptr);

    // Puts widget into the layer. fill: the host keeps it at its own size.
    void addLayer(QWidget* widget, Layer layer, bool fill = true);
    static Layer layerOf(const QWidget* widget);
    // Restores the order of the layers (after a child was raised).
    void restack();
    // The host that carries context's window, when there is one.
    static OverlayHost* of(const QWidget* context);
    // The children, bottom first.
    QList<QWidget*> stackedChildren() const;

    // While concealed (the program is locked), the alert dialogs, sheets and
    // the transfer overlay lie under the routed pages and are disabled: they
    // show nothing and take no input, also those opened meanwhile. Revealing
    // puts them back as they were.
    void setConcealed(bool concealed);
    bool isConcealed() const { return m_concealed; }
    static bool isConcealable(Layer layer) { return layer == Layer::modal || layer == Layer::transfer; }

protected:
    void childEvent(QChildEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fillChildren();
    void conceal(QWidget* widget);
    bool m_restackQueued = false;
    bool m_concealed = false;
    QList<QPointer<QWidget>> m_disabledByConcealment;
};
