#pragma once

#include "api/ov_api_transport.h"
#include "models/ticket_records.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// The API's endpoint family of support tickets and punishments; every request goes through the transport.
class OvTicketEndpoints
{
public:
    explicit OvTicketEndpoints(OvApiTransport& transport) : m_api(transport) {}

    // --- support tickets and punishments --------------------------------------------
    // Nothing here throws: failures are logged and give the failure value.
    // Error-code results: nullopt means success; otherwise "network" (no reply),
    // "invalid_response", the server's error code, or "unknown".
    static constexpr int kTicketPageSize = 30;

    // The server's error code of the last refused createTicket; cleared when a
    // createTicket call starts, "network" when that call got no reply.
    std::optional<QString> lastTicketError;
    // Whether the server accepted the last createTicket (it may name no id even then).
    bool lastTicketAccepted = false;

    // The user's own tickets (the first 30); empty on any failure.
    QCoro::Task<QList<SupportTicket>> listMyTickets(qint64 uid, QString password);
    // The staff queue (the first 30). Filters are sent only when given; allTickets sends scope "all".
    QCoro::Task<QList<SupportTicket>> listTicketQueue(qint64 uid, QString password, std::optional<qint64> creatorUid,
                                                      bool allTickets, std::optional<TicketPriority> priority,
                                                      QString sort, std::optional<TicketType> type);
    // The same two lists for screens that must tell a failure from an empty
    // list: nullopt when no reply came or the reply was not a ticket list.
    QCoro::Task<std::optional<QList<SupportTicket>>> fetchMyTickets(qint64 uid, QString password);
    QCoro::Task<std::optional<QList<SupportTicket>>> fetchTicketQueue(qint64 uid, QString password,
                                                                      std::optional<qint64> creatorUid, bool allTickets,
                                                                      std::optional<TicketPriority> priority,
                                                                      QString sort, std::optional<TicketType> type);
    // Own tickets with unread staff replies; 0 on any failure.
    QCoro::Task<qint64> getTicketUnreadCount(qint64 uid, QString password);
    // Tickets awaiting staff; 0 on any failure.
    QCoro::Task<qint64> getTicketPendingCount(qint64 uid, QString password);
    // The ticket with its message thread; nullopt on any failure or a refusal.
    QCoro::Task<std::optional<SupportTicket>> getTicketDetail(qint64 uid, QString password, qint64 ticketId);
    QCoro::Task<std::optional<QString>> sendTicketMessage(qint64 uid, QString password, qint64 ticketId,
                                                          QString content, QStringList attachmentHashes);
    // status: a TicketStatus wire text.
    QCoro::Task<std::optional<QString>> handleTicket(qint64 uid, QString password, qint64 ticketId, QString status);
    QCoro::Task<std::optional<QString>> updateTicketMeta(qint64 uid, QString password, qint64 ticketId,
                                                         std::optional<qint64> assigneeUid, bool clearAssignee,
                                                         std::optional<TicketPriority> priority);
    // The new ticket's id; nullopt on failure (see lastTicketError) or when the reply names none.
    QCoro::Task<std::optional<qint64>> createTicket(qint64 uid, QString password, TicketType type, QString title,
                                                    QString content, TicketPriority priority,
                                                    std::optional<QString> targetType, std::optional<QString> targetId,
                                                    QStringList attachmentHashes);
    // The measures against an account; empty on any failure.
    QCoro::Task<QList<Punishment>> listPunishments(qint64 uid, QString password, qint64 targetUid);
    // The same for screens that must tell a failure from an empty list: nullopt
    // when no reply came or the reply was not a punishment list.
    QCoro::Task<std::optional<QList<Punishment>>> fetchPunishments(qint64 uid, QString password, qint64 targetUid);
    // No duration: a permanent measure.
    QCoro::Task<std::optional<QString>> createPunishment(qint64 uid, QString password,
                                                         std::optional<qint64> durationSeconds, PunishmentKind kind,
                                                         QString reason, qint64 targetUid);
    QCoro::Task<bool> revokePunishment(qint64 uid, QString password, qint64 punishmentId);

private:
    // A ticket list reply ({"tickets": [...]}); nullopt on any failure, logged under methodName.
    static std::optional<QList<SupportTicket>> _parseTicketList(const std::optional<QString>& text,
                                                                const QString& methodName);

    OvApiTransport& m_api;
};
