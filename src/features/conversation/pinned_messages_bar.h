#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class ElidedLabel;
class QLabel;
class QToolButton;
class QVariantAnimation;

// The card above a group conversation's messages that shows one pinned
// message: a "Pinned" line with the position among the pins, then the
// sender and the text (or the attachment) of the message. Tapping the card
// asks to go to the message; with more than one pin a list button asks for
// all of them. A change of the shown pin cross-fades.
class PinnedMessagesBar : public QWidget
{
    Q_OBJECT
public:
    // What the card shows of one pin.
    struct Content {
        qint64 messageId = 0;
        // " · 2/3"; empty with fewer than two pins (no label, no list button).
        QString pageLabel;
        bool hasMessage = false; // false: the message is not found yet ("...")
        QString sender;          // may be empty
        QString text;
        bool hasMedia = false;
        QString attachmentName; // the media's file name, or the catalogue's fallback
        bool operator==(const Content&) const = default;
    };

    static constexpr int kFadeMs = 200;

    explicit PinnedMessagesBar(QWidget* parent = nullptr);

    void setContent(const Content& content);
    const Content& content() const { return m_content; }

    // What the second line reads now, as drawn (sender and ": " included).
    QString lineText() const;
    QLabel* pageLabel() const { return m_page; }
    QToolButton* viewAllButton() const { return m_viewAll; }

Q_SIGNALS:
    void tapped(qint64 messageId);
    void viewAllRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fillContent();
    // The card inside the bar's margins; taps outside it are not taps on the pin.
    QRect cardRect() const;
    void startFade();

    Content m_content;
    bool m_pressed = false;
    QWidget* m_body = nullptr; // the pin's two lines
    QLabel* m_pinIcon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_page = nullptr;
    ElidedLabel* m_sender = nullptr;
    QLabel* m_attachmentIcon = nullptr;
    ElidedLabel* m_text = nullptr;
    QToolButton* m_viewAll = nullptr;
    // The previous pin's picture, fading out over the new one.
    QLabel* m_leaving = nullptr;
    QVariantAnimation* m_fade = nullptr;
};
