// The composer on real widgets: the send key table of "sendMode", blank
// input, line breaks, the reply preview, the field's height, and the mention
// field (trigger, filter, choice by pointer, Enter still sending, hiding
// after focus loss).
#include "features/conversation/chat_input_bar.h"
#include "features/conversation/mention_text_field.h"
#include "models/settings_service.h"
#include "support/test_registry.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Uids are numbered from 1 in list order, so people({"alice", "bob"}) gives uid "1" for alice and
// "2" for bob. No avatar is set.
QList<MentionUser> people(const QStringList& names)
{
    QList<MentionUser> out;
    int uid = 1;
    for (const QString& name : names)
        out << MentionUser{QString::number(uid++), name, std::nullopt};
    return out;
}

// Keeps the order of the users, so comparing its result checks the order of a suggestion list as
// well as its content.
QStringList namesOf(const QList<MentionUser>& users)
{
    QStringList out;
    for (const MentionUser& u : users)
        out << u.username;
    return out;
}

} // namespace

// Qt Test runs initTestCase once and then the other private slots in the order they are declared,
// with each "_data" slot filling the rows for the test of the same name. The tests share the
// SettingsService singleton, so a test that sets a key removes it again at its end.
class TestFeaturesConversationInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sendKeys_data();
    void sendKeys();
    void blankEnterIsConsumed();
    void sendButtonFollowsText();
    void pasteInsertsTextAtCaret();
    void replyPreview();
    void maxLines_data();
    void maxLines();
    void trigger_data();
    void trigger();
    void filter_data();
    void filter();
    void suggestionsAndChoice();
    void enterStillSendsWhileSuggestionsShow();

private:
    // The directory is deleted when the test object is destroyed, so the settings path inside it
    // stays valid for the whole run.
    QTemporaryDir m_dir;
};

void TestFeaturesConversationInput::initTestCase()
{
    // The settings singleton gets a path in the temporary directory before any test writes
    // "sendMode" or another key.
    SettingsService::instance().resetForTests(m_dir.filePath(QStringLiteral("preferences.json")));
}

void TestFeaturesConversationInput::sendKeys_data()
{
    QTest::addColumn<QString>("mode");
    // The modifiers travel through the table as a plain int and are turned back into
    // Qt::KeyboardModifiers in sendKeys(). This also lets a row combine them with |, as the
    // Ctrl+Shift row does.
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("sends");
    QTest::addColumn<QString>("textAfter"); // the field after the key, when it did not send
    const int ctrl = Qt::ControlModifier;
    const int meta = Qt::MetaModifier;
    const int shift = Qt::ShiftModifier;
    const int alt = Qt::AltModifier;
    // In rows that send, textAfter is not compared; sendKeys() checks the text only when the key
    // did not send.
    QTest::newRow("enter: Enter sends") << "enter" << 0 << true << "";
    QTest::newRow("enter: Ctrl+Enter breaks") << "enter" << ctrl << false << "hi\n";
    QTest::newRow("enter: Meta+Enter breaks") << "enter" << meta << false << "hi\n";
    QTest::newRow("enter: Shift+Enter breaks") << "enter" << shift << false << "hi\n";
    // Alt+Enter is left to the field's own handling, which adds nothing.
    QTest::newRow("enter: Alt+Enter is the field's") << "enter" << alt << false << "hi";
    QTest::newRow("enter: Ctrl+Shift+Enter breaks") << "enter" << (ctrl | shift) << false << "hi\n";
    QTest::newRow("ctrlEnter: Enter breaks") << "ctrlEnter" << 0 << false << "hi\n";
    QTest::newRow("ctrlEnter: Ctrl+Enter sends") << "ctrlEnter" << ctrl << true << "";
    QTest::newRow("ctrlEnter: Shift+Enter breaks") << "ctrlEnter" << shift << false << "hi\n";
}

