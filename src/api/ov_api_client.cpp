// One transport core and the endpoint families, built once for the process.
#include "api/ov_api_client.h"

#include "api/ip_override_service.h"
#include "api/rsa_key_trust_service.h"

OvApiClient& OvApiClient::instance()
{
    static OvApiClient* client = new OvApiClient();
    return *client;
}

OvApiClient::OvApiClient()
    : m_transport(new OvApiTransport(this)), m_account(std::make_unique<OvAccountEndpoints>(*m_transport)),
      m_admin(std::make_unique<OvAdminEndpoints>(*m_transport)),
      m_server(std::make_unique<OvServerEndpoints>(*m_transport)),
      m_files(std::make_unique<OvFileEndpoints>(*m_transport, *m_server)),
      m_forums(std::make_unique<OvForumEndpoints>(*m_transport)),
      m_groups(std::make_unique<OvGroupEndpoints>(*m_transport)),
      m_messages(std::make_unique<OvMessageEndpoints>(*m_transport)),
      m_notifications(std::make_unique<OvNotificationEndpoints>(*m_transport)),
      m_stickers(std::make_unique<OvStickerEndpoints>(*m_transport)),
      m_tickets(std::make_unique<OvTicketEndpoints>(*m_transport)),
      m_uploads(std::make_unique<OvUploadEndpoints>(*m_transport)),
      m_users(std::make_unique<OvUserEndpoints>(*m_transport))
{
    // The key trust and the address overrides read the base address from the
    // transport and rebuild its HTTP client.
    RsaKeyTrustService::instance().setServerAccess(m_transport);
    IpOverrideService::instance().setServerAccess(m_transport);
}

OvApiClient::~OvApiClient() = default;

void OvApiClient::resetForTests()
{
    m_transport->resetForTests();
    m_server->resetForTests();
    m_files->resetForTests();
}

void OvApiClient::setClockForTests(std::function<QDateTime()> now)
{
    m_files->setClockForTests(std::move(now));
}
