#pragma once

// The one client of the chat server's HTTP API: the transport core and one
// class per endpoint family, built once for the process. It only hands out the
// families; each family documents its endpoints.
#include "api/ov_account_endpoints.h"
#include "api/ov_admin_endpoints.h"
#include "api/ov_api_transport.h"
#include "api/ov_file_endpoints.h"
#include "api/ov_forum_endpoints.h"
#include "api/ov_group_endpoints.h"
#include "api/ov_message_endpoints.h"
#include "api/ov_notification_endpoints.h"
#include "api/ov_server_endpoints.h"
#include "api/ov_sticker_endpoints.h"
#include "api/ov_ticket_endpoints.h"
#include "api/ov_upload_endpoints.h"
#include "api/ov_user_endpoints.h"

#include <QObject>

#include <functional>
#include <memory>

class OvApiClient : public QObject
{
    Q_OBJECT
public:
    static OvApiClient& instance();

    OvApiTransport& transport() { return *m_transport; }
    OvAccountEndpoints& accounts() { return *m_account; }
    OvAdminEndpoints& admin() { return *m_admin; }
    OvFileEndpoints& files() { return *m_files; }
    OvForumEndpoints& forums() { return *m_forums; }
    OvGroupEndpoints& groups() { return *m_groups; }
    OvMessageEndpoints& messages() { return *m_messages; }
    OvNotificationEndpoints& notifications() { return *m_notifications; }
    OvServerEndpoints& server() { return *m_server; }
    OvStickerEndpoints& stickers() { return *m_stickers; }
    OvTicketEndpoints& tickets() { return *m_tickets; }
    OvUploadEndpoints& uploads() { return *m_uploads; }
    OvUserEndpoints& users() { return *m_users; }

    // Test-only: forget every cache, hook and context; a clock for the metadata gate.
    void resetForTests();
    void setClockForTests(std::function<QDateTime()> now);

private:
    OvApiClient();
    ~OvApiClient() override;

    OvApiTransport* m_transport;
    std::unique_ptr<OvAccountEndpoints> m_account;
    std::unique_ptr<OvAdminEndpoints> m_admin;
    std::unique_ptr<OvServerEndpoints> m_server;
    std::unique_ptr<OvFileEndpoints> m_files;
    std::unique_ptr<OvForumEndpoints> m_forums;
    std::unique_ptr<OvGroupEndpoints> m_groups;
    std::unique_ptr<OvMessageEndpoints> m_messages;
    std::unique_ptr<OvNotificationEndpoints> m_notifications;
    std::unique_ptr<OvStickerEndpoints> m_stickers;
    std::unique_ptr<OvTicketEndpoints> m_tickets;
    std::unique_ptr<OvUploadEndpoints> m_uploads;
    std::unique_ptr<OvUserEndpoints> m_users;
};
