#pragma once

#include <QWidget>

// The program-wide log's history, newest last, with level filter and search.
// A page without a route, pushed over the current one and closed by its back control.
class LogViewerScreen : public QWidget
{
    Q_OBJECT
public:
    // Pushes the page over the page that holds host; null when host has no page frame.
    static LogViewerScreen* open(QWidget* host);

Q_SIGNALS:
    void closed();

private:
    LogViewerScreen() = default;
};
