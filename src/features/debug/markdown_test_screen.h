#pragma once

#include <QWidget>

// Markdown typed on one side, rendered by the program's renderer on the other as the user types.
// A page without a route, pushed over the current one and closed by its back control.
class MarkdownTestScreen : public QWidget
{
    Q_OBJECT
public:
    // Pushes the page over the page that holds host; null when host has no page frame.
    static MarkdownTestScreen* open(QWidget* host);

Q_SIGNALS:
    void closed();

private:
    MarkdownTestScreen() = default;
};
