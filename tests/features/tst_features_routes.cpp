// Ways out, over the composed program: every route of the table, pushed from
// the conversation list, can be left with Esc and with its back control and
// lands where it started; the conversation's controls open pages that can be
// left, or are hidden while their screens are missing; Ctrl+Q (and a close
// without a tray) end the real program with status 0.
#include "support/conversation_test_fixture.h"

#include "base/app_localizations.h"
#include "features/app_composition.h"
#include "features/calls/call_screen.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_header.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/chat_list_screen.h"
#include "features/conversation/forward_screen.h"
#include "features/conversation/mention_text_field.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/universal_search_screen.h"
#include "features/forums/forum_detail_screen.h"
#include "features/forums/forum_section_shell.h"
#include "features/notifications/app_notification_service.h"
#include "features/notifications/notifications_screen.h"
#include "features/people/group_profile_screen.h"
#include "features/people/user_profile_screen.h"
#include "models/settings_service.h"
#include "shell/app_main.h"
#include "shell/app_router.h"
#include "shell/desktop_app_lifecycle_service.h"
#include "shell/feature_flags.h"
#include "shell/orvane_app.h"
#include "shell/route_navigator.h"
#include "shell/route_placeholder_page.h"
#include "shell/route_table.h"
#include "shell/start_up.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_main_or_child.h"
#include "ui/kit_style.h"

#include <QApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

// Set in the environment of a copy of this program that runs the real start-up
// and then ends itself the way the value names ("ctrl-q" or "close").
constexpr char kQuitChildVariable[] = "ORVANE_TEST_QUIT_CHILD";
// Differs from 1, which reports a failed start, so the parent's failure shows which of the two
// happened.
constexpr int kChildGaveUp = 2;

// The real program as the runner starts it, ended by the key or a close once its window shows.
int runQuitChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane Client"));
    QApplication::setOrganizationName(QStringLiteral("orvane"));
    // Closing the last window must not end the loop by itself, or the "close" case would pass
    // without the program's own way of quitting.
    QApplication::setQuitOnLastWindowClosed(false);
    const QByteArray how = qgetenv(kQuitChildVariable);
    // The pointer turns null if the program deletes the window, and the destroyed signal connected
    // below then ends the event loop.
    QPointer<QMainWindow> window = new QMainWindow();
    window->setWindowTitle(QStringLiteral("Orvane Client"));
    QObject::connect(window.data(), &QObject::destroyed, &app, &QCoreApplication::quit);
    composeApplication();
    // A failed start returns before the event loop, so neither the poll nor the time limit is ever
    // set up.
    if (AppMain::start(*window, {}) != 0) return 1;

    // Captured by reference in the poll; it lives on this stack frame, which lasts for the whole
    // of exec().
    bool asked = false;
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, &app, [poll, window, how, &asked] {
        // Asking earlier would test a half-started program: the window must exist and be shown,
        // and the root view must be in place.
        if (!window || !window->isVisible() || !StartUp::rootView()) return;
        // Stopped before the request, so a slow shutdown cannot be asked a second time 50 ms
        // later.
        poll->stop();
        asked = true;
        QApplication::setActiveWindow(window);
        // Any value other than "close" takes the Ctrl+Q path below.
        if (how == "close") {
            window->close();
            return;
        }
        // The shortcut goes where a user's key would go, to the focused widget, or to the window
        // while nothing has focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.data();
        QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
    });
    poll->start(50);
    // Ends a child that never becomes ready or ignores the request, with the status that stands
    // for giving up.
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(kChildGaveUp); });
    const int status = QApplication::exec();
    // The loop ended through the program's own quit, after the request, not otherwise.
    if (!asked || !DesktopAppLifecycleService::instance().isQuitting()) return kChildGaveUp;
    return status;
}

// A concrete location of a route pattern: path parameters filled in.
QString locationFor(const QString& pattern, const QString& roomId, qint64 peer)
{
    // Splitting "/user/:userId" gives "", "user" and ":userId". With peer 2 the join makes
    // "/user/2"; the empty first part restores the leading slash.
    QStringList parts = pattern.split(u'/');
    for (QString& part : parts) {
        // Only whole segments are replaced, and a parameter not named here stays in the path as it
        // is. Room and peer come from the caller, while the group, forum and post ids are fixed
        // numbers.
        if (part == u":roomId")
            part = roomId;
        else if (part == u":userId" || part == u":peerUid")
            part = QString::number(peer);
        else if (part == u":gid")
            part = QStringLiteral("7");
        else if (part == u":forumId")
            part = QStringLiteral("3");
        else if (part == u":postId")
            part = QStringLiteral("8");
    }
    return parts.join(u'/');
}

} // namespace

