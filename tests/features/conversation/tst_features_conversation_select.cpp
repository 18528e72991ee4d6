// Selecting messages in a conversation: the action bar (titles, enabled and
// compact buttons), the selection row and its clicks, the header and input
// area it swaps, copying as text, the merged forward's checks and request
// (against the test server), and the forward screen of one message: its
// targets and filter, the sent request, the local copy and a refusal.
#include "support/chat_screen_window.h"
#include "support/link_dialogs.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "features/conversation/bubble_row_painter.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_header.h"
#include "features/conversation/chat_detail_selection_view.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/chat_selection_controller.h"
#include "features/conversation/forward_screen.h"
#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_interaction.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/conversation/room_selection_mode.h"
#include "features/conversation/selection_row_decor.h"
#include "support/ui_probes.h"
#include "ui/elided_label.h"
#include "ui/empty_state.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/ov_search_field.h"
#include "ui/sheet_scaffold.h"
#include "ui/text_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

using LocaleKind = AppLocalizations::Kind;

const AppLocalizations& lang(LocaleKind kind)
{
    return AppLocalizations::forKind(kind);
}

// Builds a text message on a fixed base time, so seconds = 3 gives 1700000003 and the order of
// messages depends on the argument alone, not on the clock. With a mid the message counts as known
// to the server; without one it stands for an unsent message.
ChatMessage textMessage(const QString& id, const QString& text, qint64 seconds, std::optional<qint64> mid = {})
{
    ChatMessage m;
    m.id = id;
    m.mid = mid;
    // An unsent message has no server id, so its own id doubles as the client id.
    if (!mid) m.clientMid = id;
    m.senderUid = 2;
    m.text = text;
    m.timestamp = QDateTime::fromSecsSinceEpoch(1700000000 + seconds, Qt::UTC);
    return m;
}

// The seconds argument is used twice, as time offset and as server id: ofType(image, "i", 3) gives
// mid 3, base time plus 3 and the hash "hash-i". A message from here therefore counts as sent.
// Leaving fileName out gives media without a name, which the copy lines treat as a case of its
// own.
ChatMessage ofType(MessageType type, const QString& id, qint64 seconds, std::optional<QString> fileName = {})
{
    ChatMessage m = textMessage(id, QString(), seconds, seconds);
    m.type = type;
    MessageMedia media;
    media.path = QStringLiteral("hash-") + id;
    media.fileHash = media.path;
    media.fileName = fileName;
    m.media = media;
    return m;
}

// The text is a bare "{}" and the name sits in the preview, so a copy line that shows a name, or
// the fallback for a missing one, must have come from the preview and not from the text.
ChatMessage merged(const QString& id, std::optional<QString> sourceName)
{
    ChatMessage m = textMessage(id, QStringLiteral("{}"), 9, 9);
    m.type = MessageType::mergedForward;
    MergedForwardPreview preview;
    preview.sourceRoomName = sourceName;
    m.mergedForward = preview;
    return m;
}

// Runs a task of the view to its end in the background; the flag tells when.
template <typename T>
struct Running {
    // Empty until the task ends, so has_value() is the finished flag and **result the value: the
    // first star goes through the shared pointer, the second through the optional. The pointer is
    // shared because the coroutine may still write to it after the test function that started it
    // has returned.
    std::shared_ptr<std::optional<T>> result = std::make_shared<std::optional<T>>();
};

// Lets a test carry on while the task waits, for example to answer the dialog that the task itself
// has opened; QCoro::waitFor would block the test function at that point.
Running<bool> start(QCoro::Task<bool> task)
{
    Running<bool> running;
    // Task and pointer are passed as parameters, not captured. Parameters live in the coroutine's
    // frame, while captures would belong to the temporary lambda, which is gone at the end of this
    // statement, before the coroutine resumes.
    [](QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        const bool value = co_await std::move(task);
        *out = value;
    }(std::move(task), running.result);
    return running;
}

// The alert on screen once it shows, with the wanted title.
OrvaneAlertDialog* waitForAlert(const QString& title)
{
    // Polls for up to five seconds. The result of the wait is dropped on purpose, as the title is
    // compared once more below: a timeout, or a different alert on screen, gives null.
    OrvaneAlertDialog* shown = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // Looked up again in each round, so an earlier alert that is still closing does not
            // get in the way of the one that follows it.
            shown = linktest::shownAlert();
            return shown && shown->titleLabel() && shown->titleLabel()->text() == title;
        },
        5000);
    return shown && shown->titleLabel()->text() == title ? shown : nullptr;
}

// Takes a null dialog and answers false, so a test can pass on the result of waitForAlert
// unchecked and still fail in its QVERIFY instead of crashing.
bool press(OrvaneAlertDialog* dialog, const QString& label)
{
    QAbstractButton* button = dialog ? linktest::buttonOf(dialog, label) : nullptr;
    if (!button) return false;
    button->click();
    return true;
}

using uiprobe::shownSheet;

using uiprobe::snackbar;

} // namespace

// Tests that need the server call openOnline() first, then put their messages in place, then open
// a screen. The bar, copy line and filter tables run without a server. Qt calls init() and
// cleanup() around each data row, so no row sees the fixture, screen or language of the row
// before.
class TestFeaturesConversationSelect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void selectionBar_data();
    void selectionBar();
    void copyLines_data();
    void copyLines();
    void selectionModeSwapsTheChrome();
    void copySelectionToClipboard();
    void mergeForwardRefusals_data();
    void mergeForwardRefusals();
    void mergeForwardSendsWhatHasAServerId();
    void mergeForwardCancelledOrRefused();
    void forwardFilter_data();
    void forwardFilter();
    void forwardScreenTargets();
    void forwardImageOnce();
    void forwardRefusedKeepsTheScreen();

