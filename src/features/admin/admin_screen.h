#pragma once

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class AdminFileManagementScreen;
class AdminPageScaffold;
class InlineLoadingIndicator;
class QToolButton;

// The counter on a hub card: the count, "99+" above 99; red while above 0,
// neutral at 0.
class AdminCountBadge : public QLabel
{
    Q_OBJECT
public:
    explicit AdminCountBadge(int count = 0, QWidget* parent = nullptr);

    static QString textFor(int count);
    void setCount(int count);
    int count() const { return m_count; }
    // Drawn in the error colours.
    bool isAlert() const { return m_count > 0; }

private:
    void restyle();

    int m_count = 0;
};

// One task of the hub: its icon in a rounded square, the title with an
// optional trailing view (a counter), the description and a chevron. A click,
// Enter or Space anywhere on it runs its action.
class AdminActionCard : public QFrame
{
    Q_OBJECT
public:
    AdminActionCard(const QIcon& icon, const QString& title, const QString& description, QWidget* trailing,
                    QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }
    QWidget* trailing() const { return m_trailing; }

Q_SIGNALS:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
    QWidget* m_trailing = nullptr;
    bool m_pressed = false;
};

// The landing page of the administration area ("/admin"): a header and one
// card per administration task, two of them with the live counters of forums
// awaiting review and tickets awaiting staff. The counters are refreshed when
// the page opens and when the user comes back from the matching page; the
// title bar's button refreshes the forum counter. Anybody without
// administrator access sees a notice instead and nothing is asked of the
// server; the page redraws at once when the own profile changes.
class SessionHolder;

class AdminScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxContentWidth = 960;
    static constexpr int kNoAccessMaxContentWidth = 640;

    enum class Card { pendingForums, ticketQueue, defaultAssets, announcements, accounts, files, serverSettings };

    explicit AdminScreen(SessionHolder& sessions, QWidget* parent = nullptr);
    ~AdminScreen() override;

    // The width of one card in a body bodyWidth wide: two cards side by side
    // when that width counts as wide, else one per row.
    static double cardWidthFor(double bodyWidth);

    bool showsNoAccess() const { return m_cards.isEmpty(); }
    AdminPageScaffold* scaffold() const { return m_scaffold; }
    // The cards shown, in order (none on the notice).
    QList<AdminActionCard*> cards() const;
    QList<Card> cardKinds() const { return m_kinds; }
    AdminActionCard* card(Card kind) const;
    AdminCountBadge* forumBadge() const { return m_forumBadge; }
    AdminCountBadge* ticketBadge() const { return m_ticketBadge; }
    QToolButton* refreshButton() const;
    // The file management page laid over the hub, while it is open.
    AdminFileManagementScreen* fileManagement() const;

    // The same as tapping the card.
    void openCard(Card kind);
    // The forum counter; with showError a failure is told in a snackbar.
    QCoro::Task<void> refreshPendingForumCount(bool showError = false);
    QCoro::Task<void> refreshPendingTicketCount();

Q_SIGNALS:
    // A page opened from a card was closed and the hub shows again.
    void returnedFromCard(AdminScreen::Card kind);

private:
    void rebuild();
    QWidget* buildBody();
    void syncCounters();
    int pendingForumCount() const;
    int pendingTicketCount() const;
    void startPush(Card kind, const QString& location);
    QCoro::Task<void> pushAndReturn(Card kind, QString location);

    SessionHolder& m_sessions;
    AdminPageScaffold* m_scaffold = nullptr;
    QPointer<QToolButton> m_refresh;
    QPointer<InlineLoadingIndicator> m_refreshSpinner;
    QPointer<AdminCountBadge> m_forumBadge;
    QPointer<AdminCountBadge> m_ticketBadge;
    QList<QPointer<AdminActionCard>> m_cards;
    QList<Card> m_kinds;
    QPointer<AdminFileManagementScreen> m_files;
    // The role the page was drawn for; a change of it redraws the page.
    QString m_drawnRole;
};
