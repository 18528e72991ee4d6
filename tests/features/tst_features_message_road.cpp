// Messages over the composed program with two accounts: alice in the real
// window, bob as a second account on the server's socket. A message typed
// with Shift+Enter arrives in two lines on the other side and is drawn in
// two lines; replies carry their quotes both ways; code and formulas in the
// list are highlighted and typeset by themselves; after a restart (and signed
// in as the other account) the lines and quotes are all still there. With
// ORVANE_SHOT_DIR set the frames are saved there.
#include "support/conversation_test_fixture.h"
#include "support/scenario_app.h"
#include "support/screenshot.h"
#include "support/test_registry.h"
#include "support/ws_peer.h"

#include "base/app_localizations.h"
#include "chat/message_sync_service.h"
#include "features/app_composition.h"
#include "features/conversation/bubble_row_painter.h"
#include "features/conversation/chat_detail_controller.h"
#include "features/conversation/chat_detail_screen.h"
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/message_list_delegate.h"
#include "features/conversation/message_list_model.h"
#include "features/conversation/message_list_view.h"
#include "features/messages/bubble/bubble_text_renderer.h"
#include "shell/app_router.h"
#include "shell/orvane_app.h"
#include "storage/local_message_store.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLoggingCategory>
#include <QTest>

namespace {

constexpr char kTwoLines[] = "Shopping list:\n\"milk\" and eggs";
constexpr char kBobTwoLines[] = "Two lines\nfrom bob";

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Types the lines into the field, Shift+Enter between them, and sends with Enter.
void typeLinesAndSend(MentionTextField* field, const QStringList& lines)
{
    field->setFocus();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(field, lines.at(i));
    }
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

class TestMessageRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void twoLinesArriveInTwoLines();
    void repliesKeepTheirQuotes();
    void codeAndFormulaAreDrawnByThemselves();
    void restartKeepsLinesAndQuotes();
    void otherAccountSeesTheSameAfterItsStart();

private:
    void openApp(const QString& room);
    ChatDetailScreen* chat() const { return m_app->findChild<ChatDetailScreen*>(); }
    MessageListView* list() const { return chat()->messageList(); }
    BubbleRowPainter& painter() const { return dynamic_cast<BubbleRowPainter&>(list()->rowPainter()); }
    int rowOf(const QString& text) const;
    int rowOfMid(qint64 mid) const;
    // The row's bubble as the list itself last laid it out (waits until it has).
    const MessageBubble* drawnBubble(int row) const;
    // How many lines the row's text takes as the list drew it.
    double linesOf(int row) const;
    void restartSignedIn(const QString& username, const QString& password);

    std::unique_ptr<convtest::Fixture> m_f;
    std::unique_ptr<OrvaneApp> m_app;
    wspeer::Peer m_bob;
    qint64 m_bobAsked = -1; // bob's two-line message
    qint64 m_aliceTwo = -1; // alice's two-line message
    qint64 m_aliceReply = -1;
    qint64 m_bobReply = -1;
};

void TestMessageRoad::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    m_f = std::make_unique<convtest::Fixture>();
    QVERIFY(m_f->startOnline());
    QVERIFY(m_bob.connect(m_f->server(), m_f->bob));
    scenario::quietFirstRunPrompts();
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    m_f->addFromBob(QStringLiteral("Hi! One line only."), now - 60);
    composeApplication();
    openApp(m_f->bobRoom());
}

void TestMessageRoad::cleanupTestCase()
{
    m_app.reset();
    m_f.reset();
}