private:
    bool openOnline();
    // Makes alice and the other user friends over the friend endpoints.
    bool befriend(qint64 other, const QString& otherPassword);
    int rowOfText(const QString& text) const;
    QPoint rowCentre(int row) const;
    void clickRow(int row);

    // Declared before the screen, so that member destruction too, which runs in reverse order,
    // takes the screen down before the fixture it relies on. cleanup() keeps the same order.
    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<ChatDetailScreen> m_screen;
};

// Turns off debug output for all logging categories, which keeps the test log readable; warnings
// still show.
void TestFeaturesConversationSelect::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
}

// The current language is global state, and the expected texts of the screen tests are English.
void TestFeaturesConversationSelect::init()
{
    AppLocalizations::setCurrent(&lang(LocaleKind::En));
}

void TestFeaturesConversationSelect::cleanup()
{
    // The screen goes first: it still uses the session and data that the fixture holds up.
    m_screen.reset();
    m_f.reset();
    // The bar test switches to Chinese for some rows, and a failing check returns early, so the
    // language is put back here and not at the end of that test.
    AppLocalizations::setCurrent(&lang(LocaleKind::En));
}

// Must be called before anything that touches m_f. The result has to be checked by the caller,
// since the fixture object exists even when the start failed.
bool TestFeaturesConversationSelect::openOnline()
{
    m_f = std::make_unique<convtest::Fixture>();
    return m_f->startOnline();
}

// Friendship takes two requests: alice asks the other user, then the other user asks alice, which
// serves as the acceptance. Both go through the one shared API client, so it has to change
// identity in between.
bool TestFeaturesConversationSelect::befriend(qint64 other, const QString& otherPassword)
{
    OvApiClient& api = OvApiClient::instance();
    // Alice's token is saved before the switch, as it is needed to sign her back in below.
    const std::optional<QString> own = api.transport().token();
    const std::optional<QString> alicePassword = AuthState::instance().password();
    // Leaves before any request is sent, and before the identity is changed.
    if (!alicePassword) return false;
    const OvAddFriendResult asked =
        QCoro::waitFor(api.users().addFriend(m_f->uid(), *alicePassword, other, QStringLiteral("hi")));
    // From here on requests are made as the other user, with a token issued directly by the test
    // server.
    api.transport().setAuthContext(false, m_f->server().issueToken(other));
    const OvAddFriendResult answered =
        QCoro::waitFor(api.users().addFriend(other, otherPassword, m_f->uid(), QStringLiteral("hi")));
    // Restored before the results are looked at, so even a failed request does not leave the
    // client acting as the other user for the rest of the test.
    api.transport().setAuthContext(false, own);
    return asked.ok && answered.ok;
}

// Compares the stored text exactly, spaces included, and gives the first match or -1. Tests poll
// it with ">= 0" to wait until a message has reached the list; rows can shift as messages arrive,
// so it is asked again rather than remembered for long.
int TestFeaturesConversationSelect::rowOfText(const QString& text) const
{
    const MessageListModel* model = m_screen->messageList()->listModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->messageAt(row).text == text) return row;
    }
    return -1;
}

QPoint TestFeaturesConversationSelect::rowCentre(int row) const
{
    MessageListView* list = m_screen->messageList();
    // Scrolling comes first because visualRect is relative to the viewport: for a row out of view
    // the centre would lie outside it and the click would miss.
    list->scrollTo(list->listModel()->index(row));
    return list->visualRect(list->listModel()->index(row)).center();
}

void TestFeaturesConversationSelect::clickRow(int row)
{
    // The click goes to the viewport, as that is the widget in which an item view receives its
    // mouse events and to which the coordinates of rowCentre() refer.
    QTest::mouseClick(m_screen->messageList()->viewport(), Qt::LeftButton, {}, rowCentre(row));
}

// --- the bar ------------------------------------------------------------------------

void TestFeaturesConversationSelect::selectionBar_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("mode");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("available"); // the row's width beside the side spaces
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("compact");

    // With the mode off the test checks that the bar is hidden and returns, so the title and
    // compact values of this row are not compared.
    QTest::newRow("off, whatever the count") << int(LocaleKind::En) << false << 3 << 600 << "3 selected" << false;
    QTest::newRow("nothing selected") << int(LocaleKind::En) << true << 0 << 600 << "Select messages" << false;
    QTest::newRow("one") << int(LocaleKind::En) << true << 1 << 600 << "1 selected" << false;
    QTest::newRow("two") << int(LocaleKind::En) << true << 2 << 600 << "2 selected" << false;
    QTest::newRow("simplified Chinese, one")
        << int(LocaleKind::Zh) << true << 1 << 600 << QString::fromUtf8("1 条已选") << false;
    QTest::newRow("simplified Chinese, none")
        << int(LocaleKind::Zh) << true << 0 << 600 << QString::fromUtf8("选择消息") << false;
    // This row and the next pin the limit from both sides: 399 px is compact, 400 px is not.
    QTest::newRow("399 px: icons only") << int(LocaleKind::En) << true << 2 << 399 << "2 selected" << true;
    QTest::newRow("400 px: icons and labels") << int(LocaleKind::En) << true << 2 << 400 << "2 selected" << false;
}

