/*
 * Keeps one process-wide table from channel name to handler, so two channel objects made with the
 * same name share one handler.
 */
#include "platform/platform_method_channel.h"

namespace {
QHash<QString, PlatformMethodChannel::Handler>& handlers()
{
    static QHash<QString, PlatformMethodChannel::Handler> map;
    return map;
}
} // namespace

void PlatformMethodChannel::setMethodCallHandler(Handler handler) const
{
    // An empty std::function would throw when called, so it is not stored.
    if (handler)
        handlers().insert(m_name, std::move(handler));
    else
        handlers().remove(m_name);
}

QVariant PlatformMethodChannel::invoke(const QString& method, const QVariant& argument) const
{
    const auto it = handlers().constFind(m_name);
    if (it == handlers().constEnd()) return {};
    return (*it)(method, argument);
}

bool PlatformMethodChannel::hasHandler() const
{
    return handlers().contains(m_name);
}