// The tests share one signed-in window and start by going to a known location, so what one leaves
// open does not decide the next. openConversation() and settle() bring the window to rest before
// anything is compared. The quit test is the exception: it starts a second process and leaves this
// window alone.
class TestRoutes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void everyRouteCanBeLeft_data();
    void everyRouteCanBeLeft();
    void conversationControlsOpenLeavablePages();
    void missingScreensHideTheirControls();
    void quoteTapBringsTheQuotedMessage();
    void narrowWindowLeavesToTheList();
    void liveThemeAndLanguageReachTheOpenConversation();
    void programEndsWithStatusZero_data();
    void programEndsWithStatusZero();

private:
    // Valid only between initTestCase and cleanupTestCase, while the window exists.
    AppRouter* router() const { return m_app->router(); }
    ChatDetailScreen* openConversation();
    // The control that leads back from the page on top; null when it has none.
    QAbstractButton* backControlOf(QWidget* page) const;
    void settle() const;

    // Owned in this order so that the window is destroyed before the fixture behind it.
    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    // Id of bob's question that the quote test looks for; it is older than the fillers added after
    // it.
    qint64 m_quotedMid = 0;
};

void TestRoutes::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // Fixed to English because the tests compare English texts, and backControlOf() finds one
    // button by its tooltip "Back".
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // The question is 300 seconds old and the fillers are 200 down to 186 seconds old, so 15 newer
    // rows push it out of view at the newest end.
    m_quotedMid = m_f->addFromBob(QStringLiteral("Which room is the review in?"), now - 300);
    for (int i = 0; i < 15; ++i)
        m_f->addFromBob(QStringLiteral("filler %1").arg(i), now - 200 + i);

    scenario::quietFirstRunPrompts();

    // The service is a process-wide instance; it is cleared before the program is composed and
    // again after the window is gone.
    AppNotificationService::instance().resetForTests();
    composeApplication();
    m_app = scenario::openSignedInApp();
    QVERIFY(m_app);
    // Without an active window there may be no focus widget, and the Esc rows send their key to
    // it.
    QApplication::setActiveWindow(m_app.get());
    QTRY_COMPARE(router()->currentLocation(), QStringLiteral("/chat"));
}

void TestRoutes::cleanupTestCase()
{
    m_app.reset();
    AppNotificationService::instance().resetForTests();
    m_f.reset();
}

// Brings the window to rest, so that the next lines see finished pages. A failed wait returns from
// this method only: the failure is recorded, but the caller goes on to its next line.
void TestRoutes::settle() const
{
    // Page transitions and deferred deletes.
    QTest::qWait(50);
    QTRY_VERIFY(!router()->rootNavigator()->isAnimating());
    for (int branch = 0; branch < AppRoutes::branchCount; ++branch) {
        // A branch may have no navigator; it then counts as being at rest.
        RouteNavigator* navigator = router()->branchNavigator(branch);
        QTRY_VERIFY(!navigator || !navigator->isAnimating());
    }
    // Pages that were left are removed by deferred deletion. Sending those events now keeps later
    // findChild calls from finding a page that is already on its way out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QAbstractButton* TestRoutes::backControlOf(QWidget* page) const
{
    // Screens with a control of their own are asked first; the general "routeBackButton" is the
    // last resort.
    if (auto* chat = qobject_cast<ChatDetailScreen*>(page)) return chat->header()->leadingButton();
    if (auto* search = qobject_cast<UniversalSearchScreen*>(page)) return search->backButton();
    if (auto* group = qobject_cast<GroupProfileScreen*>(page)) return group->closeButton();
    if (auto* call = qobject_cast<CallScreen*>(page)) return call->closeButton();
    if (qobject_cast<ForumDetailScreen*>(page)) {
        // Several buttons can carry this name, so the one shown within the page is taken.
        // isVisibleTo() ignores whether the page itself is on screen.
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>(QStringLiteral("forumDetailBack")))
            if (button->isVisibleTo(page)) return button;
        return nullptr;
    }
    // If no button has this tooltip, the search goes on to the router's own control below.
    if (auto* notifications = qobject_cast<NotificationsScreen*>(page)) {
        for (QToolButton* button : notifications->findChildren<QToolButton*>()) {
            if (button->toolTip() == u"Back") return button;
        }
    }
    // The stand-in pages' own control, or the one the router lays over a screen without one.
    auto* control = page->findChild<QAbstractButton*>(QStringLiteral("routeBackButton"), Qt::FindDirectChildrenOnly);
    // The lookup above takes direct children only, so a button belonging to a page nested deeper
    // is not mistaken for this page's control.
    return control && control->isVisibleTo(page) ? control : nullptr;
}

