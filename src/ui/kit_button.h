#pragma once

#include <QIcon>
#include <QPushButton>

// The kit's buttons: a filled pill (primary, or the error colours when
// destructive), a tonal pill, or a text button.
class KitButton : public QPushButton
{
    Q_OBJECT
public:
    enum class Kind { filled, tonal, text };

    KitButton(Kind kind, const QString& label, bool destructive = false, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    bool isDestructive() const { return m_destructive; }
    void setLeadingIcon(const QIcon& icon);
    QColor backgroundColor() const;
    QColor foregroundColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Kind m_kind;
    bool m_destructive;
    bool m_hovered = false;
    QIcon m_leading;
};
