#pragma once

#include "models/file_attachment.h"
#include "models/ticket_records.h"
#include "ui/kit_button.h"
#include "ui/plain_overlay_page.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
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
// a page of its own. Its creator and staff read and answer it, with files; in
// staff mode a status menu and a staff panel change the ticket's status,
// priority and assignee. It refreshes silently every 60 s while nobody is
// typing or sending, when the ticket counters change, and after every change
// made here, and scrolls to the newest reply whenever the thread has grown.
class TicketDetailScreen : public PlainOverlayPage
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRefreshInterval{60000};

    TicketDetailScreen(qint64 ticketId, SupportTicket initial, bool staffMode, QWidget* parent = nullptr);
    ~TicketDetailScreen() override;

    // Lays the page over host (filling it); closing it completes completer().
    static TicketDetailScreen* open(QWidget* host, qint64 ticketId, SupportTicket initial, bool staffMode);
    void closePage() override;
    std::shared_ptr<RoutePageCompleter> completer() const { return m_completer; }

    // The statuses staff may move a ticket to from status, in the order offered.
    static QList<TicketStatus> nextStatuses(TicketStatus status);

    // --- state ---
    qint64 ticketId() const { return m_ticketId; }
    bool staffMode() const { return m_staffMode; }
    // Staff mode and the signed-in user an administrator now: the status menu
    // and the staff panel show, and their changes are sent.
    bool staffActionsAllowed() const;
    const SupportTicket& ticket() const { return m_ticket; }
    bool isBusy() const { return m_busy; }
    bool isUploading() const { return m_uploading; }
    const QList<FileAttachment>& pendingAttachments() const { return m_pending; }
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
    QWidget* staffPanel() const { return m_staffPanel; }
    KitButton* assignToMeButton() const { return m_assignToMe; }
    KitButton* clearAssigneeButton() const { return m_clearAssignee; }
    QPushButton* priorityChip(TicketPriority priority) const { return m_priorityChips.value(priority); }
    // The panel's buttons for the offered statuses, in order.
    QList<KitButton*> statusButtons() const { return m_statusButtons; }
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

    // --- actions ---
    // silent: a failure changes nothing and shows nothing.
    QCoro::Task<void> refresh(bool silent = false);
    QCoro::Task<void> sendReply();
    QCoro::Task<void> pickAttachments();
    // Uploads these files as `pickAttachments` does with the chosen ones.
    QCoro::Task<void> addFiles(QStringList paths);
    QCoro::Task<void> changeStatus(TicketStatus status);
    QCoro::Task<void> updateMeta(std::optional<qint64> assigneeUid, bool clearAssignee,
                                 std::optional<TicketPriority> priority);
    void removePending(int index);
    // What the 60-second timer runs: a silent refresh while nothing is being
    // sent or written.
    void refreshTick();
    // What a ticket counter notification runs after the frame.
    void counterTick();

Q_SIGNALS:
    // A refresh has ended, whatever its outcome.
    void refreshFinished();
    void uploadsFinished();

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
    void setBusy(bool busy);
    void setUploading(bool uploading);
    void syncTitleBar();
    void placeReplyDock();
    void fitReplyField();
    void scrollToNewest();
    void showFailure(const QString& code);
    // Refuses a staff action of a user who is no administrator (any more).
    bool refuseWithoutAdminRight();
    void onAuthChanged();
    void openProfile(qint64 uid);
    QCoro::Task<void> resolvePeople();

    const qint64 m_ticketId;
    const bool m_staffMode;
    bool m_staffShown = false;
    SupportTicket m_ticket;
    QList<FileAttachment> m_pending;
    bool m_busy = false;
    bool m_uploading = false;
    qsizetype m_knownReplyCount = 0;
    QHash<qint64, QString> m_avatars;
    QHash<qint64, QString> m_names;
    QTimer m_refreshTimer;
    quint64 m_refreshSeq = 0;
    std::shared_ptr<RoutePageCompleter> m_completer;

    QToolButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_refresh = nullptr;
    QToolButton* m_statusMenu = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_pageHost = nullptr;
    QVBoxLayout* m_pageLayout = nullptr;
    QWidget* m_page = nullptr;
    QPointer<QWidget> m_staffPanel;
    QPointer<KitButton> m_assignToMe;
    QPointer<KitButton> m_clearAssignee;
    QMap<TicketPriority, QPushButton*> m_priorityChips;
    QList<KitButton*> m_statusButtons;
    QPointer<QLabel> m_panelStatus;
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
