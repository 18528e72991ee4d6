#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

class NotificationBannerCard;

// Draws the presenter's banner queue over the window it is placed in. It
// follows its parent's size but takes clicks only where a card is, so the
// application underneath stays usable. Wide windows get a column of cards at
// the top right; narrow ones a stack of cards at the top. While the app lock is
// engaged the cards show no message text and every click goes through them.
class AppNotificationOverlay : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTopOffset = 52;
    static constexpr int kSideMargin = 16;
    static constexpr int kWideWidth = 420;
    static constexpr int kGap = 8;
    static constexpr int kStackStep = 20;
    static constexpr int kNarrowCardHeight = 130;

    explicit AppNotificationOverlay(QWidget* parent);

    QList<NotificationBannerCard*> cards() const; // in queue order
    NotificationBannerCard* cardFor(const QString& id) const;
    bool isWideLayout() const;
    // The area the cards occupy, in this widget's coordinates (empty without cards).
    QRect cardArea() const { return m_area; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void relayout();

    QHash<QString, QPointer<NotificationBannerCard>> m_cards;
    QStringList m_order;
    QRect m_area;
};