void TestMessageRoad::openApp(const QString& room)
{
    m_app = scenario::openConnectedApp(QSize(1100, 760));
    QVERIFY(m_app);
    m_app->router()->go(QStringLiteral("/chat/") + room);
    QTRY_VERIFY_WITH_TIMEOUT(chat(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(chat()->controller()->newestPageLoaded() && chat()->isVisible(), 10000);
    QTest::qWait(400); // the page transition
}

int TestMessageRoad::rowOf(const QString& wanted) const
{
    const MessageListModel* model = list()->listModel();
    for (int row = model->rowCount() - 1; row >= 0; --row) {
        if (model->messageAt(row).text == wanted) return row;
    }
    return -1;
}

int TestMessageRoad::rowOfMid(qint64 mid) const
{
    const MessageListModel* model = list()->listModel();
    for (int row = model->rowCount() - 1; row >= 0; --row) {
        if (model->messageAt(row).mid == mid) return row;
    }
    return -1;
}

const MessageBubble* TestMessageRoad::drawnBubble(int row) const
{
    const QString key = list()->listModel()->keyAt(row);
    list()->scrollTo(list()->listModel()->index(row));
    const MessageBubble* bubble = nullptr;
    (void)QTest::qWaitFor([&] { return (bubble = painter().cachedBubble(key)) != nullptr; }, 5000);
    return bubble;
}

double TestMessageRoad::linesOf(int row) const
{
    const MessageBubble* bubble = drawnBubble(row);
    if (!bubble) return 0;
    const auto& env = painter().environment();
    const int oneLine = BubbleTextRenderer::render(QStringLiteral("Shopping"), bubble->textLayoutWidth(), env.theme,
                                                   env.theme.onSurface, env.markdownEnabled, env.devicePixelRatio)
                            .logicalSize.height();
    const int lineSpacing = QFontMetrics(BubbleTextRenderer::bodyFont()).lineSpacing();
    return 1.0 + double(bubble->contentRect().height() - oneLine) / lineSpacing;
}

void TestMessageRoad::twoLinesArriveInTwoLines()
{
    // Alice types two lines with Shift+Enter between them.
    typeLinesAndSend(chat()->inputBar()->field(), text(kTwoLines).split(u'\n'));
    const std::optional<OvJson> pushed = m_bob.waitForMessage(text(kTwoLines));
    QVERIFY2(pushed, "bob did not get the two lines as typed");
    m_aliceTwo = pushed->at("mid").get<qint64>();
    QTRY_VERIFY(rowOfMid(m_aliceTwo) >= 0);
    QCOMPARE(list()->listModel()->messageAt(rowOfMid(m_aliceTwo)).text, text(kTwoLines));
    QVERIFY2(linesOf(rowOfMid(m_aliceTwo)) > 1.7, "the own message is not drawn in two lines");

    // Bob's two lines come in and are drawn in two lines.
    m_bob.sendText(QStringLiteral("U") + QString::number(m_f->uid()), text(kBobTwoLines), QStringLiteral("cbob-1"));
    const std::optional<OvJson> ack = m_bob.waitForAck(QStringLiteral("cbob-1"));
    QVERIFY(ack);
    m_bobAsked = ack->at("mid").get<qint64>();
    QTRY_VERIFY(rowOfMid(m_bobAsked) >= 0);
    QCOMPARE(list()->listModel()->messageAt(rowOfMid(m_bobAsked)).text, text(kBobTwoLines));
    QVERIFY2(linesOf(rowOfMid(m_bobAsked)) > 1.7, "bob's message is not drawn in two lines");
    const double single = linesOf(rowOf(QStringLiteral("Hi! One line only.")));
    QVERIFY2(single > 0.7 && single < 1.3, qPrintable(QString::number(single)));
    ovtest::saveShot(*m_app, QStringLiteral("road-two-lines"));
}

void TestMessageRoad::repliesKeepTheirQuotes()
{
    QVERIFY(m_bobAsked > 0 && m_aliceTwo > 0);
    // Alice replies to bob's message through the list's reply action, with
    // the focus in the list, and types at once: the composer took the focus.
    m_app->activateWindow();
    QApplication::setActiveWindow(m_app.get());
    QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
    list()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list()));
    Q_EMIT list()->replyRequested(list()->listModel()->keyAt(rowOfMid(m_bobAsked)));
    QTRY_VERIFY(!chat()->inputBar()->replyTitle().isEmpty());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(chat()->inputBar()->field()));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Yes, both"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    const std::optional<OvJson> pushed = m_bob.waitForMessage(QStringLiteral("Yes, both"));
    QVERIFY(pushed);
    QCOMPARE(pushed->value("quote", qint64(0)), m_bobAsked);
    QCOMPARE(fromStd(pushed->at("quote_preview").value("content", std::string())), text(kBobTwoLines));
    m_aliceReply = pushed->at("mid").get<qint64>();
    QTRY_VERIFY(rowOfMid(m_aliceReply) >= 0);
    QVERIFY(!drawnBubble(rowOfMid(m_aliceReply))->quoteRect().isNull());

    // Bob answers alice's two lines, quoting them.
    m_bob.sendText(QStringLiteral("U") + QString::number(m_f->uid()), QStringLiteral("Noted"), QStringLiteral("cbob-2"),
                   m_aliceTwo);
    const std::optional<OvJson> ack = m_bob.waitForAck(QStringLiteral("cbob-2"));
    QVERIFY(ack);
    m_bobReply = ack->at("mid").get<qint64>();
    QTRY_VERIFY(rowOfMid(m_bobReply) >= 0);
    const ChatMessage& received = list()->listModel()->messageAt(rowOfMid(m_bobReply));
    QVERIFY(received.quotePreview);
    QCOMPARE(received.quotePreview->content, text(kTwoLines));
    QVERIFY(!drawnBubble(rowOfMid(m_bobReply))->quoteRect().isNull());
    ovtest::saveShot(*m_app, QStringLiteral("road-replies"));
}

