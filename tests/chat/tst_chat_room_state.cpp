// The per-room state holders over the real conversation model: message lists that change only when something would
// render differently, view state, unread counts, and the image gallery with its size limit.
#include "chat/chat_data_service.h"
#include "chat/chat_room_state.h"
#include "chat/chat_scroll_controller.h"
#include "chat/image_gallery.h"
#include "chat/room_image_messages.h"
#include "chat/room_messages.h"
#include "chat/room_state_providers.h"
#include "chat/room_unread_count.h"
#include "support/api_test_environment.h"
#include "support/local_store_fixture.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

const QString kRoom = QStringLiteral("G3");

// Times are one second apart per sequence number, so order by time and by sequence agree. The
// client id is "c-" plus the id, which the acknowledgement test relies on. Without a mid the
// message is one the server has not numbered yet.
ChatMessage own(const QString& id, qint64 seq, std::optional<qint64> mid = std::nullopt)
{
    ChatMessage m = storetest::message(id, 1735725600000 + seq * 1000, QStringLiteral("text %1").arg(seq),
                                       QStringLiteral("c-%1").arg(id), mid);
    m.isMe = true;
    m.roomSeq = seq;
    return m;
}

// An own message with media added. The MIME type and the inline bytes may be missing on purpose:
// the gallery has to decide from the message type when there is no MIME type.
ChatMessage picture(const QString& id, qint64 seq, MessageType type, std::optional<QString> mime,
                    std::optional<qint64> mid = std::nullopt, std::optional<QByteArray> bytes = std::nullopt)
{
    ChatMessage m = own(id, seq, mid);
    m.type = type;
    MessageMedia media;
    media.path = QStringLiteral("hash-") + id;
    media.mimeType = mime;
    media.bytes = bytes;
    m.media = media;
    return m;
}

// A fresh conversation model over a private message store; the requests it makes on its own (group information,
// profiles) go to the local test server.
class ModelFixture
{
public:
    // The model is one object for the whole process. It is reset after the server and the store
    // scope are set, so it starts empty and in the right scope.
    ModelFixture()
    {
        if (env.start({0, 0, false})) env.selectServer(env.httpEntry());
        LocalMessageStore::instance().configureScope(storetest::kServer, 7);
        ChatDataService::instance().resetForTests();
    }
    // The body of a destructor runs before the members go, so the model is reset while the private
    // home folder and the test server still exist.
    ~ModelFixture() { ChatDataService::instance().resetForTests(); }
    ChatDataService& data() { return ChatDataService::instance(); }
    // The model gathers its changes and sends them out from the event loop. Running the loop here
    // lets a test compare its spy right after add().
    void add(const ChatMessage& m, const QString& room = kRoom)
    {
        data().addSentMessage(room, m);
        QCoreApplication::processEvents(); // the turn's changes go out
    }

    storetest::HomeFolder home;
    ApiTestEnvironment env;
};

} // namespace