void TestFeaturesConversationSelect::selectionBar()
{
    QFETCH(int, kind);
    QFETCH(bool, mode);
    QFETCH(int, count);
    QFETCH(int, available);
    QFETCH(QString, title);
    QFETCH(bool, compact);
    AppLocalizations::setCurrent(&lang(LocaleKind(kind)));

    QWidget host;
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    // The stretch sits above the bar and takes whatever height the bar leaves, which makes it the
    // measure for the hidden case below.
    column->addStretch();
    auto* bar = new RoomSelectionMode(&host);
    column->addWidget(bar);
    int copies = 0, merges = 0, forwards = 0;
    bar->setOnCopy([&] { ++copies; });
    bar->setOnMergeForward([&] { ++merges; });
    bar->setOnForwardHere([&] { ++forwards; });
    // The side spaces are added so that the width left for the row is exactly the column's value:
    // for 399 the host is 399 plus both spaces wide.
    host.resize(available + RoomSelectionMode::kLeftSpace + RoomSelectionMode::kRightSpace, 200);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    bar->setSelection(mode, count);
    // Lets the layout requested by setSelection run before sizes are read.
    QCoreApplication::processEvents();

    if (!mode) {
        QVERIFY(!bar->isVisible());
        // Item 0 is the stretch. If the hidden bar still held space, the stretch would be lower
        // than the full 200 px of the host.
        QCOMPARE(column->itemAt(0)->geometry().height(), host.height()); // no space taken
        return;
    }
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->availableWidth(), available);
    QCOMPARE(bar->title(), title);
    const QList<RoomSelectionMode::ActionButton*> buttons = {bar->copyButton(), bar->mergeButton(),
                                                             bar->forwardHereButton()};
    // In the same order as the buttons above, since the loop pairs them by index.
    const QStringList labels = {lang(LocaleKind(kind)).selectCopy(), lang(LocaleKind(kind)).selectMergeForward(),
                                lang(LocaleKind(kind)).selectForwardHere()};
    for (int i = 0; i < buttons.size(); ++i) {
        RoomSelectionMode::ActionButton* button = buttons.at(i);
        QCOMPARE(button->isEnabled(), count > 0);
        QCOMPARE(button->isCompact(), compact);
        // The tooltip carries the full label in both layouts, so an icon-only button can still be
        // identified.
        QCOMPARE(button->toolTip(), labels.at(i));
        QVERIFY(button->width() >= 40 && button->height() >= 40);
        // Each button is pressed once, whether enabled or not; the counters below tell which
        // presses got through.
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QVERIFY(bar->forwardHereButton()->isPrimary() && !bar->copyButton()->isPrimary());
    // A disabled button ignores presses.
    const int expected = count > 0 ? 1 : 0;
    // Separate counters also catch callbacks wired to the wrong button: with a selection each must
    // be exactly 1, without one exactly 0.
    QCOMPARE(copies, expected);
    QCOMPARE(merges, expected);
    QCOMPARE(forwards, expected);
}

// --- copy lines -------------------------------------------------------------------------

void TestFeaturesConversationSelect::copyLines_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<ChatMessage>>("messages");
    QTest::addColumn<QStringList>("lines");

    // The text "gone" stays in the recalled message, so the test would notice if a copy leaked it.
    ChatMessage recalled = textMessage(QStringLiteral("r"), QStringLiteral("gone"), 2, 2);
    recalled.isDeleted = true;
    // Four messages give two lines: "  hi  " is trimmed to "hi", the recalled one and the blank
    // one give no line at all, and the image gives its label.
    const QList<ChatMessage> example = {textMessage(QStringLiteral("a"), QStringLiteral("  hi  "), 1, 1), recalled,
                                        ofType(MessageType::image, QStringLiteral("i"), 3),
                                        textMessage(QStringLiteral("b"), QStringLiteral("   "), 4, 4)};
    QTest::newRow("trimmed text, recalled, image, blanks")
        << int(LocaleKind::En) << example << QStringList{QStringLiteral("hi"), QStringLiteral("[Image]")};
    // A file with a name gives label, space and name; the one without a name must end at "[File]",
    // with no space left behind.
    QTest::newRow("video, audio, files") << int(LocaleKind::En)
                                         << QList<ChatMessage>{ofType(MessageType::video, QStringLiteral("v"), 1),
                                                               ofType(MessageType::audio, QStringLiteral("u"), 2),
                                                               ofType(MessageType::file, QStringLiteral("f"), 3,
                                                                      QStringLiteral("report.pdf")),
                                                               ofType(MessageType::file, QStringLiteral("g"), 4)}
                                         << QStringList{QStringLiteral("[Video]"), QStringLiteral("[Audio]"),
                                                        QStringLiteral("[File] report.pdf"), QStringLiteral("[File]")};
    // Without a source name the line falls back to the localized word for a group chat, which the
    // two Chinese rows below check as well.
    QTest::newRow("merged forward without a source name")
        << int(LocaleKind::En) << QList<ChatMessage>{merged(QStringLiteral("m"), std::nullopt)}
        << QStringList{QString::fromUtf8("Merged forward · Group chat")};
    QTest::newRow("merged forward, simplified Chinese")
        << int(LocaleKind::Zh) << QList<ChatMessage>{merged(QStringLiteral("m"), std::nullopt)}
        << QStringList{QString::fromUtf8("合并转发 · 群聊")};
    QTest::newRow("merged forward, classical Chinese")
        << int(LocaleKind::Och) << QList<ChatMessage>{merged(QStringLiteral("m"), std::nullopt)}
        << QStringList{QString::fromUtf8("合併轉發 · 群聊")};
    QTest::newRow("merged forward with its source")
        << int(LocaleKind::En) << QList<ChatMessage>{merged(QStringLiteral("m"), QStringLiteral("Team"))}
        << QStringList{QString::fromUtf8("Merged forward · Team")};
    QTest::newRow("image in simplified Chinese")
        << int(LocaleKind::Zh) << QList<ChatMessage>{ofType(MessageType::image, QStringLiteral("i"), 1)}
        << QStringList{QString::fromUtf8("[图片]")};
}

void TestFeaturesConversationSelect::copyLines()
{
    QFETCH(int, kind);
    QFETCH(QList<ChatMessage>, messages);
    QFETCH(QStringList, lines);
    // Called without a view or a session. The strings are passed in, so the result does not depend
    // on the current language, which stays English here even for the Chinese rows.
    QCOMPARE(ChatSelectionController::copyLinesOf(messages, lang(LocaleKind(kind))), lines);
}

// --- the view in selection mode -----------------------------------------------------------

