#pragma once

#include "models/api_error.h"

#include <QString>

class QObject;

// The text a screen shows for a server's error reply, in the locale of the
// localisation scope around `context`. A known error code gives its catalogue
// text; an unknown code, or no catalogue in reach, gives the error's message.
QString localizeApiError(const QObject* context, const ApiError& error);
