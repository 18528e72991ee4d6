/*
 * Animates the entrance of new rows as one loop driven by a timer. start hands the keys to the
 * delegate and runs the first frame at once; each later frame comes from the timer, which step
 * starts and stops itself. A frame measures the entering rows again and lays the list out around
 * the anchor it had before.
 */
#include "features/conversation/message_list_entrances.h"

#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_layout.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_scroller.h"
#include "ui/ov_motion.h"

#include <QAbstractItemView>
#include <QTimer>

MessageListEntrances::MessageListEntrances(QAbstractItemView* view, MessageListModel* model,
                                           MessageListDelegate* delegate, MessageListLayout& layout,
                                           MessageListScroller& scroller)
    : QObject(view), m_view(view), m_model(model), m_delegate(delegate), m_layout(layout), m_scroller(scroller)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, &MessageListEntrances::step);
}

void MessageListEntrances::start(const QSet<QString>& keys)
{
    const auto duration = OVMotion::respecting(m_view, std::chrono::milliseconds(MessageListDelegate::kEntranceMs));
    // With no duration left nothing is handed to the delegate and no frame runs.
    if (duration.count() <= 0) return;
    m_delegate->startEntrances(keys, int(duration.count()));
    step();
}

void MessageListEntrances::step()
{
    // The rows entering now, and those whose entrance just ended (back to full height).
    const QStringList keys = m_delegate->entranceKeys();
    m_delegate->finishEntrances();
    const int count = m_layout.heights().count();
    // One span covers all entering rows, so rows 7 and 9 also measure row 8. Keys without a
    // laid-out row are skipped.
    int first = -1;
    int last = -1;
    for (const QString& key : keys) {
        const int row = m_model->rowOfKey(key);
        if (row < 0 || row >= count) continue;
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    if (first >= 0 && !m_layout.inLayout()) {
        // Taken before measuring, while the positions still match what is on screen.
        const MessageListLayout::Anchor anchor = m_scroller.anchorNow();
        if (m_layout.measureRows(first, last)) {
            m_layout.layoutRows(anchor);
            Q_EMIT scrolled();
        }
        m_view->viewport()->update();
    }
    if (m_delegate->entranceKeys().isEmpty())
        m_timer->stop();
    else if (!m_timer->isActive())
        m_timer->start();
}
