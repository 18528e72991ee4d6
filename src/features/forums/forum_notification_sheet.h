#pragma once

#include "models/notification_records.h"
#include "ui/kit_glyphs.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class AppRouter;
class QToolButton;
class QVBoxLayout;
class SessionHolder;

// The forum notifications (events beginning "forum."), newest first, in a side
// panel or bottom sheet. A tap on one closes the panel and opens the place it
// is about. Redraws on every change of the notification feed.
class ForumNotificationSheet : public QWidget
{
    Q_OBJECT
public:
    using Close = std::function<void()>;

    ForumNotificationSheet(QPointer<AppRouter> router, SessionHolder& sessions, Close close, QWidget* parent = nullptr);

    // Shows the sheet over the context's window; completes when it is closed.
    static QCoro::Task<> open(QWidget* context, SessionHolder& sessions);

    // Where a notification leads. Only meta "fid" and "pid" that are
    // non-negative whole numbers count; any other value is taken as absent.
    static QString routeFor(const NotificationInfo& notification);
    // The symbol of an event: at-sign, check, error, review or forum.
    static KitGlyph glyphFor(const QString& event);

    // The rows, in order.
    QList<QWidget*> rows() const { return m_rows; }
    QToolButton* closeButton() const { return m_closeButton; }
    QWidget* emptyLabel() const { return m_empty; }
    // As a tap on the row of that notification does.
    void activate(const NotificationInfo& notification);

private:
    void rebuild();

    QPointer<AppRouter> m_router;
    SessionHolder& m_sessions;
    Close m_close;
    QVBoxLayout* m_list = nullptr;
    QList<QWidget*> m_rows;
    QWidget* m_empty = nullptr;
    QToolButton* m_closeButton = nullptr;
};
