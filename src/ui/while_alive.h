#pragma once

#include "base/while_alive.h"
