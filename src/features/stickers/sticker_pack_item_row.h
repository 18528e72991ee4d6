#pragma once

#include "models/sticker_records.h"

#include <QFrame>
#include <QPoint>

#include <optional>

class QLabel;
class QToolButton;

// One sticker of the pack editor: its picture, its name (the slug when it has
// none), its code and a delete button. Pressing and moving the card drags it;
// the list it sits in moves it and places it on release.
class StickerPackItemRow : public QFrame
{
    Q_OBJECT
public:
    StickerPackItemRow(const StickerItem& item, const QString& prefix, QWidget* parent = nullptr);

    const StickerItem& item() const { return m_item; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* codeLabel() const { return m_code; }
    QToolButton* deleteButton() const { return m_delete; }
    bool isLifted() const { return m_lifted; }
    // Lifted while dragged: a shadow under the card.
    void setLifted(bool lifted);

Q_SIGNALS:
    void deleteRequested();
    // Positions in the parent's coordinates.
    void dragStarted(QPoint at);
    void dragMoved(QPoint at);
    void dragFinished(QPoint at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    StickerItem m_item;
    QLabel* m_name = nullptr;
    QLabel* m_code = nullptr;
    QToolButton* m_delete = nullptr;
    std::optional<QPoint> m_pressAt;
    bool m_dragging = false;
    bool m_lifted = false;
};
