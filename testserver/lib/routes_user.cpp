#include "route_families.h"
#include "test_server.h"

namespace ovtest {

void registerUserRoutes(TestServer& server)
{
    Q_UNUSED(server)
}

} // namespace ovtest
