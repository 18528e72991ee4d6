#pragma once

#include <QFrame>
#include <QPointer>

class ElidedLabel;
class QAbstractButton;
class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

// The common frame of bottom sheets: a header with a one-line title, extra
// action buttons and a close button, then the body. open() shows it modally at
// the bottom of a window, at most the given fraction of the window's height
// tall; while open it follows its content's height within that bound. The
// close button, a click beside the sheet or Escape pops it.
class SheetScaffold : public QFrame
{
    Q_OBJECT
public:
    SheetScaffold(const QString& title, double maxHeightFraction, QWidget* parent = nullptr);
    ~SheetScaffold() override;

    void setBody(QWidget* body);
    QWidget* body() const { return m_body; }
    void addHeaderAction(QAbstractButton* button);
    QString title() const;
    void setTitle(const QString& title);
    double maxHeightFraction() const { return m_maxHeightFraction; }
    QToolButton* closeButton() const { return m_closeButton; }

    // Shows the sheet over the window of anchor; false when there is no window.
    bool open(QWidget* anchor);
    bool isOpen() const { return m_backdrop != nullptr; }
    // Pops the sheet: it is hidden, closed() is emitted and it is deleted later.
    void dismiss();

Q_SIGNALS:
    void closed();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void placeOnBackdrop();

    double m_maxHeightFraction;
    ElidedLabel* m_title = nullptr;
    QHBoxLayout* m_actions = nullptr;
    QToolButton* m_closeButton = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
    QPointer<QWidget> m_backdrop;
    bool m_dismissed = false;
};