void TestMessageRoad::codeAndFormulaAreDrawnByThemselves()
{
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
    const QStringList code = {QStringLiteral("```cpp"), QStringLiteral("int main() { return %1; }").arg(stamp),
                              QStringLiteral("```")};
    const QString formula = QStringLiteral("$$x^{2} + %1$$").arg(stamp);
    typeLinesAndSend(chat()->inputBar()->field(), code);
    typeLinesAndSend(chat()->inputBar()->field(), {formula});
    QTRY_VERIFY(rowOf(code.join(u'\n')) >= 0 && rowOf(formula) >= 0);
    const int codeRow = rowOf(code.join(u'\n'));
    const int formulaRow = rowOf(formula);
    QCOMPARE(formulaRow, list()->listModel()->rowCount() - 1); // the newest message
    // Without any relayout from here, both rows end up laid out with the worker's answers.
    const QString codeKey = list()->listModel()->keyAt(codeRow);
    const QString formulaKey = list()->listModel()->keyAt(formulaRow);
    QTRY_VERIFY_WITH_TIMEOUT(
        painter().cachedBubble(codeKey) && painter().cachedBubble(codeKey)->pendingScriptKeys().isEmpty() &&
            painter().cachedBubble(formulaKey) && painter().cachedBubble(formulaKey)->pendingScriptKeys().isEmpty(),
        30000);
    // The formula is typeset: its row is no longer as tall as one line of raw text.
    const MessageBubble* typeset = painter().cachedBubble(formulaKey);
    const auto& env = painter().environment();
    const BubbleTextRenderer::Result again = BubbleTextRenderer::render(
        formula, typeset->textLayoutWidth(), env.theme, env.theme.onSurface, env.markdownEnabled, env.devicePixelRatio);
    QVERIFY(again.pendingKeys.isEmpty());
    QCOMPARE(typeset->contentRect().height(), again.logicalSize.height());
    QTest::qWait(200);
    ovtest::saveShot(*m_app, QStringLiteral("road-code-and-tex"));
}

void TestMessageRoad::restartSignedIn(const QString& username, const QString& password)
{
    m_app.reset();
    m_f->sessions.end();
    ChatDataService::instance().resetForTests();
    if (username.isEmpty()) {
        // The saved session (kept in the secure store) is restored as at a start.
        m_f->session.restart();
        QVERIFY(runTask(AuthState::instance().restoreSavedSession()));
    } else {
        AuthState::instance().resetForTests(&m_f->session.clock);
        QVERIFY(!runTask(AuthState::instance().login(username, password)).has_value());
    }
    QVERIFY(AuthState::instance().isSignedIn());
    m_f->beginSession();
    QCoro::waitFor(ChatDataService::instance().init());
    QVERIFY(QCoro::waitFor(m_f->socket().connect()));
}

void TestMessageRoad::restartKeepsLinesAndQuotes()
{
    QVERIFY(m_aliceReply > 0 && m_bobReply > 0);
    restartSignedIn({}, {});
    // The database kept the lines and the quotes.
    const QList<ChatMessage> all = QCoro::waitFor(LocalMessageStore::instance().loadAllMessages(m_f->bobRoom()));
    const auto stored = [&](qint64 mid) -> std::optional<ChatMessage> {
        for (const ChatMessage& m : all) {
            if (m.mid == mid) return m;
        }
        return std::nullopt;
    };
    QCOMPARE(stored(m_aliceTwo).value_or(ChatMessage{}).text, text(kTwoLines));
    QCOMPARE(stored(m_bobAsked).value_or(ChatMessage{}).text, text(kBobTwoLines));
    QVERIFY(stored(m_aliceReply).value_or(ChatMessage{}).quotePreview);
    QVERIFY(stored(m_bobReply).value_or(ChatMessage{}).quotePreview);

    openApp(m_f->bobRoom());
    QTRY_VERIFY(rowOfMid(m_bobReply) >= 0 && rowOfMid(m_aliceReply) >= 0);
    QVERIFY(linesOf(rowOfMid(m_aliceTwo)) > 1.7);
    QVERIFY(linesOf(rowOfMid(m_bobAsked)) > 1.7);
    for (const qint64 mid : {m_aliceReply, m_bobReply}) {
        const ChatMessage& message = list()->listModel()->messageAt(rowOfMid(mid));
        QVERIFY(message.quotePreview && !message.quotePreview->isMissing);
        QVERIFY(!drawnBubble(rowOfMid(mid))->quoteRect().isNull());
    }
    QCOMPARE(list()->listModel()->messageAt(rowOfMid(m_bobReply)).quotePreview->content, text(kTwoLines));
    ovtest::saveShot(*m_app, QStringLiteral("road-after-restart"));
}

void TestMessageRoad::otherAccountSeesTheSameAfterItsStart()
{
    QVERIFY(m_aliceReply > 0 && m_bobReply > 0);
    // The program started again, signed in as bob this time.
    restartSignedIn(QStringLiteral("bob"), QStringLiteral("peer-password"));
    const QString aliceRoom = QStringLiteral("U") + QString::number(m_f->uid());
    openApp(aliceRoom);
    QTRY_VERIFY(rowOfMid(m_aliceReply) >= 0 && rowOfMid(m_bobReply) >= 0);
    QVERIFY(linesOf(rowOfMid(m_aliceTwo)) > 1.7);
    const ChatMessage& reply = list()->listModel()->messageAt(rowOfMid(m_aliceReply));
    QVERIFY(reply.quotePreview);
    QCOMPARE(reply.quotePreview->content, text(kBobTwoLines));
    QVERIFY(!drawnBubble(rowOfMid(m_aliceReply))->quoteRect().isNull());
    ovtest::saveShot(*m_app, QStringLiteral("road-other-account"));
}

ORVANE_TEST_MAIN(TestMessageRoad)
#include "tst_features_message_road.moc"