class TestChatRoomState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void holdersAreSharedPerRoomAndDisposed()
    {
        ModelFixture f;
        QCOMPARE(roomMessagesProvider().debugName(), QStringLiteral("roomMessagesProvider"));
        QCOMPARE(roomMessagesProvider().keyFor(kRoom), roomMessagesProvider().keyFor(kRoom));
        // The key contains the provider as well as the room, so two kinds of holder for one room
        // do not get mixed up.
        QVERIFY(roomMessagesProvider().keyFor(kRoom) != chatRoomStateProvider().keyFor(kRoom));
        QVERIFY(qHash(roomMessagesProvider().keyFor(kRoom)) !=
                qHash(roomMessagesProvider().keyFor(QStringLiteral("G4"))));

        auto a = roomMessagesProvider().watch(kRoom);
        auto b = roomMessagesProvider().watch(kRoom);
        // Both watchers get the same object. It lives as long as one of them keeps its pointer,
        // which the two resets below go through one by one.
        QCOMPARE(a.get(), b.get());
        QVERIFY(roomMessagesProvider().watch(QStringLiteral("G4")).get() != a.get());
        a.reset();
        QVERIFY(roomMessagesProvider().isAlive(kRoom));
        b.reset();
        QVERIFY(!roomMessagesProvider().isAlive(kRoom));

        // A disposed holder no longer listens: changes of the room reach nobody and nothing breaks.
        f.add(own(QStringLiteral("1"), 1));
        auto fresh = roomMessagesProvider().watch(kRoom);
        // A new holder starts with what the model has now, so a message that arrived while nobody
        // watched is there.
        QCOMPARE(fresh->messages().size(), 1);
    }

    void messageListChangesOnlyWhenRenderingDoes()
    {
        ModelFixture f;
        f.add(own(QStringLiteral("1"), 1, 101));
        auto holder = roomMessagesProvider().watch(kRoom);
        QCOMPARE(holder->messages().size(), 1);
        QSignalSpy spy(holder.get(), &RoomMessages::changed);

        // Other state of the model leaves the list alone.
        const ChatMessage* before = holder->messages().constData();
        f.data().clearUnread(kRoom);
        // Without this turn of the event loop a pending notification would not have gone out yet,
        // and the zero below would prove nothing.
        QCoreApplication::processEvents();
        QCOMPARE(spy.size(), 0);
        // QList shares its data between copies, so an unchanged address shows that the holder kept
        // its list and did not build an equal one.
        QCOMPARE(holder->messages().constData(), before);

        f.add(own(QStringLiteral("2"), 2, 102));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(storetest::ids(holder->messages()), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        // What changed: one message at the end.
        const RoomChange change = spy.at(0).at(0).value<RoomChange>();
        QCOMPARE(change.steps.size(), 1);
        QCOMPARE(change.steps.first().kind, RoomChange::Kind::inserted);
        // Rows count from 0, so the second message is inserted at row 1.
        QCOMPARE(change.steps.first().row, 1);

        // A message of another room changes nothing here.
        f.add(own(QStringLiteral("x"), 1), QStringLiteral("G9"));
        QCOMPARE(spy.size(), 1);
    }

    void sentStatusReplacesTheList()
    {
        ModelFixture f;
        ChatMessage pending = own(QStringLiteral("p"), 1);
        pending.status = MessageStatus::pending;
        // Before the acknowledgement a message has neither a sequence number nor a server id; the
        // client id is what ties the answer to it.
        pending.roomSeq.reset();
        f.data().addSentMessage(kRoom, pending);
        auto holder = roomMessagesProvider().watch(kRoom);
        QCOMPARE(holder->messages().first().status, MessageStatus::pending);
        QSignalSpy spy(holder.get(), &RoomMessages::changed);

        // The server's acknowledgement of the send.
        f.data().handleWsEvent(ChatWsEvent{
            QStringLiteral("message.ack"),
            OvJson{{"type", "message.ack"}, {"mid", 55}, {"client_mid", "c-p"}, {"room_seq", 4}, {"status", "sent"}}});
        // The acknowledgement names "c-p", the client id that own() made from "p". The list must
        // still hold one message afterwards: the pending one is updated, not joined by a second.
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(holder->messages().size(), 1);
        QCOMPARE(holder->messages().first().status, MessageStatus::sent);
    }

    void olderMessagesArriveAsRowsOnTop()
    {
        ModelFixture f;
        f.add(own(QStringLiteral("5"), 5, 105));
        auto holder = roomMessagesProvider().watch(kRoom);
        QSignalSpy spy(holder.get(), &RoomMessages::changed);
        // The new list overlaps the old one in message 5. That message keeps its identity, so the
        // change is described as two rows added above it and not as a replacement of the list.
        f.data().setMessages(kRoom, {own(QStringLiteral("3"), 3, 103), own(QStringLiteral("4"), 4, 104),
                                     own(QStringLiteral("5"), 5, 105)});
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(storetest::ids(holder->messages()),
                 (QStringList{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")}));
        const RoomChange change = spy.at(0).at(0).value<RoomChange>();
        // A single step with row 0 and count 2 covers both older messages; a view can add them on
        // top without touching the row it already shows.
        QCOMPARE(change.steps.size(), 1);
        QCOMPARE(change.steps.first().kind, RoomChange::Kind::inserted);
        QCOMPARE(change.steps.first().row, 0);
        QCOMPARE(change.steps.first().count, 2);
    }

    void viewState()
    {
        // No ModelFixture here: the view state holds what the screen is doing and takes nothing
        // from the messages of the room.
        auto holder = chatRoomStateProvider().watch(kRoom);
        const ChatRoomUiState initial = holder->state();
        QCOMPARE(initial.roomId, kRoom);
        QVERIFY(initial.scrollController);
        QVERIFY(!initial.replyingTo && !initial.forwardingTo && !initial.isSelectionMode);
        QSignalSpy spy(holder.get(), &ChatRoomState::changed);

        holder->enterSelectionMode(QStringLiteral("a"));
        QVERIFY(holder->state().isSelectionMode);
        QCOMPARE(holder->state().selectedMessageIds, QSet<QString>{QStringLiteral("a")});
        holder->toggleMessageSelection(QStringLiteral("b"));
        holder->toggleMessageSelection(QStringLiteral("a"));
        holder->toggleMessageSelection(QStringLiteral("b"));
        // Entering selected "a"; the toggles then add "b", remove "a" and remove "b", which leaves
        // the set empty.
        QVERIFY(holder->state().selectedMessageIds.isEmpty());
        QVERIFY(holder->state().isSelectionMode); // the view leaves selection mode itself
        holder->exitSelectionMode();
        QVERIFY(!holder->state().isSelectionMode);

        holder->setReplyingTo(own(QStringLiteral("r"), 1));
        holder->setForwardingTo(own(QStringLiteral("f"), 2));
        holder->setPinnedPage(2);
        holder->setJumpingToMessage(true);
        QCOMPARE(holder->state().replyingTo->id, QStringLiteral("r"));
        QCOMPARE(holder->state().forwardingTo->id, QStringLiteral("f"));
        QCOMPARE(holder->state().pinnedCurrentPage, 2);
        QVERIFY(holder->state().isJumpingToMessage);
        // An empty value clears the reply alone; the forward target set above must stay.
        holder->setReplyingTo(std::nullopt);
        QVERIFY(!holder->state().replyingTo);
        QVERIFY(holder->state().forwardingTo);
        // One for entering, three toggles, one for leaving, then reply, forward, page, jumping and
        // the cleared reply: ten changes, one notification each.
        QCOMPARE(spy.size(), 10);

        // Closed and opened again: everything starts over, with a new scroll controller.
        QPointer<ChatScrollController> controller(holder->state().scrollController);
        holder.reset();
        // The holder owns its scroll controller, so the controller goes with the last reference. A
        // view must not keep a plain pointer to it beyond that.
        QVERIFY(controller.isNull());
        auto reopened = chatRoomStateProvider().watch(kRoom);
        QVERIFY(!reopened->state().forwardingTo);
        QCOMPARE(reopened->state().pinnedCurrentPage, 0);
    }

    // "change" selects the case in the switch below; 0 has no case of its own and compares an
    // untouched copy.
    void uiStateEquality_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("equal");
        QTest::newRow("copy") << 0 << true;
        QTest::newRow("same selection, other order") << 1 << true;
        QTest::newRow("other selection of the same size") << 2 << false;
        QTest::newRow("other reply object with the same content") << 3 << false;
        QTest::newRow("other forward target") << 4 << false;
        QTest::newRow("other page") << 5 << false;
        QTest::newRow("jumping") << 6 << false;
    }
    void uiStateEquality()
    {
        QFETCH(int, change);
        QFETCH(bool, equal);
        ChatScrollController controller;
        ChatRoomUiState a;
        a.roomId = kRoom;
        a.scrollController = &controller;
        // The reply is held through a shared pointer and b = a copies the pointer, so the
        // untouched copy refers to the same message object.
        a.replyingTo = std::make_shared<const ChatMessage>(own(QStringLiteral("r"), 1));
        a.selectedMessageIds = {QStringLiteral("x"), QStringLiteral("y")};
        ChatRoomUiState b = a;
        switch (change) {
        case 1:
            b = b.copyWith({.selectedMessageIds = QSet<QString>{QStringLiteral("y"), QStringLiteral("x")}});
            break;
        case 2:
            // Both sets have two entries, so comparing sizes alone would not see the difference.
            b = b.copyWith({.selectedMessageIds = QSet<QString>{QStringLiteral("x"), QStringLiteral("z")}});
            break;
        case 3:
            // The content is equal but the object is a new one. The states count as different
            // because the pointers are compared, not the messages.
            b = b.copyWith({.replyingTo = std::make_shared<const ChatMessage>(*a.replyingTo)});
            break;
        case 4:
            b = b.copyWith({.forwardingTo = a.replyingTo});
            break;
        case 5:
            b = b.copyWith({.pinnedCurrentPage = 1});
            break;
        case 6:
            b = b.copyWith({.isJumpingToMessage = true});
            break;
        default:
            break;
        }
        QCOMPARE(a == b, equal);
        // Equal states must have equal hashes. For different states nothing is checked, since
        // their hashes may coincide by chance.
        if (equal) QCOMPARE(qHash(a), qHash(b));
    }

    void unreadCountFollowsTheList()
    {
        ModelFixture f;
        // Both holders are made before the room exists in the model; until it is listed the count
        // is simply 0.
        auto listed = unreadCountProvider().watch(kRoom);
        auto unlisted = unreadCountProvider().watch(QStringLiteral("U5"));
        QCOMPARE(listed->value(), 0);
        QSignalSpy spy(listed.get(), &RoomUnreadCount::changed);

        f.data().addNewRoom(kRoom, own(QStringLiteral("1"), 1), 4);
        QTRY_COMPARE(listed->value(), 4);
        QCOMPARE(unlisted->value(), 0);
        // The new room arrives with its message and its unread count together, and the holder
        // reports the step from 0 to 4 once.
        QCOMPARE(spy.size(), 1);

        f.data().clearUnread(kRoom);
        QTRY_COMPARE(listed->value(), 0);
    }

    void imageMessagesAndGallery()
    {
        ModelFixture f;
        f.add(own(QStringLiteral("t1"), 1, 101));
        f.add(picture(QStringLiteral("i1"), 2, MessageType::image, std::nullopt, 102, QByteArray("abc")));
        f.add(picture(QStringLiteral("f1"), 3, MessageType::file, QStringLiteral("image/png"), 103));
        f.add(picture(QStringLiteral("f2"), 4, MessageType::file, std::nullopt, 104));
        f.add(picture(QStringLiteral("v1"), 5, MessageType::video, QStringLiteral("video/mp4"), 105));
        f.add(picture(QStringLiteral("i2"), 6, MessageType::image, QStringLiteral("image/jpeg")));

        auto images = imageMessagesProvider().watch(kRoom);
        // The text message is left out. A file without a MIME type and a video are still in this
        // list; leaving them out is the gallery's own, stricter choice.
        QCOMPARE(storetest::ids(images->messages()), (QStringList{"i1", "f1", "f2", "v1", "i2"}));

        auto gallery = imageGalleryProvider().watch(kRoom);
        const ImageGalleryState& state = gallery->state();
        QVERIFY(!state.overLimit);
        // The gallery keeps i1, an image even without a MIME type, f1, a file whose type is
        // image/png, and i2. The video and the file of unknown type are dropped.
        QCOMPARE(state.items.size(), 3);
        // Keys are "m" plus the server id, or "id:" plus the message id while there is no server
        // id. The value is the position in items.
        QCOMPARE(state.index.value(QStringLiteral("m102")), 0);
        QCOMPARE(state.index.value(QStringLiteral("m103")), 1);
        QCOMPARE(state.index.value(QStringLiteral("id:i2")), 2);
        QVERIFY(!state.index.contains(QStringLiteral("m104")));
        QCOMPARE(state.items[0].bytes, QByteArray("abc"));
        QCOMPARE(gallery->buildCount(), 1);

        // A text message elsewhere in the room leaves the gallery as it was.
        f.add(own(QStringLiteral("t2"), 7, 107));
        // The build count tells a skipped build from one that gave the same result, which the
        // state alone could not show.
        QCOMPARE(gallery->buildCount(), 1);

        // The picture gets its server id: new key, new build.
        f.data().processSyncedMessages(
            kRoom, {picture(QStringLiteral("i2"), 6, MessageType::image, QStringLiteral("image/jpeg"), 106)});
        QTRY_COMPARE(gallery->buildCount(), 2);
        // The same message keeps its place at 2 and just its key changes from "id:i2" to "m106".
        // The old key must be gone, so anyone holding it has to look the picture up again.
        QCOMPARE(gallery->state().index.value(QStringLiteral("m106")), 2);
        QVERIFY(!gallery->state().index.contains(QStringLiteral("id:i2")));
    }

    void galleryIsOffAboveTheLimit()
    {
        ModelFixture f;
        f.add(picture(QStringLiteral("i1"), 1, MessageType::image, std::nullopt, 101));
        auto gallery = imageGalleryProvider().watch(kRoom);
        const QList<ChatMessage> images{picture(QStringLiteral("i1"), 1, MessageType::image, std::nullopt, 101)};
        QSignalSpy spy(gallery.get(), &ImageGallery::changed);

        // The count is passed separately from the pictures, so the limit can be tested with one
        // picture and without filling a room.
        gallery->_apply(ImageGallery::kMaxMessages + 1, images);
        QVERIFY(gallery->state().overLimit);
        QVERIFY(gallery->state().items.isEmpty() && gallery->state().index.isEmpty());
        gallery->_apply(ImageGallery::kMaxMessages + 2, images);
        // Going from one over-limit count to another changes nothing that can be seen, so it is
        // not announced again.
        QCOMPARE(spy.size(), 1);

        // The limit itself is still allowed; the gallery goes off from one more than that. Coming
        // back under it rebuilds the items from the list passed in.
        gallery->_apply(ImageGallery::kMaxMessages, images);
        QVERIFY(!gallery->state().overLimit);
        QCOMPARE(gallery->state().items.size(), 1);
        QCOMPARE(spy.size(), 2);
    }

    void signature_data()
    {
        QTest::addColumn<QList<ChatMessage>>("a");
        QTest::addColumn<QList<ChatMessage>>("b");
        QTest::addColumn<bool>("same");
        const ChatMessage p1 = picture(QStringLiteral("p1"), 1, MessageType::image, std::nullopt, 1, QByteArray("12"));
        const ChatMessage p2 = picture(QStringLiteral("p2"), 2, MessageType::image, std::nullopt, 2);
        const ChatMessage text = own(QStringLiteral("t"), 3);
        // Text messages do not enter the signature, so a chat that goes on around the pictures
        // does not cause a new gallery.
        QTest::newRow("text does not count") << QList<ChatMessage>{p1, p2} << QList<ChatMessage>{p1, text, p2} << true;
        QTest::newRow("order") << QList<ChatMessage>{p1, p2} << QList<ChatMessage>{p2, p1} << false;
        QTest::newRow("one more") << QList<ChatMessage>{p1} << QList<ChatMessage>{p1, p2} << false;
        ChatMessage bigger = p1;
        // The media is a value inside the message, so the copy can be changed without touching p1.
        // The inline data grows from 2 bytes to 3.
        bigger.media->bytes = QByteArray("123");
        QTest::newRow("inline size") << QList<ChatMessage>{p1} << QList<ChatMessage>{bigger} << false;
        ChatMessage noMid = p2;
        noMid.mid.reset();
        // The server id is part of the signature because the gallery's keys are made from it: once
        // it arrives, the index has to be built again.
        QTest::newRow("server id") << QList<ChatMessage>{noMid} << QList<ChatMessage>{p2} << false;
    }
    void signature()
    {
        QFETCH(QList<ChatMessage>, a);
        QFETCH(QList<ChatMessage>, b);
        QFETCH(bool, same);
        // The signatures are compared with each other and not with a fixed value, so their form
        // can change as long as equal and unequal lists stay apart.
        QCOMPARE(ImageGallery::_signatureOf(a) == ImageGallery::_signatureOf(b), same);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestChatRoomState)
#include "tst_chat_room_state.moc"