void TestFeaturesConversationSelect::selectionModeSwapsTheChrome()
{
    QVERIFY(openOnline());
    // The message times are in seconds as a double. Offsets of 30, 20 and 10 seconds fix the order
    // of the three messages.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    m_f->addFromBob(QStringLiteral("first"), now - 30);
    m_f->addFromBob(QStringLiteral("second"), now - 20);
    m_f->addFromBob(QStringLiteral("third"), now - 10);
    m_screen = convtest::openBobScreen(*m_f, QSize(800, 600));
    QVERIFY(m_screen);
    // Messages arrive asynchronously after the screen opens, so the row is awaited before the list
    // is used.
    QTRY_VERIFY(rowOfText(QStringLiteral("third")) >= 0);
    MessageListView* list = m_screen->messageList();
    MessageListModel* model = list->listModel();
    RoomSelectionMode* bar = m_screen->selectionView()->selectionBar();
    QVERIFY(bar && !bar->isVisible());
    QVERIFY(m_screen->composerArea()->isVisible() && m_screen->inputBar()->isVisible());

    // The bubble's "Select multiple" action (as the list hands it to the bubble).
    const int first = rowOfText(QStringLiteral("first"));
    // The parameters hold the callbacks the list gives to a bubble. Calling one directly takes the
    // same path as the menu entry without having to open the menu.
    const MessageBubbleParams params = list->interaction()->paramsFor(first);
    QVERIFY(params.onEnterSelectionMode);
    params.onEnterSelectionMode();
    QTRY_VERIFY(m_screen->controller()->selection()->isSelectionMode());
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->title(), QStringLiteral("1 selected"));
    QVERIFY(!m_screen->composerArea()->isVisible());
    QVERIFY(m_screen->selectionView()->exitSelectionButton()->isVisible());
    QCOMPARE(m_screen->selectionView()->exitSelectionButton()->toolTip(), QStringLiteral("Exit selection"));
    QCOMPARE(m_screen->selectionView()->selectionTitleLabel()->text(), QStringLiteral("1 selected"));
    QVERIFY(!m_screen->header()->videoCallButton()->isVisible());
    // The model has to know the mode as well, because the rows are drawn from its context and not
    // from the controller.
    QVERIFY(model->selectionMode() && model->contextAt(first).selected);
    // Selecting, the bubble no longer offers "Select multiple".
    QVERIFY(!list->interaction()->paramsFor(first).onEnterSelectionMode);

    // The row gives the indicator its slot: the bubble is laid out narrower.
    const QString key = model->keyAt(first);
    // A cast to a reference throws if the list uses another painter, so the test stops here
    // instead of going on with a null pointer.
    auto& painter = dynamic_cast<BubbleRowPainter&>(list->rowPainter());
    // Asked with the same context and row width that the delegate uses, so this is the bubble as
    // laid out in the list and not one measured for other conditions.
    const MessageBubble* bubble = painter.bubble(model->messageAt(first), list->listDelegate()->contextAt(first),
                                                 list->listDelegate()->rowWidth());
    QVERIFY(bubble);
    QCOMPARE(bubble->width(), list->listDelegate()->rowWidth() -
                                  SelectionRowDecor::leadingWidth(list->listDelegate()->contextAt(first)));
    // Without this check the comparison above would also hold if the indicator had no slot at all
    // and the bubble kept the full width.
    QVERIFY(SelectionRowDecor::leadingWidth(list->listDelegate()->contextAt(first)) > 22);

    // A click anywhere on a row toggles it; no live text opens over the row.
    clickRow(rowOfText(QStringLiteral("third")));
    QTRY_COMPARE(bar->title(), QStringLiteral("2 selected"));
    // In normal mode a click may start text selection or a long press in the bubble; while
    // selecting, the row has to take the click alone.
    QVERIFY(!list->interaction()->liveText());
    QVERIFY(!list->interaction()->longPressArmed());
    ovtest::saveShot(*m_screen, QStringLiteral("select-bar-wide"));
    clickRow(rowOfText(QStringLiteral("third")));
    QTRY_COMPARE(bar->title(), QStringLiteral("1 selected"));
    // Toggling the only selected message off keeps the mode on, with nothing to act on.
    clickRow(first);
    QTRY_COMPARE(bar->title(), QStringLiteral("Select messages"));
    QVERIFY(m_screen->controller()->selection()->isSelectionMode());
    QVERIFY(bar->isVisible() && !bar->copyButton()->isEnabled() && !bar->forwardHereButton()->isEnabled());
    QVERIFY(!model->contextAt(first).selected && model->contextAt(first).selectionMode);

    // Narrow: icons only.
    clickRow(rowOfText(QStringLiteral("second")));
    m_screen->resize(420, 600);
    QTRY_VERIFY(bar->copyButton()->isCompact());
    // Icon-only buttons keep their size; the title keeps the rest of the row.
    QTRY_COMPARE(bar->copyButton()->width(), bar->copyButton()->minimumSizeHint().width());
    // The shrunken buttons must leave room for the title instead of squeezing it until it is
    // elided away.
    QVERIFY(bar->findChild<ElidedLabel*>()->width() > 100);
    ovtest::saveShot(*m_screen, QStringLiteral("select-bar-narrow"));

    // Esc leaves selection mode; the input area comes back with the composer.
    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_VERIFY(!m_screen->controller()->selection()->isSelectionMode());
    QVERIFY(!bar->isVisible() && m_screen->composerArea()->isVisible() && m_screen->inputBar()->isVisible());
    QVERIFY(!model->selectionMode());
    // Once the mode is off the indicator gives back its slot, so bubbles have the full row width
    // again.
    QCOMPARE(SelectionRowDecor::leadingWidth(list->listDelegate()->contextAt(first)), 0);

    // The header's close button leaves it too.
    m_screen->controller()->selection()->enterSelection(model->messageAt(first));
    QTRY_VERIFY(m_screen->selectionView()->exitSelectionButton()->isVisible());
    m_screen->selectionView()->exitSelectionButton()->click();
    QTRY_VERIFY(!m_screen->controller()->selection()->isSelectionMode());
}