// Returns null if no conversation page appears within 10 seconds. Otherwise it waits for the room
// and the newest messages, because the page exists before its content does.
ChatDetailScreen* TestRoutes::openConversation()
{
    router()->go(QStringLiteral("/chat/") + m_f->bobRoom());
    ChatDetailScreen* chat = nullptr;
    (void)QTest::qWaitFor([&] { return (chat = qobject_cast<ChatDetailScreen*>(router()->currentPage())) != nullptr; },
                          10000);
    if (!chat) return nullptr;
    (void)QTest::qWaitFor(
        [&] {
            return chat->controller()->newestPageLoaded() && chat->controller()->room().has_value() &&
                   chat->isVisible();
        },
        10000);
    settle();
    return chat;
}

void TestRoutes::everyRouteCanBeLeft_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("way");
    // Rows come from the program's own table, two for each route, so a route added there is tested
    // without a change here.
    for (const RouteDef& route : AppRoutes::routes()) {
        const QByteArray name = route.pattern.toUtf8();
        // addRow() takes a printf format, so the pattern is passed as an argument and a percent
        // sign in it would do no harm.
        QTest::addRow("%s, Esc", name.constData()) << route.pattern << QStringLiteral("Esc");
        QTest::addRow("%s, back control", name.constData()) << route.pattern << QStringLiteral("control");
    }
}

void TestRoutes::everyRouteCanBeLeft()
{
    QFETCH(QString, pattern);
    QFETCH(QString, way);
    // Sections are chosen on the rail, not pushed: their first pages have nothing beneath to go back to.
    const bool sectionStart = pattern == u"/" || pattern == u"/chat" || pattern == u"/announcement" ||
                              pattern == u"/forum" || pattern == u"/account" || pattern == u"/admin";
    router()->go(QStringLiteral("/chat"));
    settle();
    // Location and both stacks are recorded before the push; leaving the page must restore all
    // three.
    const QString start = router()->currentLocation();
    const QStringList rootBefore = router()->rootStack();
    const QStringList branchBefore = router()->branchStack(AppRoutes::chatBranch);

    const QString location = locationFor(pattern, m_f->bobRoom(), m_f->bob);
    router()->push(location);
    settle();
    // Without this check, a push that did nothing would pass, since the location would trivially
    // equal the start.
    QVERIFY2(router()->canPop(), qPrintable(router()->currentLocation()));
    QWidget* page = router()->currentPage();
    QVERIFY(page);
    // On a wide window the forum section shows its own list or forum page in
    // place of the routed one: that is the page the user leaves.
    if (auto* forumShell = m_app->findChild<ForumSectionShell*>(); forumShell && forumShell->isAncestorOf(page) &&
                                                                   !page->isVisible() && forumShell->leftWidget() &&
                                                                   forumShell->leftWidget()->isVisible())
        page = forumShell->leftWidget();
    QTRY_VERIFY(page->isVisible());
    // A page not built yet says so; it never names a class.
    if (auto* placeholder = qobject_cast<RoutePlaceholderPage*>(page)) {
        QVERIFY(!placeholder->text().endsWith(u"Screen"));
        // A placeholder without a screen name is held only to the check above, not to this exact
        // text.
        if (!placeholder->screenName().isEmpty())
            QCOMPARE(placeholder->text(), QStringLiteral("This page is not available yet"));
    }
    // Slashes would act as folders in a file name: "/user/2" becomes "route_user_2". replace()
    // edits in place, so it works on a copy of the const location.
    ovtest::saveShot(*m_app, QStringLiteral("route") + QString(location).replace(u'/', u'_'));

    if (way == u"Esc") {
        QWidget* target = QApplication::focusWidget();
        // Focus can be absent or lie in another top-level window; the key then goes to the page
        // itself.
        if (!target || target->window() != m_app.get()) target = page;
        QTest::keyClick(target, Qt::Key_Escape);
    } else {
        QAbstractButton* control = backControlOf(page);
        // Only the back-control row may be skipped this way. A section's first page still has to
        // close with Esc, and any other page without a control fails.
        if (!control && sectionStart) QSKIP("a section's first page, reached on the rail");
        QVERIFY2(control, page->metaObject()->className());
        QVERIFY(control->isVisible());
        control->click();
    }
    settle();
    QCOMPARE(router()->currentLocation(), start);
    // The location alone could match while an extra page remained underneath, so the stacks are
    // compared too.
    QCOMPARE(router()->rootStack(), rootBefore);
    QCOMPARE(router()->branchStack(AppRoutes::chatBranch), branchBefore);
}

