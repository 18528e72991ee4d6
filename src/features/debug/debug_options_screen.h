#pragma once

#include <QWidget>

// The diagnostic tools on one page: logs, notification test, markdown test, request console, dialog previews, clearing
// the local messages and a forced update run. A page without a route, pushed over the current one and closed by its
// back control.
class DebugOptionsScreen : public QWidget
{
    Q_OBJECT
public:
    // Pushes the page over the page that holds host; null when host has no page frame.
    static DebugOptionsScreen* open(QWidget* host);

Q_SIGNALS:
    void closed();

private:
    DebugOptionsScreen() = default;
};
