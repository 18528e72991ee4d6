#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

// Asks the server for a new forum, which goes to the administrators' review
// queue. The typed name and description are kept as the "forum_create" draft
// until the request is accepted. Completes with true when it was accepted.
QCoro::Task<bool> showCreateForumDialog(QWidget* context);
