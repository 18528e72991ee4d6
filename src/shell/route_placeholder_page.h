#pragma once

#include <QWidget>

#include <functional>

class QColor;
class QIcon;
class QLabel;
class QToolButton;

// A page of the route table that shows one centred line: the route table's own
// pages ("Select a chat to start talking", "Forward failed", the error page) and
// the stand-in for a screen that is not built yet, which says so in the user's
// language. A page the user can leave has a back control at its top left.
class RoutePlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    explicit RoutePlaceholderPage(const QString& text, QWidget* parent = nullptr);
    // The stand-in for the screen named screenName (kept for logs and tests, never shown).
    static RoutePlaceholderPage* notAvailableYet(const QString& screenName, QWidget* parent = nullptr);

    QString text() const;
    const QString& screenName() const { return m_screenName; }

    // The back control's look: the kit's chevron turned to point back, in color.
    static QIcon backIcon();
    // A back control for a page; objectName "routeBackButton".
    static QToolButton* makeBackButton(QWidget* parent);

    // What the back control does; without one the control is hidden.
    void setBackAction(std::function<void()> back);
    QToolButton* backButton() const { return m_back; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshBackButton();

    QLabel* m_label;
    QToolButton* m_back;
    QString m_screenName;
    std::function<void()> m_backAction;
};