void TestFeaturesConversationSelect::copySelectionToClipboard()
{
    QVERIFY(openOnline());
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // Added in the reverse of their time order, so that neither order of arrival nor order of
    // selection can produce the expected text by chance.
    m_f->addFromBob(QStringLiteral("later line"), now - 10);
    m_f->addFromBob(QStringLiteral("  earlier line "), now - 20);
    m_screen = convtest::openBobScreen(*m_f);
    QVERIFY(m_screen);
    QTRY_VERIFY(rowOfText(QStringLiteral("later line")) >= 0);
    const MessageListModel* model = m_screen->messageList()->listModel();
    // Selected newest first; copied oldest first.
    m_screen->controller()->selection()->enterSelection(model->messageAt(rowOfText(QStringLiteral("later line"))));
    m_screen->controller()->selection()->toggleSelection(
        model->messageAt(rowOfText(QStringLiteral("  earlier line "))));
    // The clipboard is shared by the whole application; text left from before must not be able to
    // satisfy the comparison.
    QApplication::clipboard()->clear();
    m_screen->selectionView()->selectionBar()->copyButton()->click();
    QTRY_COMPARE(snackbar(), QStringLiteral("Copied to clipboard"));
    // The stored text "  earlier line " has spaces on both sides; each message is trimmed before
    // the lines are joined with a line break.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("earlier line\nlater line"));
    QVERIFY(m_screen->controller()->selection()->isSelectionMode()); // copying keeps the selection

    // Nothing selected: nothing to copy.
    m_screen->controller()->selection()->exitSelection();
    // Entering with a message and toggling the same one off is how to reach the mode with an empty
    // selection, as entering always takes a first message.
    m_screen->controller()->selection()->enterSelection(model->messageAt(0));
    m_screen->controller()->selection()->toggleSelection(model->messageAt(0));
    // Clears "Copied to clipboard" from the step before, so the next text must come from the next
    // action.
    OrvaneSnackbarService::instance().resetForTests();
    // Called directly because the copy button is disabled with nothing selected; the method has to
    // cope with an empty selection on its own.
    m_screen->selectionView()->copySelectedMessages();
    QTRY_COMPARE(snackbar(), QStringLiteral("No messages to copy"));
}

// --- merged forward ---------------------------------------------------------------------

void TestFeaturesConversationSelect::mergeForwardRefusals_data()
{
    QTest::addColumn<QList<ChatMessage>>("messages");
    QTest::addColumn<QString>("expectedSnackbar");

    QList<ChatMessage> many;
    // One more than the limit of 100. All are plain texts with a server id, so nothing but the
    // count can be the reason for the refusal.
    for (int i = 1; i <= 101; ++i)
        many << textMessage(QStringLiteral("m%1").arg(i), QStringLiteral("line %1").arg(i), i, i);
    QTest::newRow("101 selected") << many << "Up to 100 messages can be forwarded at once";
    QTest::newRow("texts and an image") << QList<ChatMessage>{textMessage(QStringLiteral("a"), QStringLiteral("a"), 1,
                                                                          1),
                                                              ofType(MessageType::image, QStringLiteral("i"), 2)}
                                        << "Only text messages can be merged and forwarded";
    // Its type is still text, so it is the recalled flag that has to rule it out.
    ChatMessage recalled = textMessage(QStringLiteral("r"), QString(), 2, 2);
    recalled.isDeleted = true;
    QTest::newRow("a recalled text") << QList<ChatMessage>{textMessage(QStringLiteral("a"), QStringLiteral("a"), 1, 1),
                                                           recalled}
                                     << "Only text messages can be merged and forwarded";
    // Neither message has a server id, so nothing is left to send. This case ends without a
    // message to the user, hence the empty expected text.
    QTest::newRow("all unsent") << QList<ChatMessage>{textMessage(QStringLiteral("c1"), QStringLiteral("x"), 1),
                                                      textMessage(QStringLiteral("c2"), QStringLiteral("y"), 2)}
                                << QString();
}

void TestFeaturesConversationSelect::mergeForwardRefusals()
{
    QFETCH(QList<ChatMessage>, messages);
    QFETCH(QString, expectedSnackbar);
    QVERIFY(openOnline());
    m_screen = convtest::openBobScreen(*m_f);
    QVERIFY(m_screen);
    // Replaces the room's history with the messages of the row, bypassing the server, which allows
    // states such as recalled or unsent to be set up freely.
    ChatDataService::instance().history().setMessages(m_f->bobRoom(), messages);
    // Hands over the pending change at once instead of waiting for the next delivery.
    ChatDataService::instance().deliverNow();
    QTRY_COMPARE(m_screen->messageList()->listModel()->rowCount(), int(messages.size()));
    m_screen->controller()->selection()->enterSelection(messages.first());
    for (qsizetype i = 1; i < messages.size(); ++i)
        m_screen->controller()->selection()->toggleSelection(messages.at(i));
    // All 101 messages can be selected: the limit applies when forwarding and not while selecting.
    // The check also makes sure the refusal below is about the full set.
    QCOMPARE(m_screen->controller()->selection()->selectedMessages().size(), messages.size());

    OrvaneSnackbarService::instance().resetForTests();
    const Running<bool> run = start(m_screen->selectionView()->redirectSelected(m_f->bobRoom(), QStringLiteral("bob")));
    QTRY_VERIFY(run.result->has_value());
    // The task reports false for each kind of refusal; the snackbar is what tells them apart.
    QCOMPARE(**run.result, false);
    QCOMPARE(snackbar(), expectedSnackbar);
    QVERIFY(!linktest::shownAlert()); // no question asked
    // The checks come before the network: a refused selection must not reach the server.
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/message/redirect")), 0);
    QVERIFY(m_screen->controller()->selection()->isSelectionMode());
}

