#pragma once

#include <QPointer>
#include <QWidget>

class QVariantAnimation;
class SectionPaneDivider;

// The two-pane frame of a section in the expanded layout: the list pane at the
// left, a 12 px divider strip, the routed content at the right. The divider is
// dragged to resize the list pane; released at or below the collapse threshold
// the pane collapses to a narrow strip, and a tap on a collapsed divider opens
// it again. Collapsed state and width are kept in the preferences under
// "<paneId>_collapsed" and "<paneId>_width". Outside the expanded layout only
// the content pane shows.
class SectionTwoPaneShell : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        QString paneId;
        double defaultWidth = 320;
        double minWidth = 260;
        double maxWidth = 520;
        double collapseThreshold = 200;
        double collapsedWidth = 72;
        QString dividerLabel;
    };
    static constexpr int kDividerWidth = 12;
    static constexpr int kCardInset = 12;
    static constexpr int kListGap = 6;
    static constexpr int kLayoutAnimationMs = 220;

    SectionTwoPaneShell(QWidget* content, QWidget* list, bool split, Options options, QWidget* parent = nullptr);

    void setSplit(bool split);
    bool split() const { return m_split; }
    bool isCollapsed() const { return m_collapsed; }
    bool isDragging() const { return m_dragging; }
    double sidebarWidth() const { return m_width; }
    // The width the list pane takes now: the collapsed width or the sidebar width.
    double listPaneWidth() const { return m_collapsed ? m_options.collapsedWidth : m_width; }
    bool isExpandedLayout() const;
    QWidget* contentPane() const { return m_content; }
    QWidget* listPane() const { return m_list; }
    QWidget* divider() const;

    // The divider's gestures, also driven by its mouse events.
    void dragBy(double dx);
    void endDrag();
    void tapDivider();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restore();
    void persist();
    void relayout(bool animate);
    void place(double listWidth);

    QPointer<QWidget> m_content;
    QPointer<QWidget> m_list;
    bool m_split;
    Options m_options;
    bool m_collapsed = false;
    bool m_dragging = false;
    double m_width;
    double m_shownWidth = -1;
    SectionPaneDivider* m_divider = nullptr;
    QVariantAnimation* m_animation = nullptr;
};
