#pragma once

#include "features/messages/bubble/message_bubble.h"
#include "features/messages/bubble/message_hover_action_menu.h"

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

class QMenu;

// The interaction timings of message rows (changed only by tests).
struct MessageBubbleTimings {
    int hoverShowMs = 120;
    int hoverHideMs = 250;
    int longPressMs = 500;
    double longPressSlop = 12.0;
    static MessageBubbleTimings& instance();
};

// A live message row: paints its MessageBubble and answers the pointer — the
// hover toolbar, long press, right click, taps on quotes, images, stickers,
// players and file cards. Media that plays and text being selected get a
// real view placed over the content; everything else is painted.
class MessageBubbleView : public QWidget
{
    Q_OBJECT
public:
    explicit MessageBubbleView(MessageBubbleParams params, QWidget* parent = nullptr);
    ~MessageBubbleView() override;

    MessageBubble& bubble() { return m_bubble; }
    const MessageBubble& bubble() const { return m_bubble; }
    void setParams(MessageBubbleParams params);
    // Reads the settings and the session again and lays out.
    void refreshEnvironment();
    void setEnvironment(const MessageBubble::Environment& environment);

    // The action list as each way of access shows it.
    QList<MessageAction> actions(bool withSelectMultiple) const;

    // Entry points of the pointer handling (also driven by the painted list).
    void scheduleShowHoverActions();
    void scheduleHideHoverActions();
    void showHoverActionsNow();
    void hideHoverActionsImmediately();
    MessageHoverActionMenu* hoverMenu() const { return m_hoverMenu; }
    bool longPressArmed() const { return m_longPressTimer.isActive(); }
    QWidget* liveView() const { return m_live; }
    // The bubble whose hover menu is open, program-wide.
    static MessageBubbleView* openHoverMenuOwner();
    // Opens what a tap at a row position opens.
    void activateAt(const QPoint& position);

    // The one-shot openings of a tap, shared with the painted message list.
    // The image viewer for an image message (EXIF read from its bytes).
    static void openImageViewer(QWidget* context, const MessageBubbleParams& params);
    // The image viewer for an image file card that is already shown inline.
    static void openAttachmentImageViewer(QWidget* context, const MessageBubbleParams& params);
    // A PDF file card opens through the link opener.
    static void openPdfAttachment(QWidget* context, const FileAttachment& attachment, const QString& path);
    // Asks where to save the card's file and downloads it as a tracked task;
    // finished runs afterwards while the context lives.
    static void startAttachmentDownload(QWidget* context, const FileAttachment& attachment, const QString& path,
                                        std::function<void()> finished);
    static void openMergedHistory(QWidget* context, const ChatMessage& message);
    static void openStickerEnlarged(QWidget* context, const QString& code);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void actionSheetShown(QWidget* sheet);
    void contextMenuShown(QMenu* menu);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void relayout();
    void showActionSheet();
    void showDesktopMenu();
    void cancelLongPress();
    void openLive(QWidget* view);
    void openAttachmentPreview();
    void downloadAttachment();
    void resolveAttachmentState();
    MessageActionContext actionContext(bool withSelectMultiple) const;

    MessageBubble m_bubble;
    MessageBubble::Environment m_env;
    bool m_envFixed = false;
    int m_laidOutWidth = -1;
    QTimer m_showTimer;
    QTimer m_hideTimer;
    QTimer m_longPressTimer;
    std::optional<QPointF> m_pressPosition;
    std::optional<QPoint> m_secondaryPress;
    QPointer<MessageHoverActionMenu> m_hoverMenu;
    QPointer<QWidget> m_live;
    QVariantAnimation m_entrance;
    double m_entranceValue = 1.0;
    bool m_attachmentResolved = false;
};
