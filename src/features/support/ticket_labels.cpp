#include "features/support/ticket_labels.h"
