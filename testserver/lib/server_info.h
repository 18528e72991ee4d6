#pragma once

#include "base/ov_json.h"

namespace ovtest {

// The "/info" document the test server serves until a test edits it: the
// fields a real server publishes, with realistic values.
OvJson defaultServerInfo(int portApi);

} // namespace ovtest
