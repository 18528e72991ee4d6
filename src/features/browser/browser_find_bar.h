#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

// The browser's find-on-page bar: close, the find text, the count and the
// previous and next buttons.
class BrowserFindBar : public QWidget
{
    Q_OBJECT
public:
    explicit BrowserFindBar(QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    void setCountText(const QString& text);
    // The icons and the count in the bar's foreground; the field in its own style.
    void setColors(const QColor& foreground, const QString& fieldStyle);

Q_SIGNALS:
    void closeRequested();
    void textEdited(const QString& text);
    void findAgainRequested(bool backward);

private:
    QToolButton* m_close = nullptr;
    QLineEdit* m_field = nullptr;
    QLabel* m_count = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
};
