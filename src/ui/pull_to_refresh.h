#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class InlineLoadingIndicator;
class QAbstractScrollArea;

// The pull-down refresh around a list: pulling past the top of the child's
// outermost scroll view (mouse wheel or a drag) far enough calls onRefresh, and
// a spinner shows until its task completes. With fill the child is put in a
// ScrollableFill, so a view that does not scroll can be pulled too.
class PullToRefresh : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTriggerDistance = 80;

    using OnRefresh = std::function<QCoro::Task<void>()>;

    PullToRefresh(QWidget* child, OnRefresh onRefresh, bool fill = false, QWidget* parent = nullptr);

    bool isRefreshing() const { return m_refreshing; }
    QAbstractScrollArea* scrollArea() const;
    double pullDistance() const { return m_pull; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool atTop() const;
    void pullBy(double distance);
    QCoro::Task<void> refresh();
    void placeSpinner();

    OnRefresh m_onRefresh;
    QPointer<QAbstractScrollArea> m_scroll;
    InlineLoadingIndicator* m_spinner = nullptr;
    double m_pull = 0.0;
    bool m_dragging = false;
    double m_dragStartY = 0.0;
    bool m_refreshing = false;
};
