/*
 * Passes navigation requests to handlers installed at run time, so callers need no knowledge of
 * the router. Each handler sits in a function-local static, created on first use and replaced by
 * its setter. Until one is installed, requests do nothing and queries return empty values.
 */
#include "features/conversation/conversation_navigation.h"

#include <QStringList>

namespace ConversationNavigation {

namespace {

Handler& handler()
{
    static Handler h;
    return h;
}

PushWithExtraHandler& extraHandler()
{
    static PushWithExtraHandler h;
    return h;
}

AwaitingPushHandler& awaitingHandler()
{
    static AwaitingPushHandler h;
    return h;
}

std::function<QString()>& locationQuery()
{
    static std::function<QString()> q;
    return q;
}

} // namespace

void setHandler(Handler h)
{
    handler() = std::move(h);
}

void setPushWithExtraHandler(PushWithExtraHandler h)
{
    extraHandler() = std::move(h);
}

void setAwaitingPushHandler(AwaitingPushHandler h)
{
    awaitingHandler() = std::move(h);
}

void setLocationQuery(std::function<QString()> query)
{
    locationQuery() = std::move(query);
}

void go(const QString& location)
{
    // The flag tells the shared handler apart: false for go(), true for push().
    if (handler()) handler()(location, false);
}

void push(const QString& location)
{
    if (handler()) handler()(location, true);
}

void push(const QString& location, const QVariant& extra)
{
    if (extraHandler())
        extraHandler()(location, extra);
    else
        push(location);
}

QCoro::Task<QVariant> pushForResult(QString location, QVariant extra)
{
    // A copy: the installed handler may change while the page is open.
    const AwaitingPushHandler handler = awaitingHandler();
    // Without a handler the task finishes at once with an invalid QVariant, so callers must expect
    // one.
    if (!handler) co_return QVariant();
    co_return co_await handler(std::move(location), std::move(extra));
}

QString currentLocation()
{
    return locationQuery() ? locationQuery()() : QString();
}

QString roomIdOfLocation(const QString& location)
{
    const QString path = location.section(u'?', 0, 0);
    const QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
    // "/chat/U12/info?x=1" gives "U12", and "/chat" gives an empty string. The segment is returned
    // as it stands, without checking that it is a valid room id.
    if (segments.size() >= 2 && segments[0] == u"chat") return segments[1];
    return {};
}

} // namespace ConversationNavigation