void TestFeaturesConversationSelect::mergeForwardSendsWhatHasAServerId()
{
    QVERIFY(openOnline());
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // The later message reaches the server first: time order is not id order.
    const qint64 late = m_f->addFromBob(QStringLiteral("late"), now - 10);
    const qint64 early = m_f->addFromBob(QStringLiteral("early"), now - 30);
    // The picker offers friends and groups, so bob has to be a friend before he can be picked.
    QVERIFY(befriend(m_f->bob, QStringLiteral("peer-password")));
    // Reloads the lists after the friendship was made on the server, as the picker works from the
    // local data.
    QCoro::waitFor(ChatDataService::instance().roomLoader().loadContactsAndRooms());
    QVERIFY(!ChatDataService::instance().list().contacts().isEmpty());
    m_screen = convtest::openBobScreen(*m_f);
    QVERIFY(m_screen);
    QTRY_VERIFY(rowOfText(QStringLiteral("late")) >= 0 && rowOfText(QStringLiteral("early")) >= 0);
    // An own message that has not reached the server, between the two.
    ChatMessage unsent = textMessage(QStringLiteral("c-unsent"), QStringLiteral("unsent"), 0);
    // The helper's fixed base time would put the message far before the other two; 20 seconds ago
    // places it between 30 and 10.
    unsent.timestamp = QDateTime::fromMSecsSinceEpoch(qint64((now - 20) * 1000), Qt::UTC);
    unsent.isMe = true;
    unsent.senderUid = m_f->uid();
    unsent.status = MessageStatus::failed;
    // Added through the live path as a sent message is, so it shows up in the list without the
    // server knowing of it.
    ChatDataService::instance().live().addSentMessage(m_f->bobRoom(), unsent);
    ChatDataService::instance().deliverNow();
    QTRY_VERIFY(rowOfText(QStringLiteral("unsent")) >= 0);
    const MessageListModel* model = m_screen->messageList()->listModel();
    // Selected as late, unsent, early, which is not the order the request must have.
    m_screen->controller()->selection()->enterSelection(model->messageAt(rowOfText(QStringLiteral("late"))));
    m_screen->controller()->selection()->toggleSelection(model->messageAt(rowOfText(QStringLiteral("unsent"))));
    m_screen->controller()->selection()->toggleSelection(model->messageAt(rowOfText(QStringLiteral("early"))));
    QTRY_COMPARE(m_screen->selectionView()->selectionBar()->title(), QStringLiteral("3 selected"));

    // "Merge forward": the picker lists friends and groups; bob is picked.
    m_screen->selectionView()->selectionBar()->mergeButton()->click();
    SheetScaffold* sheet = nullptr;
    // The extra parentheses mark an assignment: the sheet is looked up again on each try and kept
    // once it is found.
    QTRY_VERIFY((sheet = shownSheet(QStringLiteral("mergeForwardSheet"))));
    QCOMPARE(sheet->title(), QStringLiteral("Forward"));
    auto* targets = sheet->findChild<QListWidget*>(QStringLiteral("mergeForwardTargets"));
    QVERIFY(targets);
    // bob has both a friendship and a conversation; exactly one entry shows that he is not listed
    // twice.
    QList<QListWidgetItem*> bobRows = targets->findItems(QStringLiteral("bob"), Qt::MatchExactly);
    QCOMPARE(bobRows.size(), 1);
    targets->scrollToItem(bobRows.first());
    QTest::mouseClick(targets->viewport(), Qt::LeftButton, {}, targets->visualItemRect(bobRows.first()).center());

    // The question counts what is sent: the two with a server id.
    OrvaneAlertDialog* dialog = waitForAlert(QStringLiteral("Merge forward?"));
    QVERIFY(dialog);
    // Three messages are selected, but the unsent one cannot be referred to by the server, so the
    // question speaks of two.
    QCOMPARE(dialog->messageLabel()->text(), QStringLiteral("Forward 2 messages to bob?"));
    QVERIFY(press(dialog, QStringLiteral("Confirm")));
    QTRY_COMPARE(snackbar(), QStringLiteral("Merged forward sent"));
    // A successful forward ends the selection, unlike copying, cancelling or a failure, which keep
    // it.
    QVERIFY(!m_screen->controller()->selection()->isSelectionMode());
    const QList<OvJson> bodies = m_f->session.bodiesOf(QStringLiteral("/message/redirect"));
    QCOMPARE(bodies.size(), 1);
    QCOMPARE(fromStd(bodies.first().at("recipient").get<std::string>()), m_f->bobRoom());
    const OvJson mids = bodies.first().at("mids");
    // Sorted by message time: early before late, although late was both stored and selected first.
    // The unsent message is left out. On a failure the actual ids are printed.
    QVERIFY2(mids == OvJson::array({early, late}), mids.dump().c_str());
    QVERIFY(fromStd(bodies.first().at("client_mid").get<std::string>()).startsWith(u'c'));
}

void TestFeaturesConversationSelect::mergeForwardCancelledOrRefused()
{
    QVERIFY(openOnline());
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    m_f->addFromBob(QStringLiteral("one"), now - 10);
    m_screen = convtest::openBobScreen(*m_f);
    QVERIFY(m_screen);
    QTRY_VERIFY(rowOfText(QStringLiteral("one")) >= 0);
    m_screen->controller()->selection()->enterSelection(
        m_screen->messageList()->listModel()->messageAt(rowOfText(QStringLiteral("one"))));

    // "Forward to this chat", then Cancel: nothing is sent, the selection stays.
    m_screen->selectionView()->selectionBar()->forwardHereButton()->click();
    OrvaneAlertDialog* dialog = waitForAlert(QStringLiteral("Merge forward?"));
    QVERIFY(dialog);
    QCOMPARE(dialog->messageLabel()->text(), QStringLiteral("Forward 1 messages to bob?"));
    QVERIFY(press(dialog, QStringLiteral("Cancel")));
    QTRY_VERIFY(!linktest::shownAlert());
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/message/redirect")), 0);
    QVERIFY(m_screen->controller()->selection()->isSelectionMode());

    // The server refuses (no such group): a failure, not "sent", and the selection stays.
    OrvaneSnackbarService::instance().resetForTests();
    const Running<bool> run =
        start(m_screen->selectionView()->redirectSelected(QStringLiteral("G999999"), QStringLiteral("Nowhere")));
    dialog = waitForAlert(QStringLiteral("Merge forward?"));
    QVERIFY(press(dialog, QStringLiteral("Confirm")));
    QTRY_VERIFY(run.result->has_value());
    QCOMPARE(**run.result, false);
    // Cancelling sent nothing, so the single request counted here is the confirmed one.
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/message/redirect")), 1);
    QCOMPARE(snackbar(), QStringLiteral("Could not merge forward messages"));
    QCOMPARE(OrvaneSnackbarService::instance().type(), SnackbarType::error);
    QVERIFY(m_screen->controller()->selection()->isSelectionMode());
}