void TestFeaturesConversationInput::sendKeys()
{
    QFETCH(QString, mode);
    QFETCH(int, modifiers);
    QFETCH(bool, sends);
    QFETCH(QString, textAfter);
    // The mode is in place before the bar is built, so the test does not depend on the bar
    // noticing a later change.
    SettingsService::instance().setValue(QStringLiteral("sendMode"), mode);
    ChatInputBar bar;
    int sent = 0;
    // The callback empties the field itself, so the second round below types "again" into an empty
    // field.
    bar.setOnSend([&] {
        ++sent;
        bar.field()->clear();
    });
    bar.show();
    bar.field()->setFocus();
    QTest::keyClicks(bar.field(), QStringLiteral("hi"));
    QTest::keyClick(bar.field(), Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
    // Compares the exact count, so a key that sent twice would fail as well as one that did not
    // send.
    QCOMPARE(sent, sends ? 1 : 0);
    // Shift+Enter breaks the line inside its paragraph (U+2028): the same line break to the user.
    if (!sends) QCOMPARE(bar.field()->toPlainText().replace(QChar::LineSeparator, u'\n'), textAfter);
    // The keypad's Enter follows the same rule.
    if (sends) {
        // The main key arrives as Key_Return, the keypad's as Key_Enter with KeypadModifier added.
        // The bar must accept both codes and must not let the extra modifier spoil the match: in
        // "ctrlEnter" mode Ctrl plus keypad still sends, which takes the count from 1 to 2.
        QTest::keyClicks(bar.field(), QStringLiteral("again"));
        QTest::keyClick(bar.field(), Qt::Key_Enter, Qt::KeyboardModifiers(modifiers) | Qt::KeypadModifier);
        QCOMPARE(sent, 2);
    }
    // The singleton outlives this test. enterStillSendsWhileSuggestionsShow() presses a plain
    // Return without setting a mode, so it counts on the key being absent and the default sending
    // on Enter.
    SettingsService::instance().remove(QStringLiteral("sendMode"));
}

void TestFeaturesConversationInput::blankEnterIsConsumed()
{
    ChatInputBar bar;
    int sent = 0;
    bar.setOnSend([&] { ++sent; });
    bar.show();
    bar.field()->setPlainText(QStringLiteral("  \n "));
    QTextCursor cursor = bar.field()->textCursor();
    // setPlainText() leaves the caret at the start; moving it to the end puts it where it would be
    // after typing. The unchanged text below then shows that Return neither sent the blanks nor
    // added a line break after them.
    cursor.movePosition(QTextCursor::End);
    bar.field()->setTextCursor(cursor);
    QTest::keyClick(bar.field(), Qt::Key_Return);
    QCOMPARE(sent, 0);
    QCOMPARE(bar.field()->toPlainText(), QStringLiteral("  \n "));
}

// The button follows the text without its outer blanks: "   " leaves it disabled, " x " enables
// it. click() does nothing on a disabled button, so the count of 1 also depends on the enabled
// state.
void TestFeaturesConversationInput::sendButtonFollowsText()
{
    ChatInputBar bar;
    int sent = 0;
    bar.setOnSend([&] { ++sent; });
    QVERIFY(!bar.sendButton()->isEnabled());
    bar.field()->setPlainText(QStringLiteral("   "));
    QVERIFY(!bar.sendButton()->isEnabled());
    bar.field()->setPlainText(QStringLiteral(" x "));
    QVERIFY(bar.sendButton()->isEnabled());
    bar.sendButton()->click();
    QCOMPARE(sent, 1);
    // No voice mode and no attachment panel until their screens exist, whatever the setting says.
    SettingsService::instance().setValue(QStringLiteral("chatVoiceButtonInInputBar"), false);
    // The bar is not shown in this test, so isVisible() would be false for its children in any
    // case. isHidden() tells whether the button itself was hidden. It is checked with the setting
    // at false and again with the key removed.
    QVERIFY(bar.voiceButton()->isHidden());
    SettingsService::instance().remove(QStringLiteral("chatVoiceButtonInInputBar"));
    QVERIFY(bar.voiceButton()->isHidden());
    QVERIFY(bar.leadingButton()->isHidden());
    QVERIFY(!bar.isVoiceMode());
}

void TestFeaturesConversationInput::pasteInsertsTextAtCaret()
{
    ChatInputBar bar;
    bar.show();
    bar.field()->setPlainText(QStringLiteral("hello world"));
    QTextCursor cursor = bar.field()->textCursor();
    // In "hello world" the word "world" runs from 6 to 11, and KeepAnchor turns the second move
    // into a selection. The paste replaces that selection, and the caret ends behind the five
    // pasted characters: 6 + 5 = 11.
    cursor.setPosition(6);
    cursor.setPosition(11, QTextCursor::KeepAnchor);
    bar.field()->setTextCursor(cursor);
    QApplication::clipboard()->setText(QStringLiteral("there"));
    QTest::keyClick(bar.field(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(bar.field()->toPlainText(), QStringLiteral("hello there"));
    QCOMPARE(bar.field()->textCursor().position(), 11);
}

void TestFeaturesConversationInput::replyPreview()
{
    ChatInputBar bar;
    // isVisible() on the preview needs a shown parent, so the bar is shown before the first check.
    bar.show();
    bool cancelled = false;
    bar.setOnCancelReply([&] { cancelled = true; });
    QVERIFY(!bar.replyPreview()->isVisible());
    ChatMessage target;
    target.mid = 5;
    target.text = QStringLiteral("the original");
    target.senderName = QStringLiteral("bob");
    bar.setReplyingTo(target);
    QVERIFY(bar.replyPreview()->isVisible());
    QCOMPARE(bar.replyTitle(), QStringLiteral("Replying to bob"));
    // The sender name is still "bob" here, so the title "Replying to Me" shows that isMe takes
    // precedence over the name.
    target.isMe = true;
    bar.setReplyingTo(target);
    QCOMPARE(bar.replyTitle(), QStringLiteral("Replying to Me"));
    target.isMe = false;
    // With isMe false again and no name at all, the title falls back to "Unknown" instead of
    // ending in an empty name.
    target.senderName.reset();
    bar.setReplyingTo(target);
    QCOMPARE(bar.replyTitle(), QStringLiteral("Replying to Unknown"));
    // The button is found by its object name, so "cancelReply" has to stay in step with the bar.
    // The callback here just records the click; the preview is checked as hidden after
    // setReplyingTo(std::nullopt), the call that clears the target.
    bar.replyPreview()->findChild<QToolButton*>(QStringLiteral("cancelReply"))->click();
    QVERIFY(cancelled);
    bar.setReplyingTo(std::nullopt);
    QVERIFY(!bar.replyPreview()->isVisible());
}

// The limit depends on the available height and the text scale: at 700 a doubled scale lowers it
// from 5 lines to 4, and a height of just 100 still leaves 2.
void TestFeaturesConversationInput::maxLines_data()
{
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("lines");
    QTest::newRow("700 at 1") << 700.0 << 1.0 << 5;
    QTest::newRow("700 at 2") << 700.0 << 2.0 << 4;
    QTest::newRow("tiny") << 100.0 << 1.0 << 2;
}

void TestFeaturesConversationInput::maxLines()
{
    QFETCH(double, height);
    QFETCH(double, scale);
    QFETCH(int, lines);
    QCOMPARE(ChatInputBar::maxInputLinesFor(height, scale), lines);
}

// The index is the position of the "@" that opens a mention, or -1 for none. In "hi @al" the
// characters before it take 0 to 2, which gives 3. In "@ab@cd" the last "@" follows a letter, and
// the search does not go back to the valid one at 0. A tab does not count as the blank before "@".
void TestFeaturesConversationInput::trigger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::newRow("at start") << "@" << 0;
    QTest::newRow("after space") << "hi @al" << 3;
    QTest::newRow("after line feed") << "hi\n@al" << 3;
    QTest::newRow("after a letter") << "mail@al" << -1;
    QTest::newRow("last @ decides") << "@ab@cd" << -1;
    QTest::newRow("space after query") << "hi @al " << -1;
    QTest::newRow("tab before @") << "hi\t@al" << -1;
    QTest::newRow("no @") << "hello" << -1;
}

void TestFeaturesConversationInput::trigger()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QCOMPARE(MentionTextField::findMentionTrigger(text), index);
}

// The query may match anywhere in the name: "al" is found in "Sally" and "Hal" too. The limit
// shows in the empty query, where five candidates give four and "Hal" drops out.
void TestFeaturesConversationInput::filter_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    const QStringList all{"alice", "Albert", "bob", "Sally", "Hal"};
    QTest::newRow("al, any case, in order, four at most") << "al" << QStringList{"alice", "Albert", "Sally", "Hal"};
    QTest::newRow("empty query: first four") << "" << QStringList{"alice", "Albert", "bob", "Sally"};
    QTest::newRow("nothing") << "zz" << QStringList{};
}

