// The seams a lower folder declares and the program fills, as the composed
// program has them: each is installed and reaches the program's own service,
// none runs on its do-nothing default.
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/test_images.h"
#include "support/test_registry.h"

#include "api/ov_account_endpoints.h"
#include "api/ov_device_fields_source.h"
#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "chat/chat_ws_service.h"
#include "chat/feed_conversation_list.h"
#include "chat/message_sync_service.h"
#include "chat/notification_presenter.h"
#include "chat/notification_service.h"
#include "chat/presence_service.h"
#include "chat/session.h"
#include "features/app_composition.h"
#include "features/conversation/message_row_painter.h"
#include "features/conversation/plain_bubble_painter.h"
#include "features/main/main_screen.h"
#include "features/messages/markdown/markdown_code_view.h"
#include "features/messages/markdown/markdown_renderer.h"
#include "features/messages/markdown/markdown_text_view.h"
#include "features/messages/media/image_lightbox.h"
#include "features/messages/media/untrusted_image_placeholder.h"
#include "features/messages/rich_text_host.h"
#include "features/notifications/notification_screens.h"
#include "shell/app_router.h"
#include "shell/desktop_app_lifecycle_service.h"
#include "shell/notification_routing.h"
#include "shell/orvane_app.h"
#include "shell/qt_file_dialogs.h"
#include "shell/root_view_services.h"
#include "shell/server_key_prompts.h"
#include "shell/start_up.h"
#include "shell/start_up_libraries.h"
#include "shell/start_up_services.h"
#include "storage/draft_service.h"
#include "storage/file_dialogs.h"
#include "storage/signed_in_uid_source.h"
#include "test_server.h"
#include "ui/color_scheme_source.h"
#include "ui/kit_navigation.h"
#include "ui/kit_navigation_host.h"
#include "ui/kit_style.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_snackbar_service.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QTest>

#include <typeinfo>

namespace {

template <typename T>
const std::type_info* typeOf(T* installed)
{
    return installed ? &typeid(*installed) : nullptr;
}

} // namespace

class TestProgramSeams : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void everySeamIsTheProgramsOwn();
    void notificationFeedChangesTheConversationList();
    void richTextReachesTheProgram();
    void signedInSessionHoldsItsServices();

private:
    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
};

void TestProgramSeams::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    scenario::quietFirstRunPrompts();
    composeApplication();
}

void TestProgramSeams::cleanupTestCase()
{
    m_app.reset();
    m_f.reset();
}

// Every seam, with the default the program must not run on: the base class
// where the default is the base's own do-nothing members (or nothing at all
// where the interface is abstract).
void TestProgramSeams::everySeamIsTheProgramsOwn()
{
    struct Seam {
        const char* name;
        const std::type_info* installed;
        const std::type_info& fallback;
    };
    const std::unique_ptr<MessageRowPainter> painter = MessageRowPainter::create();
    const std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
    const QList<Seam> seams = {
        {"RichTextHost", &typeid(RichTextHost::current()), typeid(RichTextHost)},
        {"FeedConversationList", typeOf(&appFeedConversationList()), typeid(FeedConversationList)},
        {"NotificationPresenter of the feed", typeOf(&appNotificationPresenter()), typeid(NotificationPresenter)},
        {"NotificationPresenter of the conversations",
         typeOf(ChatDataService::instance().alerts().notificationPresenter()), typeid(NotificationPresenter)},
        {"NotificationRouting", typeOf(OrvaneApp::installedNotificationRouting()), typeid(NotificationRouting)},
        {"RootViewServices", typeOf(OrvaneApp::installedServices()), typeid(RootViewServices)},
        {"ServerKeyPrompts", typeOf(OrvaneApp::installedServerKeyPrompts()), typeid(ServerKeyPrompts)},
        {"StartUpServices", typeOf(StartUp::services()), typeid(StartUpServices)},
        {"StartUpLibraries", typeOf(StartUp::libraries()), typeid(StartUpLibraries)},
        {"KitNavigationHost", typeOf(KitNavigation::host()), typeid(KitNavigationHost)},
        {"ColorSchemeSource", typeOf(KitStyle::colorSchemeSource()), typeid(ColorSchemeSource)},
        {"SignedInUidSource", typeOf(DraftService::installedUidSource()), typeid(SignedInUidSource)},
        {"OvDeviceFieldsSource", typeOf(OvAccountEndpoints::installedDeviceFieldsSource()),
         typeid(OvDeviceFieldsSource)},
        {"MessageRowPainter", typeOf(painter.get()), typeid(PlainBubblePainter)},
    };
    for (const Seam& seam : seams) {
        QVERIFY2(seam.installed, qPrintable(QString::fromLatin1(seam.name) + QStringLiteral(" is not installed")));
        QVERIFY2(*seam.installed != seam.fallback,
                 qPrintable(QString::fromLatin1(seam.name) + QStringLiteral(" runs on its default")));
    }
    // The file dialogs' stand-in is private to its folder: the installed ones are the program's.
    QVERIFY(typeid(*dialogs) == typeid(QtFileDialogs));
    // The hook the window's lifecycle calls.
    QVERIFY(DesktopAppLifecycleService::instance().onForegroundChanged);
}