void TestRoutes::conversationControlsOpenLeavablePages()
{
    ChatDetailScreen* chat = openConversation();
    QVERIFY(chat);
    const QString room = router()->currentLocation();
    // The press is kept as a function and runs inside the loop, when the conversation is on top
    // again. The name serves the failure messages and the saved frames.
    struct Control {
        const char* name;
        std::function<void()> press;
        QString expected;
    };
    const QString peer = QString::number(m_f->bob);
    const QList<Control> controls{
        {"video call", [chat] { chat->header()->videoCallButton()->click(); }, QStringLiteral("/call/") + peer},
        {"avatar", [chat] { QTest::mouseClick(chat->header()->avatarLabel(), Qt::LeftButton); },
         QStringLiteral("/user/") + peer},
        {"name", [chat] { QTest::mouseClick(chat->header()->titleLabel(), Qt::LeftButton); },
         QStringLiteral("/user/") + peer},
        {"forward",
         [chat] {
             // The newest message is the last row, so 16 rows give index 15. The forward action is
             // called directly, without opening a menu.
             const MessageListModel* model = chat->messageList()->listModel();
             chat->messageList()->rowActions().forward(model->messageAt(model->rowCount() - 1));
         },
         QStringLiteral("/forward")},
    };
    for (const Control& control : controls) {
        // Each control starts from the same conversation; if the previous round did not return
        // there, the failure names the control that could not be tried.
        QVERIFY2(router()->currentLocation() == room, control.name);
        QVERIFY(chat->header()->videoCallButton()->isVisible());
        control.press();
        settle();
        QVERIFY2(router()->currentLocation() == control.expected, qPrintable(router()->currentLocation()));
        QAbstractButton* back = nullptr;
        // The way back depends on which page really opened, so the branch is chosen by its type
        // and not by the control's name.
        if (auto* forward = qobject_cast<ForwardScreen*>(router()->currentPage())) {
            // The forward screen got its message, not "Forward failed".
            QVERIFY(forward->message().mid.has_value());
            back = forward->backButton();
        } else if (auto* call = qobject_cast<CallScreen*>(router()->currentPage())) {
            // Without a camera or microphone here the call cannot start: the page says why.
            QTRY_COMPARE(call->view(), CallScreen::View::ended);
            QCOMPARE(call->endReasonText(), QStringLiteral("Camera or microphone unavailable"));
            back = call->closeButton();
        } else if (auto* profile = qobject_cast<UserProfileScreen*>(router()->currentPage())) {
            // The person's profile, left through the router's back control.
            back = backControlOf(profile);
            QVERIFY2(back, control.name);
        } else {
            auto* page = qobject_cast<RoutePlaceholderPage*>(router()->currentPage());
            // Anything that is not one of the three screens above has to be a placeholder; another
            // kind of page fails here under the control's name.
            QVERIFY2(page, control.name);
            QCOMPARE(page->text(), QStringLiteral("This page is not available yet"));
            back = page->backButton();
        }
        QVERIFY(back->isVisible());
        ovtest::saveShot(*m_app, QStringLiteral("control-") + QString::fromLatin1(control.name).replace(u' ', u'-'));
        back->click();
        settle();
        QCOMPARE(router()->currentLocation(), room);
        // It must be the very same object, not a fresh page for the same room: the functions in
        // the list keep using this pointer in the next round.
        QCOMPARE(router()->currentPage(), chat);
    }

    // The header's close (wide window) leaves the conversation.
    chat->header()->leadingButton()->click();
    settle();
    QCOMPARE(router()->currentLocation(), QStringLiteral("/chat"));
}

