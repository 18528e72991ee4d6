#pragma once

#include "features/tickets/ticket_detail_controller.h"
#include "features/tickets/ticket_staff_panel.h"
#include "models/ticket_records.h"
#include "ui/kit_button.h"
#include "ui/plain_overlay_page.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class RoutePageCompleter;

// One support ticket and its thread of replies, laid over the ticket list as
// a page of its own: the view of a TicketDetailController. Its creator and
// staff read and answer it, with files; in staff mode a status menu and a
// staff panel change the ticket's status, priority and assignee. It scrolls to
// the newest reply whenever the thread has grown.
class TicketDetailScreen : public PlainOverlayPage
{
    Q_OBJECT
public:
    TicketDetailScreen(TicketDetailServices services, qint64 ticketId, SupportTicket initial, bool staffMode,
                       QWidget* parent = nullptr);
    ~TicketDetailScreen() override;

    // Lays the page over host (filling it); closing it completes completer().
    // inbox: the signed-in session's ticket counters (null: none to follow).
    static TicketDetailScreen* open(QWidget* host, TicketInboxService* inbox, qint64 ticketId, SupportTicket initial,
                                    bool staffMode);
    void closePage() override;
    std::shared_ptr<RoutePageCompleter> completer() const { return m_completer; }

    TicketDetailController& controller() const { return *m_controller; }
    // The name shown for a user: the server's name trimmed, else the cached one, else "Unknown user".
    QString displayName(qint64 uid, const std::optional<QString>& name) const;

    // --- what is shown ---
    QScrollArea* scrollArea() const { return m_scroll; }
    QPlainTextEdit* replyField() const { return m_reply; }
    QToolButton* sendButton() const { return m_send; }
    QToolButton* addFileButton() const { return m_addFile; }
    QToolButton* refreshButton() const { return m_refresh; }
    QToolButton* backButton() const { return m_back; }
    // Null outside staff mode or when no status is offered.
    QToolButton* statusMenuButton() const;
    QStringList statusMenuLabels() const;
    // The staff panel and its controls; null (empty) while it is not shown.
    TicketStaffPanel* staffPanel() const { return m_staffPanel; }
    KitButton* assignToMeButton() const;
    KitButton* clearAssigneeButton() const;
    QPushButton* priorityChip(TicketPriority priority) const;
    // The panel's buttons for the offered statuses, in order.
    QList<KitButton*> statusButtons() const;
    // What the panel says where no status is offered; empty otherwise.
    QString panelStatusText() const;
    QString titleText() const;
    QString creatorNameText() const;
    QString replyHeadingText() const;
    QStringList metaChipLabels() const;
    // The replies' cards, in order.
    QList<QWidget*> replyCards() const;
    QWidget* noRepliesView() const;
    QString replyHint() const;
    // Names of the pending attachment chips, in order.
    QStringList pendingChipNames() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildContent();
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildStaffPanel(QWidget* parent);
    QWidget* buildReplyCard(const TicketMessage& message, QWidget* parent);
    QWidget* buildReplyDock();
    void rebuildPendingChips();
    void applyBusy();
    void syncTitleBar();
    void placeReplyDock();
    void fitReplyField();
    void scrollToNewest();
    void showNotice(TicketDetailController::Notice notice, const QString& argument);
    void onStaffActionsChanged();
    void openProfile(qint64 uid);
    QCoro::Task<void> pickAttachments();

    TicketDetailController* m_controller;
    bool m_staffShown = false;
    std::shared_ptr<RoutePageCompleter> m_completer;

    QToolButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_refresh = nullptr;
    QToolButton* m_statusMenu = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_pageHost = nullptr;
    QVBoxLayout* m_pageLayout = nullptr;
    QWidget* m_page = nullptr;
    QPointer<TicketStaffPanel> m_staffPanel;
    QPointer<QLabel> m_creatorName;
    QPointer<QLabel> m_replyHeading;
    QPointer<QWidget> m_noReplies;
    QList<QWidget*> m_replyCards;
    QWidget* m_dock = nullptr;
    QWidget* m_pendingRow = nullptr;
    QPlainTextEdit* m_reply = nullptr;
    QToolButton* m_addFile = nullptr;
    QToolButton* m_send = nullptr;
    QWidget* m_addFileSpinner = nullptr;
    QWidget* m_sendSpinner = nullptr;
};
