#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

// The title row at the top of a page. A routed page leaves the top left corner
// to the router's back control; a page laid over another without a route
// (searches, checks) brings a back button of its own.
class PageTitleBar : public QWidget
{
    Q_OBJECT
public:
    enum class Back { router, own };

    // backText: the tooltip and accessible name of the own back button.
    PageTitleBar(const QString& title, Back back, const QString& backText = {}, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QToolButton* backButton() const { return m_back; } // null with Back::router
    // Adds a widget after the title, at the right end of the row.
    void addTrailing(QWidget* widget);

Q_SIGNALS:
    void backClicked();

private:
    QHBoxLayout* m_row = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_back = nullptr;
};
