#pragma once

#include <QWidget>

class KitIcon;
class QLabel;
class QToolButton;

// A notice at the top of a conversation (a group's entry hint): the
// information icon, the text and a close button on the secondary-container
// colour. The close button emits dismissed(); the owner decides what that does.
class ChatDetailNotice : public QWidget
{
    Q_OBJECT
public:
    explicit ChatDetailNotice(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    QToolButton* closeButton() const { return m_close; }

    // The height the wrapped text needs at the notice's current width.
    QSize sizeHint() const override;

Q_SIGNALS:
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitIcon* m_icon = nullptr;
    QLabel* m_text = nullptr;
    QToolButton* m_close = nullptr;
};