// An accepted friend request that the feed brings in (fetched, or answered on
// the notifications page) puts the friend in the contacts at once; a group's
// notify level (whether its essence pushes show) is the room's own.
void TestProgramSeams::notificationFeedChangesTheConversationList()
{
    // A program of its own: its end ends the session before the next test's program begins one.
    const std::unique_ptr<OrvaneApp> app = scenario::openSignedInApp();
    QVERIFY(app);
    MainScreen* main = nullptr;
    QTRY_VERIFY((main = app->findChild<MainScreen*>()) != nullptr);
    QTRY_VERIFY(main->sessions().notifications());
    // The list the signed-in session's feed updates.
    FeedConversationList* list = main->sessions().notifications()->dispatch().conversationList();
    QVERIFY(list);
    QVERIFY(typeid(*list) != typeid(FeedConversationList));

    ChatDataService& model = ChatDataService::instance();
    const QString bobRoom = ChatRoomIds::roomIdFromUid(m_f->bob);
    const auto bobIsAContact = [&] {
        return std::any_of(model.list().contacts().cbegin(), model.list().contacts().cend(),
                           [&](const Contact& contact) { return contact.roomId == bobRoom; });
    };
    QVERIFY(!bobIsAContact());
    // The socket's sign-in reloads the list from the server, where bob is no
    // friend yet: that reload comes first.
    QTRY_VERIFY_WITH_TIMEOUT(!model.list().isLoading(), 10000);
    list->addFriendToContacts(m_f->bob);
    QTRY_VERIFY_WITH_TIMEOUT(bobIsAContact(), 10000);

    OvChatPreferenceUpdate muted;
    muted.notifyLevel = 2;
    QVERIFY(QCoro::waitFor(model.preferences().updateRoomPreference(bobRoom, muted)));
    QCOMPARE(list->roomNotifyLevel(bobRoom), 2);
}

