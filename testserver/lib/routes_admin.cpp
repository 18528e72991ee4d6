#include "route_families.h"
#include "test_server.h"

namespace ovtest {

void registerAdminRoutes(TestServer& server)
{
    Q_UNUSED(server)
}

} // namespace ovtest
