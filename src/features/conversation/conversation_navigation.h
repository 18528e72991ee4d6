#pragma once

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>

// How the conversation screens move around: the chat shell installs the
// router's go and push here, and the current location for marking the open room.
namespace ConversationNavigation {

using Handler = std::function<void(const QString& location, bool push)>;
using PushWithExtraHandler = std::function<void(const QString& location, const QVariant& extra)>;
using AwaitingPushHandler = std::function<QCoro::Task<QVariant>(QString location, QVariant extra)>;

void setHandler(Handler handler);
void setPushWithExtraHandler(PushWithExtraHandler handler);
void setAwaitingPushHandler(AwaitingPushHandler handler);
void setLocationQuery(std::function<QString()> query);
// Replaces the chat branch's location.
void go(const QString& location);
// Opens a page on top.
void push(const QString& location);
// Opens a page on top, handing it the route extra.
void push(const QString& location, const QVariant& extra);
// Opens a page on top and completes with the value it closes with (null when
// it is removed otherwise, or at once when nothing can push).
QCoro::Task<QVariant> pushForResult(QString location, QVariant extra = {});
QString currentLocation();
// The open room id of a location "/chat/<id>", else empty.
QString roomIdOfLocation(const QString& location);

} // namespace ConversationNavigation
