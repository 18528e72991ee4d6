#include "features/login/webauth/external_auth_bridge.h"
