#pragma once

// A conversation with bob opened as a shown window of its own, through the
// registered "/chat/:roomId" route screen, for tests of one conversation
// against the test server. Header only.

#include "support/conversation_test_fixture.h"
#include "support/signed_in_session.h"

#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/conversation_screens.h"
#include "shell/route_screen_registry.h"
#include "shell/route_table.h"

#include <QSize>
#include <QTest>
#include <QVariantMap>

#include <memory>

namespace convtest {

// Opens "/chat/U<bob>" at the given size and waits for its newest page; null
// when the screen did not open or never loaded.
inline std::unique_ptr<ChatDetailScreen> openBobScreen(Fixture& f, QSize size = QSize(800, 600))
{
    registerConversationScreens(testSessions());
    const auto factory = RouteScreenRegistry::instance().screenFactory(QStringLiteral("/chat/:roomId"));
    if (!factory) return nullptr;
    const RouteState state = RouteState::parse(QStringLiteral("/chat/") + f.bobRoom());
    QVariantMap args;
    args.insert(QStringLiteral("roomId"), f.bobRoom());
    std::unique_ptr<ChatDetailScreen> screen(qobject_cast<ChatDetailScreen*>(factory(state, args)));
    if (!screen) return nullptr;
    screen->resize(size);
    screen->show();
    const bool ready = QTest::qWaitFor(
        [&] { return screen->controller()->room().has_value() && screen->controller()->newestPageLoaded(); }, 10000);
    return ready ? std::move(screen) : nullptr;
}

} // namespace convtest
