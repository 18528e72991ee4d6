#pragma once

// Steps the whole-program conversation scenarios share.

#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_screen.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"

#include <QString>
#include <QTest>

namespace scenario {

// The conversation page in view; null when none is.
inline ChatDetailScreen* visibleChat(const OrvaneApp& app)
{
    for (ChatDetailScreen* screen : app.findChildren<ChatDetailScreen*>()) {
        if (screen->isVisible()) return screen;
    }
    return nullptr;
}

// Goes to the conversation and waits until its page is in view with the newest
// messages and the page transition is over; false when it never got there.
inline bool openConversation(OrvaneApp& app, const QString& roomId)
{
    app.router()->go(QStringLiteral("/chat/") + roomId);
    const bool shown = QTest::qWaitFor(
        [&app] {
            const ChatDetailScreen* chat = visibleChat(app);
            return chat && chat->controller()->newestPageLoaded();
        },
        10000);
    if (!shown) return false;
    QTest::qWait(400); // the page transition
    return true;
}

} // namespace scenario
