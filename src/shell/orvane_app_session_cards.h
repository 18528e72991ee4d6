#pragma once

#include "ui/orvane_alert_dialog.h"

#include <QPointer>
#include <QWidget>

class AppRouter;

// The saved-session cards over every page: while a saved session is restored,
// a "Connecting" card; when the restore failed, a card with the reason, OK
// (back to the sign-in page) and, unless another instance holds the account,
// Retry. Both sit on a barrier that swallows every click and key; the layer is
// hidden while neither applies.
class OrvaneAppSessionCards : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxCardWidth = 420;
    static constexpr int kCardMargin = 24;

    enum class Card { none, loading, failure };

    OrvaneAppSessionCards(bool hasSavedSession, AppRouter* router, QWidget* parent = nullptr);

    Card card() const { return m_card; }
    OrvaneAlertDialog* cardWidget() const { return m_body; }
    // Follows the session's restore status.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild(Card card);
    void placeCard();

    bool m_hasSavedSession;
    QPointer<AppRouter> m_router;
    Card m_card = Card::none;
    QPointer<OrvaneAlertDialog> m_body;
    int m_failureReason = -1;
};
