#pragma once

#include <QLayout>
#include <QList>

// Lays its widgets out left to right and wraps onto further lines when the
// width runs out (the chip lines of the ticket screens).
class TicketFlowLayout final : public QLayout
{
public:
    TicketFlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent = nullptr);
    ~TicketFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> m_items;
    int m_hSpacing;
    int m_vSpacing;
};