// Checks which controls are offered in the conversation and above the list. Apart from the add
// button, which follows the feature flags, all of them are expected to be visible.
void TestRoutes::missingScreensHideTheirControls()
{
    ChatDetailScreen* chat = openConversation();
    QVERIFY(chat);
    // The conversation settings, voice mode and the attachment panel are all reachable.
    QVERIFY(chat->header()->moreButton()->isVisible());
    QVERIFY(chat->inputBar()->voiceButton()->isVisible());
    QVERIFY(chat->inputBar()->leadingButton()->isVisible());
    QVERIFY(chat->inputBar()->attachmentButton()->isVisible());
    QVERIFY(chat->inputBar()->field()->isVisible());
    ovtest::saveShot(*m_app, QStringLiteral("conversation-header"));

    auto* list = m_app->findChild<ChatListScreen*>();
    QVERIFY(list);
    // The invitations button opens its sheet; the add button shows only where
    // its menu has a row.
    QVERIFY(list->invitesButton()->isVisible());
    const OvFeatureFlags& flags = FeatureFlags::instance().flags();
    // With either flag on the button shows; with both off it must be hidden. Asking relative to
    // the list keeps the answer independent of whether the list itself is on screen.
    QCOMPARE(list->addButton()->isVisibleTo(list), flags.friendRequest || flags.groupCreate);
}

void TestRoutes::quoteTapBringsTheQuotedMessage()
{
    ChatDetailScreen* chat = openConversation();
    QVERIFY(chat);
    MessageListView* list = chat->messageList();
    MessageListModel* model = list->listModel();
    // Stays -1 if the message is not among the loaded rows, which the check after the loop turns
    // into a failure.
    int quoted = -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->messageAt(row).mid == m_quotedMid) quoted = row;
    }
    QVERIFY(quoted >= 0);
    // At the newest end, the old message is out of view.
    list->scrollToNewest(false);
    // Lets the scroll and any pending layout take effect, because visualRect() is measured against
    // the current scroll position.
    QCoreApplication::processEvents();
    // Proves that the row starts outside the view; otherwise the same test after the tap would
    // show nothing.
    QVERIFY(!list->viewport()->rect().intersects(list->visualRect(model->index(quoted))));

    list->rowActions().quoteTap(m_quotedMid);
    // The list glides there (250 ms).
    QTRY_VERIFY(!list->isAligning());
    QVERIFY(list->viewport()->rect().intersects(list->visualRect(model->index(quoted))));
    // Seeing the row is not enough: the jump must also have switched off following the newest
    // message.
    QVERIFY(!list->followBottom());
    // The quoted message is reached by scrolling, without a change of route.
    QCOMPARE(router()->currentLocation(), QStringLiteral("/chat/") + m_f->bobRoom());
}

void TestRoutes::narrowWindowLeavesToTheList()
{
    const QSize size = m_app->size();
    // Runs on every way out, including the early return of a failed check, so later tests get the
    // old window size back.
    const auto restore = qScopeGuard([&] {
        m_app->resize(size);
        settle();
    });
    // Made in the wide layout: the list beside "select a chat".
    m_app->resize(1200, 760);
    router()->go(QStringLiteral("/chat"));
    settle();
    ChatDetailScreen* chat = openConversation();
    QVERIFY(chat);
    // The tooltip tells the two layouts apart: the wide one names the close action, the narrow one
    // has a back arrow without a tooltip.
    QCOMPARE(chat->header()->leadingButton()->toolTip(), AppLocalizations::forContext().convClose());

    // At 500 px the conversation has a back arrow, and Esc leads to the list of conversations.
    m_app->resize(500, 760);
    settle();
    QVERIFY(chat->header()->leadingButton()->toolTip().isEmpty());
    QApplication::setActiveWindow(m_app.get());
    QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
    // Sent to the native window and not to a chosen widget, so Qt finds the receiver through the
    // focus. That is why the window has to be active first.
    QTest::keyClick(m_app->windowHandle(), Qt::Key_Escape);
    QTRY_COMPARE(router()->currentLocation(), QStringLiteral("/chat"));
    settle();
    QWidget* shown = router()->currentPage();
    QVERIFY(shown && shown->isVisible());
    QVERIFY2(!qobject_cast<RoutePlaceholderPage*>(shown), shown->metaObject()->className());

    // Widened again, an open conversation has its close button back.
    chat = openConversation();
    QVERIFY(chat);
    QVERIFY(chat->header()->leadingButton()->toolTip().isEmpty());
    m_app->resize(1200, 760);
    settle();
    QCOMPARE(chat->header()->leadingButton()->toolTip(), AppLocalizations::forContext().convClose());
}

