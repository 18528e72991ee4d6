#pragma once

#include <QWidget>

// Sends one hand-made request to the current server and shows the address, what went out, the status and the reply.
// A page without a route, pushed over the current one and closed by its back control.
class ApiTestScreen : public QWidget
{
    Q_OBJECT
public:
    // Pushes the page over the page that holds host; null when host has no page frame.
    static ApiTestScreen* open(QWidget* host);

Q_SIGNALS:
    void closed();

private:
    ApiTestScreen() = default;
};