// --- the forward screen ---------------------------------------------------------------

void TestFeaturesConversationSelect::forwardFilter_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("ids");
    // Three spaces are trimmed to an empty query, which keeps all targets in their given order.
    QTest::newRow("blanks list everything") << "   " << QStringList{"U7", "U8", "G12"};
    QTest::newRow("name, any case") << "BO" << QStringList{"U7"};
    // The search covers the id as well as the name, in both cases without regard to case: "g12"
    // finds "G12" although the group is named "Team".
    QTest::newRow("group id in lower case") << "g12" << QStringList{"G12"};
    QTest::newRow("trimmed") << "  team " << QStringList{"G12"};
    QTest::newRow("nothing matches") << "zzz" << QStringList{};
}

void TestFeaturesConversationSelect::forwardFilter()
{
    QFETCH(QString, query);
    QFETCH(QStringList, ids);
    // The order matters, since the results are compared as a list: a filter must not rearrange the
    // targets.
    const QList<ForwardScreen::Target> all = {{QStringLiteral("U7"), QStringLiteral("bob"), {}, false},
                                              {QStringLiteral("U8"), QStringLiteral("carol"), {}, false},
                                              {QStringLiteral("G12"), QStringLiteral("Team"), {}, true}};
    QStringList found;
    for (const ForwardScreen::Target& target : ForwardScreen::filterTargets(all, query))
        found << target.id;
    QCOMPARE(found, ids);
}

