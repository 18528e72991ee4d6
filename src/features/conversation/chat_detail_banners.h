#pragma once

#include <QWidget>

#include <array>

class QGraphicsOpacityEffect;
class QVariantAnimation;

// One place of the banner stack: empty, or holding its part. A part fades in
// while its height grows from the top edge (200 ms, ease-out) and leaves the
// same way (ease-in); without animations it appears and goes at once. A part
// that only changes its content is not animated again.
class BannerSlot : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 200;

    explicit BannerSlot(QWidget* parent = nullptr);

    // The slot takes the part (nullptr: the slot stays empty).
    void setPart(QWidget* part);
    QWidget* part() const { return m_part; }
    void setShown(bool shown);
    bool isShown() const { return m_shown; }
    // 0 empty .. 1 fully shown.
    double presence() const { return m_presence; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(double value);

    QWidget* m_part = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QVariantAnimation* m_animation = nullptr;
    bool m_shown = false;
    double m_presence = 0;
};

// The stack of optional bars at the top of the conversation, in a fixed
// order: the sync band, the loading line, the pinned messages, the essence
// messages and the group entry notice. Each slides in and out on its own;
// with no part shown the stack takes no room.
class ChatDetailBanners : public QWidget
{
    Q_OBJECT
public:
    enum Part { syncStatus, loadingBar, pinnedBar, essenceBar, notice, partCount };

    explicit ChatDetailBanners(QWidget* parent = nullptr);

    void setPart(Part part, QWidget* widget);
    void setPartShown(Part part, bool shown);
    bool isPartShown(Part part) const;
    BannerSlot* slotOf(Part part) const { return m_slots.at(part); }

private:
    void refreshVisibility();

    std::array<BannerSlot*, partCount> m_slots{};
};