void TestRoutes::liveThemeAndLanguageReachTheOpenConversation()
{
    auto& settings = SettingsService::instance();
    // Puts fixed values back even after a failed check, since a dark or Chinese interface would
    // carry over into whatever runs next in this window.
    const auto restore = qScopeGuard([&] {
        settings.setValue(QStringLiteral("theme"), QStringLiteral("light"));
        settings.setValue(QStringLiteral("language"), QStringLiteral("en"));
        settle();
    });
    // Set explicitly, so the colour sampled below is the light one whatever was stored before.
    settings.setValue(QStringLiteral("theme"), QStringLiteral("light"));
    settings.setValue(QStringLiteral("language"), QStringLiteral("en"));
    ChatDetailScreen* chat = openConversation();
    QVERIFY(chat);
    auto* header = chat->findChild<QWidget*>(QStringLiteral("chatDetailHeader"));
    QVERIFY(header);
    const QColor lightHeader = header->palette().color(QPalette::Window);
    QCOMPARE(chat->inputBar()->field()->placeholderText(),
             AppLocalizations::forKind(AppLocalizations::Kind::En).convInputHint());

    // Switched while the conversation stays open: its header and composer follow.
    settings.setValue(QStringLiteral("theme"), QStringLiteral("dark"));
    settings.setValue(QStringLiteral("language"), QStringLiteral("zh"));
    QTRY_VERIFY(KitStyle::isDark(QApplication::palette()));
    // The header must match the new theme's colour and, in the next check, differ from the light
    // sample. Together they rule out a header that kept its old palette.
    QTRY_COMPARE(header->palette().color(QPalette::Window), KitStyle::color(chat, KitRole::surfaceContainerHighest));
    QVERIFY(header->palette().color(QPalette::Window) != lightHeader);
    // The expected text is taken from the Chinese set directly, not from the current language, so
    // a switch that never happened cannot pass.
    QTRY_COMPARE(chat->inputBar()->field()->placeholderText(),
                 AppLocalizations::forKind(AppLocalizations::Kind::Zh).convInputHint());
}

void TestRoutes::programEndsWithStatusZero_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Ctrl+Q") << QStringLiteral("ctrl-q");
    QTest::newRow("close without a tray") << QStringLiteral("close");
}

// Quitting would end the test process too, so the program runs in a second process started from
// this same executable, and its exit status is judged from outside.
void TestRoutes::programEndsWithStatusZero()
{
    QFETCH(QString, how);
    // Declared before the process object, so on return the child is gone before its folder is
    // removed.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    // A runtime directory has to be accessible to its owner alone, and Qt complains about wider
    // permissions.
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess child;
    // Starts from the parent's environment, so library and plugin paths still work, and then
    // overrides single entries.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This variable makes the copy run runQuitChild() instead of the tests, and its value picks
    // the way to quit.
    environment.insert(QString::fromLatin1(kQuitChildVariable), how);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Home, settings, data and cache all point into the temporary folder, so the child neither
    // reads nor changes those of the person running the test.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    // No secret service and no desktop session for the child: it keeps everything in memory.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + home.filePath("none"));
    child.setProcessEnvironment(environment);
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(test_registry::childArguments());
    child.start();
    QVERIFY(child.waitForStarted(10000));
    // Longer than the child's own limit of 60 seconds, so a stuck child ends by itself with status
    // 2 and the check below can report its output.
    QVERIFY(child.waitForFinished(90000));
    const QByteArray output = child.readAllStandardError();
    // Checked before the exit code, which has no meaning after a crash.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // On failure the message carries the last 4000 bytes of the child's error output, where the
    // latest lines are.
    QVERIFY2(child.exitCode() == 0, output.right(4000).constData());
}

// Gives the executable its two roles: the test class for a normal run, and runQuitChild() when the
// variable is set.
ORVANE_TEST_MAIN_OR_CHILD(QApplication, TestRoutes, kQuitChildVariable, runQuitChild)

#include "tst_features_routes.moc"
