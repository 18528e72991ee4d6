#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QBoxLayout;
class QColor;
class QFrame;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The frame of the two diagnostic consoles (requests, markdown): a title bar
// with its own back control, a body that scrolls as a whole with its content
// centred and at most kMaxContentWidth wide, and two cards that stand side by
// side from kSideBySideWidth of available width on and are stacked below it.
class DebugConsoleFrame : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxContentWidth = 1200;
    static constexpr int kSideBySideWidth = 960;

    // Lays the frame out on page; onBack runs when its back control is pressed.
    DebugConsoleFrame(QWidget* page, const QString& title, const QString& backObjectName, std::function<void()> onBack);

    // A new card after the earlier ones, named objectName; returns its column.
    QVBoxLayout* addCard(const QString& objectName);

    QToolButton* backButton() const { return m_back; }
    bool isSideBySide() const;
    // The cards' backgrounds from the page's theme; call again when the palette changes.
    void styleCards();

    // A wrapping text of the cards, bold and scaled when asked.
    static QLabel* label(const QString& text, QWidget* parent, bool bold = false, double scale = 1.0);
    // A colour as a style sheet value.
    static QString css(const QColor& color);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyWidth();

    QWidget* m_page = nullptr;
    QToolButton* m_back = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QBoxLayout* m_cards = nullptr;
    QList<QFrame*> m_cardFrames;
};