// Rich text in the window: a mention chip shows the cached avatar and its tap
// opens the profile through the router; a picture opens in the image viewer;
// the domain protection notice is the kit's dialog and a copied code block
// says so in the kit's snackbar.
void TestProgramSeams::richTextReachesTheProgram()
{
    m_app = scenario::openSignedInApp();
    QVERIFY(m_app);
    const QString avatarPath = QStringLiteral("/test/bob-avatar.png");
    const QByteArray avatar = ovtest::pngBytes(40, 40, Qt::red);
    m_f->server().onPlain("GET", avatarPath, [avatar](const ovtest::HttpRequest&) {
        return ovtest::HttpResponse::text(200, avatar, "image/png");
    });
    UserProfile bob;
    bob.uid = QString::number(m_f->bob);
    bob.username = QStringLiteral("bob");
    bob.avatarUrl = m_f->server().httpBaseUrl() + avatarPath;
    ChatDataService::instance().profiles().cacheUserProfile(bob);
    QVERIFY(RichTextHost::current().cachedProfileByUsername(QStringLiteral("bob")));

    auto* renderer = new MarkdownRenderer(QStringLiteral("hi @bob"), false, true, {}, m_app.get());
    renderer->setGeometry(20, 20, 300, 60);
    renderer->show();
    renderer->raise();
    auto* text = renderer->findChild<MarkdownTextView*>();
    QVERIFY(text);
    const QString avatarUrl = *bob.avatar();
    QTRY_VERIFY_WITH_TIMEOUT(!text->objects()->avatar(avatarUrl).isNull(), 10000);

    Q_EMIT text->mentionClicked(QStringLiteral("bob"));
    QTRY_COMPARE_WITH_TIMEOUT(m_app->router()->currentLocation(), QStringLiteral("/user/") + bob.uid, 10000);

    RichTextHost::current().openImagePreview(renderer, bob.avatarUrl.value(), QStringLiteral("markdown-image-1"));
    ImageLightbox* viewer = nullptr;
    QTRY_VERIFY((viewer = scenario::shownIn<ImageLightbox>(*m_app)) != nullptr);
    QCOMPARE(viewer->pageCount(), 1);
    QTest::keyClick(viewer, Qt::Key_Escape);
    QTRY_VERIFY(!scenario::shownIn<ImageLightbox>(*m_app));

    const AppLocalizations& l10n = AppLocalizations::forContext(renderer);
    showDomainTrustInfo(renderer);
    OrvaneAlertDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = scenario::shownIn<OrvaneAlertDialog>(*m_app)) != nullptr);
    QVERIFY(dialog->findChild<QLabel*>() != nullptr);
    bool titled = false;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        titled = titled || label->text() == l10n.markdownDomainProtectionTitle();
    QVERIFY(titled);

    auto* code = new MarkdownRenderer(QStringLiteral("```\nx = 1\n```"), false, false, {}, m_app.get());
    OrvaneSnackbarService::instance().resetForTests();
    QVERIFY(code->findChild<MarkdownCodeView*>()->copyCode());
    QCOMPARE(OrvaneSnackbarService::instance().message(), std::optional<QString>(l10n.markdownCodeCopied()));
    QCOMPARE(OrvaneSnackbarService::instance().timer().interval(), 800);
    delete code;
    delete renderer;
}

// The session the program's screens read is made on the signed-in edge with
// its connection (connected), who is online and the notification feed (live from the start, showing
// through the program's presenter and updating its conversation list), and
// sign-out leaves none of it.
void TestProgramSeams::signedInSessionHoldsItsServices()
{
    if (!m_app) m_app = scenario::openSignedInApp();
    QVERIFY(m_app);
    MainScreen* main = nullptr;
    QTRY_VERIFY((main = m_app->findChild<MainScreen*>()) != nullptr);
    SessionHolder& sessions = main->sessions();
    QVERIFY(sessions.current());
    QVERIFY(sessions.ws());
    QTRY_VERIFY_WITH_TIMEOUT(sessions.ws()->isAuthenticated(), 10000);
    const QPointer<ChatWsService> ws(sessions.ws());
    QVERIFY(sessions.presence());
    QVERIFY(sessions.presence()->enabled());
    NotificationService* feed = sessions.notifications();
    QVERIFY(feed);
    QVERIFY(feed->live().hasWsSubscription());
    QCOMPARE(feed->dispatch().presenter(), &appNotificationPresenter());
    QCOMPARE(feed->dispatch().presenter(), ChatDataService::instance().alerts().notificationPresenter());
    QCOMPARE(feed->dispatch().conversationList(), &appFeedConversationList());
    QVERIFY(sessions.messageSync());
    // The conversation model hands live messages to the session's sync.
    const qint64 knownSeq = sessions.messageSync()->lastSeqOf(m_f->bobRoom()).value_or(0);
    m_f->pushFromBob(QStringLiteral("counted by the session"));
    QTRY_VERIFY(sessions.messageSync()->lastSeqOf(m_f->bobRoom()).value_or(0) > knownSeq);

    QCoro::waitFor(AuthState::instance().logout());
    QTRY_COMPARE(sessions.current(), nullptr);
    QCOMPARE(sessions.ws(), nullptr);
    QVERIFY(!ws);
    QCOMPARE(sessions.presence(), nullptr);
    QCOMPARE(sessions.notifications(), nullptr);
    QCOMPARE(sessions.messageSync(), nullptr);
}

ORVANE_TEST_MAIN(TestProgramSeams)
#include "tst_features_program_seams.moc"
