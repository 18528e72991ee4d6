#pragma once

#include <QWidget>

class QLabel;

// A page of the route table that shows one centred line: the route table's own
// pages ("Select a chat to start talking", "Forward failed", the error page) and
// the stand-in for a screen whose factory is not registered yet (its name).
class RoutePlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    explicit RoutePlaceholderPage(const QString& text, QWidget* parent = nullptr);
    QString text() const;

private:
    QLabel* m_label;
};
