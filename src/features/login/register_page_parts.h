#pragma once

#include <QString>

class QFrame;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The pieces the registration pages share: the title bar (the router lays its
// back control over the leading corner), the centred card 400 wide in a
// scroll view, the logo and the headings.
class RegisterPageParts
{
public:
    static constexpr int kCardWidth = 400;

    // Lays out page: the title bar (none when title is empty) above a scroll
    // view with the card centred in it. The card's column is returned in column.
    static QFrame* frame(QWidget* page, const QString& title, QVBoxLayout** column, QScrollArea** scroll = nullptr);
    // The product logo, 64 by 64 with rounded corners.
    static QLabel* logo(QWidget* parent);
    static QLabel* heading(const QString& text, QWidget* parent);
    static QLabel* muted(const QString& text, QWidget* parent);
};