void TestFeaturesConversationSelect::forwardScreenTargets()
{
    QVERIFY(openOnline());
    ChatMessage message = textMessage(QStringLiteral("1"), QStringLiteral("hello"), 1, 1);
    {
        // No friends and no groups yet.
        ForwardScreen empty(message);
        // This screen lives in a block of its own and is gone before the lists are filled, so its
        // empty state cannot mix with the screen tested below.
        empty.resize(480, 640);
        empty.show();
        QCOMPARE(empty.bodyPage(), QStringLiteral("empty"));
        QCOMPARE(empty.emptyState()->titleLabel()->text(), QStringLiteral("Search users and groups"));
        QCOMPARE(empty.backButton()->toolTip(), QStringLiteral("Cancel"));
    }
    // The message gives alice a direct conversation with bob in addition to the friendship below,
    // which sets up the duplicate that the screen has to merge.
    m_f->addFromBob(QStringLiteral("hi alice"), double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    QVERIFY(befriend(m_f->bob, QStringLiteral("peer-password")));
    ovtest::TestGroup group;
    group.groupname = QStringLiteral("Team");
    group.ownerUid = m_f->uid();
    group.members = {m_f->uid(), m_f->bob};
    const qint64 gid = m_f->server().data().addGroup(group);
    QVERIFY(gid > 0);
    ovtest::TestMessage hello;
    // The room name of a group is "G" plus its id, the same form that the target ids take.
    hello.room = QStringLiteral("G%1").arg(gid);
    hello.senderUid = m_f->bob;
    hello.content = QStringLiteral("hi team");
    hello.time = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    QVERIFY(m_f->server().data().addMessage(hello) > 0);
    // Must come before the next screen is made: it takes its targets from the loaded contacts and
    // rooms and not from the server.
    QCoro::waitFor(ChatDataService::instance().roomLoader().loadContactsAndRooms());

    ForwardScreen screen(message);
    screen.resize(480, 640);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QCOMPARE(screen.bodyPage(), QStringLiteral("list"));
    QStringList ids;
    for (const ForwardScreen::Target& target : screen.filteredTargets())
        ids << target.id;
    // bob is both a friend and a room of the list: once, as a friend, before the group.
    QCOMPARE(ids, (QStringList{m_f->bobRoom(), QStringLiteral("G%1").arg(gid)}));
    QVERIFY(!screen.filteredTargets().first().isGroup && screen.filteredTargets().last().isGroup);
    QCOMPARE(screen.targetList()->count(), 2);
    ovtest::saveShot(screen, QStringLiteral("forward-screen"));

    // Typed key by key into the real field, so the path from the field to the filter is covered
    // too; the page is awaited, as it need not change within the key press.
    QTest::keyClicks(screen.searchField()->lineEdit(), QStringLiteral("zzz"));
    QTRY_COMPARE(screen.bodyPage(), QStringLiteral("empty"));
    // The same empty page serves two cases: before, there was nothing to choose from, here the
    // query excludes all targets, and the title tells which.
    QCOMPARE(screen.emptyState()->titleLabel()->text(), QStringLiteral("No results found"));
    screen.searchField()->lineEdit()->clear();
    QTest::keyClicks(screen.searchField()->lineEdit(), QStringLiteral("   "));
    QTRY_COMPARE(screen.bodyPage(), QStringLiteral("list"));
    QCOMPARE(screen.targetList()->count(), 2);
}

void TestFeaturesConversationSelect::forwardImageOnce()
{
    QVERIFY(openOnline());
    // A real message is stored first, so that the forward can name an id the server knows. The
    // image built below exists only on the client and borrows that id.
    const qint64 mid =
        m_f->addFromBob(QStringLiteral("a picture"), double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    QVERIFY(befriend(m_f->bob, QStringLiteral("peer-password")));
    QCoro::waitFor(ChatDataService::instance().roomLoader().loadContactsAndRooms());
    ChatMessage image = textMessage(QString::number(mid), QString(), 1, mid);
    image.senderUid = m_f->bob;
    image.senderName = QStringLiteral("bob");
    image.type = MessageType::image;
    MessageMedia media;
    media.path = QStringLiteral("imagehash");
    media.fileHash = QStringLiteral("imagehash");
    media.fileName = QStringLiteral("p.png");
    image.media = media;
    image.text = QStringLiteral("[image]");

    ForwardScreen screen(image);
    screen.resize(480, 640);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // bob is the single target: friend and conversation count as one, and there is no group in
    // this test.
    QTRY_COMPARE(screen.targetList()->count(), 1);
    QListWidgetItem* bobRow = screen.targetList()->item(0);
    QTest::mouseClick(screen.targetList()->viewport(), Qt::LeftButton, {},
                      screen.targetList()->visualItemRect(bobRow).center());
    OrvaneAlertDialog* dialog = waitForAlert(QStringLiteral("Forward this message?"));
    QVERIFY(dialog);
    QCOMPARE(dialog->messageLabel()->text(), QStringLiteral("Forward this message to bob?"));
    // The answer is held back a moment, so that the running forward can be seen.
    ovtest::TestServer::Fault slow;
    slow.delayMs = 1500;
    // Set before confirming, because the request leaves right after the press.
    m_f->server().injectFault(QStringLiteral("/message/send"), slow);
    QVERIFY(press(dialog, QStringLiteral("Confirm")));
    // While the request runs a second tap does nothing.
    QTRY_VERIFY(screen.isForwarding());
    QCOMPARE(screen.bodyPage(), QStringLiteral("loading"));
    screen.onTargetTap(screen.filteredTargets().first());
    // Gives a wrongly opened question time to appear; 50 ms is far below the 1500 ms of delay, so
    // the first request is still running.
    QTest::qWait(50);
    QVERIFY(!linktest::shownAlert());
    // The wait of up to five seconds covers the delayed answer.
    OrvaneAlertDialog* next = waitForAlert(QStringLiteral("Where to go after forwarding?"));
    QVERIFY(next);
    QCOMPARE(snackbar(), QStringLiteral("Forwarded"));
    // One request in spite of the second tap.
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/message/send")), 1);
    const OvJson body = m_f->httpSends().first();
    // The request is marked plain even for an image; the picture travels as its file hash, so it
    // is not uploaded again, and "forwarded" names the original.
    QCOMPARE(fromStd(body.at("content_type").get<std::string>()), QStringLiteral("plain"));
    QCOMPARE(fromStd(body.at("file_hash").get<std::string>()), QStringLiteral("imagehash"));
    QCOMPARE(body.at("forwarded").get<qint64>(), mid);
    QCOMPARE(fromStd(body.at("recipient").get<std::string>()), m_f->bobRoom());

    // The copy is an image in bob's conversation at once, naming the original.
    const QList<ChatMessage> room = ChatDataService::instance().history().getMessages(m_f->bobRoom());
    const auto copy =
        std::find_if(room.begin(), room.end(), [&](const ChatMessage& m) { return m.forwardedMid == mid; });
    QVERIFY(copy != room.end());
    QCOMPARE(copy->type, MessageType::image);
    QVERIFY(copy->media && copy->media->fileHash == QStringLiteral("imagehash"));
    // The server's answer has been worked in: the copy has a server id, belongs to the user and is
    // no longer pending.
    QVERIFY(copy->mid.has_value() && copy->isMe && copy->status == MessageStatus::sent);
    QVERIFY(copy->forwardPreview && copy->forwardPreview->senderName == QStringLiteral("bob"));
    QCOMPARE(copy->forwardPreview->mid, std::optional<qint64>(mid));

    // Staying closes nothing here (no page stack), and the list is back.
    QVERIFY(press(next, QStringLiteral("Stay in current chat")));
    QTRY_VERIFY(!linktest::shownAlert());
    QCOMPARE(screen.bodyPage(), QStringLiteral("list"));
    // Answering the question about where to go must not send anything a second time.
    QCOMPARE(m_f->server().requestCount(QStringLiteral("/message/send")), 1);
}

void TestFeaturesConversationSelect::forwardRefusedKeepsTheScreen()
{
    QVERIFY(openOnline());
    const qint64 mid =
        m_f->addFromBob(QStringLiteral("pass it on"), double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    ChatMessage message = textMessage(QString::number(mid), QStringLiteral("pass it on"), 1, mid);
    ForwardScreen screen(message);
    screen.show();
    // Built by hand, as filteredTargets() would not offer a group the server has no record of.
    const ForwardScreen::Target nowhere{QStringLiteral("G999999"), QStringLiteral("Nowhere"), {}, true};
    // performForward starts behind the question, so no alert has to be answered here.
    const Running<bool> run = start(screen.performForward(nowhere));
    QTRY_VERIFY(run.result->has_value());
    QCOMPARE(**run.result, false);
    QCOMPARE(snackbar(), QStringLiteral("Forward failed"));
    // The running flag must be cleared on failure too, or later taps would be ignored and the user
    // could not try again.
    QVERIFY(!screen.isForwarding());
    // A refused forward must leave no local copy behind, not even in a room that was unknown until
    // then.
    QVERIFY(ChatDataService::instance().history().getMessages(QStringLiteral("G999999")).isEmpty());
}

ORVANE_TEST_MAIN(TestFeaturesConversationSelect)
#include "tst_features_conversation_select.moc"
