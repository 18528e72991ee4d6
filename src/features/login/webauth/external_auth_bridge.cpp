#include "features/login/external_auth_bridge.h"