void TestFeaturesConversationInput::filter()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    const auto candidates = people({"alice", "Albert", "bob", "Sally", "Hal"});
    QCOMPARE(namesOf(MentionTextField::filterUsers(candidates, query)), expected);
}

void TestFeaturesConversationInput::suggestionsAndChoice()
{
    // The window is on the stack and owns the layout, the field and the line edit, which are
    // therefore deleted with it. The line edit is there to take the focus at the end.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new MentionTextField(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(field);
    layout->addWidget(other);
    window.resize(400, 300);
    window.show();
    // Focus is given by the window system and may come late, so the test waits for the exposed
    // window and then for the focus before it types.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    field->setCandidates(people({"alice", "Albert", "bob", "Sally"}));
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());

    QTest::keyClicks(field, QStringLiteral("hi @al"));
    QVERIFY(field->suggestionsShown());
    QCOMPARE(namesOf(field->suggestions()), QStringList({"alice", "Albert", "Sally"}));
    // The list opens upwards, left-aligned with the field.
    const QPoint fieldTop = field->mapTo(&window, QPoint(0, 0));
    // QRect::bottom() is y + height - 1, so adding 1 gives the first row below the list, which
    // must lie 4 pixels above the field. With the field's top at 200 that row is 196. The
    // comparison uses window coordinates, so the list's parent must share them.
    QCOMPARE(field->suggestionList()->geometry().bottom() + 1, fieldTop.y() - 4);
    QCOMPARE(field->suggestionList()->x(), fieldTop.x());

    // The space ends the query: "hi @al " no longer has a mention trigger, as in the trigger
    // table.
    QTest::keyClick(field, Qt::Key_Space);
    QVERIFY(!field->suggestionsShown());

    // Choosing by pointer replaces only the typed word, here "@al" of "hi @alice".
    field->setPlainText(QStringLiteral("hi @alice"));
    QTextCursor cursor = field->textCursor();
    // Position 6 is right behind "@al", so the query is "al" although the text goes on with "ice".
    // That gives the three tiles alice, Albert and Sally.
    cursor.setPosition(6);
    field->setTextCursor(cursor);
    QVERIFY(field->suggestionsShown());
    auto tiles = field->suggestionList()->findChildren<QPushButton*>(QStringLiteral("mentionTile"));
    QCOMPARE(tiles.size(), 3);
    QTest::mouseClick(tiles.first(), Qt::LeftButton);
    // "@al" becomes "@alice " with a space behind it, and the untouched "ice" follows. The caret
    // stands after the inserted space: 3 for "hi " plus 7 gives 10.
    QCOMPARE(field->toPlainText(), QStringLiteral("hi @alice ice"));
    QCOMPARE(field->textCursor().position(), 10);
    QVERIFY(!field->suggestionsShown());
    // The click lands on a button, yet the field must have the focus afterwards so that typing can
    // go on.
    QVERIFY(field->hasFocus());

    // No candidates: never shown.
    field->setCandidates({});
    // The typed text is a valid trigger, a blank followed by "@", so it is the empty candidate
    // list that keeps the suggestions away.
    QTest::keyClicks(field, QStringLiteral(" @"));
    QVERIFY(!field->suggestionsShown());

    // Losing focus hides the list after 150 ms.
    field->setCandidates(people({"alice"}));
    // This continues the "@" typed above: the query is now "a", which matches the new candidate
    // alice.
    QTest::keyClicks(field, QStringLiteral("a"));
    QVERIFY(field->suggestionsShown());
    other->setFocus();
    QTRY_VERIFY(!field->suggestionsShown());
}

// With the list open, Return still goes to the bar's send rule and is not taken as a choice of the
// first suggestion.
void TestFeaturesConversationInput::enterStillSendsWhileSuggestionsShow()
{
    ChatInputBar bar;
    bar.resize(500, 200);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    int sent = 0;
    bar.setOnSend([&] { ++sent; });
    bar.setMentionUsers(people({"alice"}));
    bar.field()->setFocus();
    QTRY_VERIFY(bar.field()->hasFocus());
    QTest::keyClicks(bar.field(), QStringLiteral("@a"));
    QVERIFY(bar.field()->suggestionsShown());
    QTest::keyClick(bar.field(), Qt::Key_Return);
    QCOMPARE(sent, 1);
}

// The class with Q_OBJECT is declared in this .cpp, so the moc output has to be included at the
// end, after the class is complete.
ORVANE_TEST_MAIN(TestFeaturesConversationInput)
#include "tst_features_conversation_input.moc"
