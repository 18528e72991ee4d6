/*
 * Shows forums as fixed-width items in a sideways scrolling row and reports which one was tapped.
 * setForums() rebuilds the whole row and puts an event filter on each new item; the filter turns a
 * left release inside an item into forumActivated, using the id stored on that item. The trailing
 * stretch made in the constructor has to stay last in the row.
 */
#include "features/forums/forum_quick_strip.h"

#include "features/people/profile_picture_widget.h"
#include "ui/elided_label.h"
#include "ui/kit_glyphs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

ForumQuickStrip::ForumQuickStrip(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("forumQuickStrip"));
    setFrameShape(QFrame::NoFrame);
    setFixedHeight(kHeight);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    m_host = new QWidget(this);
    auto* row = new QHBoxLayout(m_host);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    // Takes up the spare width, so a few forums stay together at the leading edge instead of
    // spreading out.
    row->addStretch(1);
    setWidget(m_host);
}

void ForumQuickStrip::setForums(const QList<Forum>& forums)
{
    m_forums = forums;
    auto* row = static_cast<QHBoxLayout*>(m_host->layout());
    for (QWidget* item : std::as_const(m_items)) {
        row->removeWidget(item);
        // Deletion waits for the event loop because a rebuild may be started from a forumActivated
        // handler, while the tapped item is still handling its event. Hiding it makes it vanish at
        // once.
        item->hide();
        item->deleteLater();
    }
    m_items.clear();
    for (const Forum& forum : forums) {
        auto* item = new QWidget(m_host);
        item->setObjectName(QStringLiteral("forumQuickStripItem"));
        item->setFixedWidth(kItemWidth);
        item->setCursor(Qt::PointingHandCursor);
        item->setToolTip(forum.name);
        item->setAccessibleName(forum.name);
        item->setProperty("forumId", forum.id);
        auto* column = new QVBoxLayout(item);
        column->setContentsMargins(0, 2, 0, 0);
        column->setSpacing(4);
        auto* picture = new ProfilePictureWidget(forum.avatarUrl, kPictureRadius, item);
        picture->setFallbackGlyph(KitGlyph::forum);
        // The picture and the name let the mouse through, so the item itself gets the release and
        // its filter sees it.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(picture, 0, Qt::AlignHCenter);
        auto* name = new ElidedLabel(item);
        name->setText(forum.name);
        name->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(name);
        item->installEventFilter(this);
        // Inserts just before the stretch: with only the stretch present count is 1 and the first
        // item goes to index 0, the next to index 1.
        row->insertWidget(row->count() - 1, item);
        m_items.append(item);
    }
}

bool ForumQuickStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* item = qobject_cast<QWidget*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A release goes to the item that was pressed even if the pointer has left it, so the
        // position test lets the user cancel by dragging away. Items already replaced are no
        // longer in m_items and are ignored.
        if (item && m_items.contains(item) && mouse->button() == Qt::LeftButton &&
            item->rect().contains(mouse->position().toPoint())) {
            Q_EMIT forumActivated(item->property("forumId").toString());
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}
