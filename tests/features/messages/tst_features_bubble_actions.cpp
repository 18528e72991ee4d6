/*
 * Checks which actions a message offers and how a bubble brings them up. The first tests are pure:
 * they build MessageBubbleParams, turn them into an action list with buildMessageActions and
 * compare kinds, labels, colours and geometry. The later ones put real MessageBubbleView widgets
 * on screen, feed them mouse events or direct schedule calls, and then look at signals and at the
 * open menu. Those depend on the shortened delays that initTestCase sets before they run, and
 * their fixed waits are chosen to outlast them.
 */
#include "base/app_localizations.h"
#include "features/messages/bubble/message_bubble_view.h"
#include "features/messages/bubble/message_hover_action_menu.h"
#include "support/test_registry.h"
#include "support/ui_probes.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

// Lets the struct travel through the QVariant columns of a data table (addColumn and QFETCH). It
// has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(MessageBubbleParams)

namespace {

using Kind = MessageActionKind;

using uiprobe::en;

// The baseline most tests start from: a message with a server number and three callbacks, every
// permission flag left at its default. On its own it yields copy, reply and forward.
MessageBubbleParams liveParams()
{
    MessageBubbleParams params;
    params.message.id = QStringLiteral("a1");
    // A set number is what makes reply, forward and select possible; the "unsent" row resets it
    // and loses those three.
    params.message.mid = 5;
    params.message.text = QStringLiteral("hello");
    params.message.timestamp = QDateTime::currentDateTime();
    params.onReply = [](const ChatMessage&) {};
    params.onForward = [](const ChatMessage&) {};
    // Present in the baseline although recall is not offered there: the callback alone is not
    // enough, canRecall must be set too.
    params.onRecall = [](const ChatMessage&) {};
    return params;
}

// Keeps the order of the list, so the comparisons below check the order of the actions as well as
// their presence.
QList<Kind> kindsOf(const QList<MessageAction>& actions)
{
    QList<Kind> kinds;
    for (const MessageAction& action : actions)
        kinds.append(action.kind);
    return kinds;
}

// Turns kinds into one readable string, for example "reply,forward", so that a failed compare
// prints the difference. An empty list gives an empty string, which is how the tables write
// "offers nothing".
QString names(const QList<Kind>& kinds)
{
    // Indexed by the numeric value of the kind, so the order must match the enum and a new kind
    // needs its entry at the same place.
    static const char* text[] = {"copy",    "reply",  "forward", "select",  "pin",
                                 "essence", "recall", "delete",  "original"};
    QStringList out;
    for (const Kind kind : kinds)
        out << QLatin1String(text[static_cast<int>(kind)]);
    return out.join(u',');
}

// withSelect separates the action sheet (true) from the hover toolbar and context menu (false).
// The error colour is a plain red so that labels_and_colours can recognise it in the result.
MessageActionContext context(bool withSelect, const QString& stat = {})
{
    MessageActionContext c;
    c.l10n = &en();
    c.errorColor = Qt::red;
    c.withSelectMultiple = withSelect;
    c.viewerStat = stat;
    return c;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once per row of
// its _data partner. As the class uses Q_OBJECT inside a source file, its moc output is included
// at the end, after the definition.
class TestBubbleActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Moves the standard paths to test locations, so it comes before anything that could look
        // up a path of the real user.
        QStandardPaths::setTestModeEnabled(true);
        // Short timings keep the interaction tests quick; the ratios stay.
        MessageBubbleTimings::instance() = {24, 50, 100, 12.0};
    }

    // Which actions each way of access offers.
    void access_paths_data()
    {
        // The last three columns hold the expected kinds as names() writes them, one for each way
        // of access.
        QTest::addColumn<MessageBubbleParams>("params");
        QTest::addColumn<QString>("stat");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("hover");
        QTest::addColumn<QString>("menu");

        MessageBubbleParams all = liveParams();
        all.canPin = true;
        all.essenceEnabled = true;
        all.canRecall = true;
        all.onDelete = [](const ChatMessage&) {};
        all.onEnterSelectionMode = [] {};
        // The same message gives three lists: the sheet has everything, the context menu lacks
        // select, and the hover toolbar lacks both copy and select.
        QTest::newRow("everything") << all << QString() << "copy,reply,forward,select,pin,essence,recall,delete"
                                    << "reply,forward,pin,essence,recall,delete"
                                    << "copy,reply,forward,pin,essence,recall,delete";

        // Starts from the full set, so what disappears is due to the missing number alone. Pin,
        // essence, recall and delete do not depend on it.
        MessageBubbleParams unsent = all;
        unsent.message.mid.reset();
        QTest::newRow("unsent") << unsent << QString() << "copy,pin,essence,recall,delete"
                                << "pin,essence,recall,delete"
                                << "copy,pin,essence,recall,delete";

        // The sheet asks for select, but without onEnterSelectionMode there is nothing to enter
        // and the entry stays away.
        MessageBubbleParams plain = liveParams();
        QTest::newRow("no selection callback") << plain << QString() << "copy,reply,forward"
                                               << "reply,forward"
                                               << "copy,reply,forward";

        MessageBubbleParams noEssence = liveParams();
        noEssence.canPin = true;
        QTest::newRow("pin without essence") << noEssence << QString() << "copy,reply,forward,pin"
                                             << "reply,forward,pin"
                                             << "copy,reply,forward,pin";

        // A recalled message keeps none of its usual actions, not even delete with its callback
        // set. What remains for root is the view of the original text, and the hover toolbar does
        // not carry that.
        MessageBubbleParams recalled = liveParams();
        recalled.message.isDeleted = true;
        recalled.onDelete = [](const ChatMessage&) {};
        QTest::newRow("recalled, root") << recalled << QStringLiteral("root") << "original"
                                        << ""
                                        << "original";
        // Same parameters, other viewer: the viewer's stat alone decides whether the original is
        // offered.
        QTest::newRow("recalled, user") << recalled << QStringLiteral("user") << ""
                                        << ""
                                        << "";

        // The root stat adds nothing while the message is live; the expected lists equal those of
        // an ordinary viewer.
        MessageBubbleParams rootLive = liveParams();
        QTest::newRow("root on a live message") << rootLive << QStringLiteral("root") << "copy,reply,forward"
                                                << "reply,forward"
                                                << "copy,reply,forward";
    }
    void access_paths()
    {
        QFETCH(MessageBubbleParams, params);
        QFETCH(QString, stat);
        QFETCH(QString, sheet);
        QFETCH(QString, hover);
        QFETCH(QString, menu);
        QCOMPARE(names(kindsOf(buildMessageActions(params, context(true, stat)))), sheet);
        // Hover and menu are two filters over this one list, built without select; the sheet above
        // uses its list unfiltered.
        const QList<MessageAction> plain = buildMessageActions(params, context(false, stat));
        QCOMPARE(names(kindsOf(filterActions(plain, isHoverKind))), hover);
        QCOMPARE(names(kindsOf(filterActions(plain, isMenuKind))), menu);
    }

    void labels_and_colours()
    {
        MessageBubbleParams params = liveParams();
        params.canPin = true;
        params.isPinned = true;
        params.essenceEnabled = true;
        params.isEssence = true;
        params.canRecall = true;
        // The fixed indexes below rely on this list being copy, reply, forward, pin, essence,
        // recall, that is 0 to 5. Select is not asked for and delete has no callback, so neither
        // shifts them.
        const QList<MessageAction> actions = buildMessageActions(params, context(false));
        QCOMPARE(actions[3].label, QStringLiteral("Unpin"));
        QCOMPARE(actions[3].color, std::optional<QColor>(Qt::red));
        QCOMPARE(actions[4].label, QStringLiteral("Remove from essence"));
        QCOMPARE(actions[5].label, QStringLiteral("Recall"));
        QCOMPARE(actions[5].color, std::optional<QColor>(Qt::red));
        params.isPinned = false;
        const QList<MessageAction> unpinned = buildMessageActions(params, context(false));
        QCOMPARE(unpinned[3].label, QStringLiteral("Pin"));
        // An action in its normal state carries no colour at all, rather than some default one.
        QVERIFY(!unpinned[3].color);
    }

    void callbacks_receive_the_message()
    {
        MessageBubbleParams params = liveParams();
        QString replied;
        params.onReply = [&](const ChatMessage& m) { replied = m.id; };
        params.canPin = true; // no pin callback: tapping does nothing
        const QList<MessageAction> actions = buildMessageActions(params, context(false));
        actions[1].onTap();
        QCOMPARE(replied, QStringLiteral("a1"));
        // There is nothing to compare afterwards: the check is that invoking an action without a
        // handler returns normally.
        actions[3].onTap();
    }

    void hover_menu_geometry_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("width");
        // Width does not grow in proportion to the number of buttons: three times as many would
        // make 3 * 64 = 192, yet 228 is expected.
        QTest::newRow("reply and forward") << 2 << 64;
        QTest::newRow("six buttons") << 6 << 228;
    }
    void hover_menu_geometry()
    {
        QFETCH(int, count);
        QFETCH(int, width);
        MessageBubbleParams params = liveParams();
        params.canPin = true;
        params.essenceEnabled = true;
        params.canRecall = true;
        params.onDelete = [](const ChatMessage&) {};
        QList<MessageAction> hover = filterActions(buildMessageActions(params, context(false)), isHoverKind);
        // With everything enabled the toolbar has six actions, reply and forward first, so a count
        // of 2 keeps just those and a count of 6 keeps the whole list.
        hover = hover.mid(0, count);
        QCOMPARE(hoverMenuWidth(hover), width);
    }

    // Arguments are the body, the window size and the menu width. The wanted place is 4 px inside
    // the body's right edge and 32 px above its top: 200 - 32 = 168. In the second case this gives
    // x = 0 + 100 - 228 - 4 = -132 and y = 10 - 32 = -22, both raised to 4. In the third it gives
    // 768 and 668, lowered to 568 and 564.
    void hover_menu_stays_inside_the_window()
    {
        // Right-aligned just above the body.
        QCOMPARE(hoverMenuPosition(QRect(100, 200, 300, 50), QSize(800, 600), 228), QPoint(100 + 300 - 228 - 4, 168));
        // Near the top-left corner: clamped 4 px inside.
        QCOMPARE(hoverMenuPosition(QRect(0, 10, 100, 40), QSize(800, 600), 228), QPoint(4, 4));
        // Near the bottom-right corner.
        QCOMPARE(hoverMenuPosition(QRect(700, 700, 300, 40), QSize(800, 600), 228), QPoint(800 - 228 - 4, 600 - 36));
    }

    void action_sheet_dividers()
    {
        MessageBubbleParams params = liveParams();
        params.canPin = true;
        params.essenceEnabled = true;
        params.canRecall = true;
        params.onDelete = [](const ChatMessage&) {};
        params.onEnterSelectionMode = [] {};
        QWidget window;
        window.resize(600, 800);
        window.show();
        QWidget* sheet = showMessageActionSheet(&window, buildMessageActions(params, context(true)));
        QVERIFY(sheet);
        // Copy | Reply Forward Select | Pin | Essence | Recall | Delete
        QCOMPARE(sheet->findChildren<QWidget*>(QStringLiteral("action-divider")).size(), 5);
        // A lower bound, so that further buttons in the sheet beside the eight actions do not
        // break the test.
        QCOMPARE(sheet->findChildren<QPushButton*>().size() >= 8, true);
        // With no actions no sheet is made and the result is null, so callers must be ready for
        // that.
        QVERIFY(!showMessageActionSheet(&window, {}));
    }

    // Long press: 500 ms still (here 100 ms), cancelled beyond 12 px.
    void long_press_data()
    {
        QTest::addColumn<int>("moveBy");
        QTest::addColumn<bool>("opens");
        QTest::newRow("still") << 0 << true;
        QTest::newRow("12 px") << 12 << true;
        QTest::newRow("13 px") << 13 << false;
    }
    void long_press()
    {
        QFETCH(int, moveBy);
        QFETCH(bool, opens);
        QWidget window;
        window.resize(600, 700);
        auto* layout = new QVBoxLayout(&window);
        auto* view = new MessageBubbleView(liveParams(), &window);
        layout->addWidget(view);
        layout->addStretch(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy sheets(view, &MessageBubbleView::actionSheetShown);
        // The centre of the content, so that the press lands on the bubble and not on the blank
        // part of the row.
        const QPoint start = view->bubble().contentRect().center();
        QTest::mousePress(view, Qt::LeftButton, {}, start);
        // Built by hand as a drag looks: no button changed, the left one still held.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(moveBy, 0)),
                         view->mapToGlobal(QPointF(start + QPoint(moveBy, 0))), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(view, &move);
        // More than twice the 100 ms of the long press, so a press that should have been cancelled
        // gets ample time to fire.
        QTest::qWait(220);
        QCOMPARE(sheets.size(), opens ? 1 : 0);
        // Released only after the check, since the press has to be held for the whole wait.
        QTest::mouseRelease(view, Qt::LeftButton, {}, start);
    }

    void secondary_press_never_arms_long_press()
    {
        MessageBubbleView view(liveParams());
        // The view has no layout here, so it must be given the height that belongs to its width.
        view.resize(600, view.heightForWidth(600));
        view.show();
        QTest::mousePress(&view, Qt::RightButton, {}, QPoint(100, 20));
        QVERIFY(!view.longPressArmed());
        QTest::mouseRelease(&view, Qt::RightButton, {}, QPoint(100, 20));
        // Primary and secondary together do not arm it either.
        QMouseEvent both(QEvent::MouseButtonPress, QPointF(100, 20), view.mapToGlobal(QPointF(100, 20)), Qt::LeftButton,
                         Qt::LeftButton | Qt::RightButton, {});
        // Delivered synchronously, so the armed state can be read on the next line without
        // waiting.
        QApplication::sendEvent(&view, &both);
        QVERIFY(!view.longPressArmed());
    }

    void right_click_menu()
    {
        MessageBubbleView view(liveParams());
        view.resize(600, view.heightForWidth(600));
        view.show();
        // Guarded pointers, because a menu may be destroyed once it closes; a deleted one then
        // reads as null.
        QList<QPointer<QMenu>> menus;
        connect(&view, &MessageBubbleView::contextMenuShown, this, [&](QMenu* menu) { menus.append(menu); });
        QTest::mousePress(&view, Qt::RightButton, {}, QPoint(100, 20));
        QTest::mouseRelease(&view, Qt::RightButton, {}, QPoint(100, 20));
        QCOMPARE(menus.size(), 1);
        QVERIFY(menus.first());
        // Copy, reply and forward. A separator would count as an action too, so this also says
        // there is none.
        QCOMPARE(menus.first()->actions().size(), 3);
        menus.first()->close();

        // A recalled message seen by an ordinary user offers nothing: no menu, no sheet.
        MessageBubbleParams recalled = liveParams();
        recalled.message.isDeleted = true;
        MessageBubbleView empty(recalled);
        empty.resize(600, empty.heightForWidth(600));
        empty.show();
        int none = 0;
        connect(&empty, &MessageBubbleView::contextMenuShown, this, [&] { ++none; });
        QSignalSpy sheets(&empty, &MessageBubbleView::actionSheetShown);
        QTest::mousePress(&empty, Qt::RightButton, {}, QPoint(100, 10));
        QTest::mouseRelease(&empty, Qt::RightButton, {}, QPoint(100, 10));
        QTest::mousePress(&empty, Qt::LeftButton, {}, QPoint(100, 10));
        // Long enough for the held left press to have opened a sheet if it were going to.
        QTest::qWait(220);
        QCOMPARE(none, 0);
        QCOMPARE(sheets.size(), 0);
    }

    void hover_menu_moves_between_bubbles()
    {
        QWidget window;
        window.resize(600, 500);
        auto* layout = new QVBoxLayout(&window);
        MessageBubbleParams first = liveParams();
        MessageBubbleParams second = liveParams();
        // The ids must differ, because the menu's object name is made from the id of its message.
        second.message.id = QStringLiteral("a2");
        auto* a = new MessageBubbleView(first, &window);
        auto* b = new MessageBubbleView(second, &window);
        layout->addWidget(a);
        layout->addWidget(b);
        layout->addStretch(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        a->scheduleShowHoverActions();
        QTRY_VERIFY(a->hoverMenu());
        QCOMPARE(a->hoverMenu()->objectName(), QStringLiteral("message-actions-a1"));
        // The owner is kept for the class and not per view, which is how one bubble can close the
        // menu of another.
        QCOMPARE(MessageBubbleView::openHoverMenuOwner(), a);
        // Entering the next bubble closes the first menu at once.
        b->scheduleShowHoverActions();
        QVERIFY(!a->hoverMenu());
        // The old menu is gone right away while the new one still waits for its own show delay, so
        // for a moment neither is open.
        QVERIFY(!b->hoverMenu());
        QTRY_VERIFY(b->hoverMenu());
        QCOMPARE(MessageBubbleView::openHoverMenuOwner(), b);

        // Leaving the row and entering the menu in time keeps it.
        b->scheduleHideHoverActions();
        // The signal is raised by hand in the same turn of the event loop, before the pending hide
        // could run out.
        Q_EMIT b->hoverMenu()->entered();
        // Outlasts each delay set in initTestCase, so a hide that was not cancelled would have
        // happened by now.
        QTest::qWait(120);
        QVERIFY(b->hoverMenu());
        // Leaving the menu closes it after the delay.
        Q_EMIT b->hoverMenu()->left();
        QTRY_VERIFY(!b->hoverMenu());
        QVERIFY(!MessageBubbleView::openHoverMenuOwner());
    }

    void selection_mode_has_no_hover_menu()
    {
        MessageBubbleParams params = liveParams();
        params.selectionMode = true;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* view = new MessageBubbleView(params, &window);
        layout->addWidget(view);
        window.resize(600, 300);
        window.show();
        view->scheduleShowHoverActions();
        // Absence cannot be polled for, so the test waits well past the show delay before it
        // looks.
        QTest::qWait(100);
        QVERIFY(!view->hoverMenu());
    }

    void recalled_original_text_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("shown");
        // Plain text shows its content as it is; an empty content falls back to a localised notice
        // instead of a blank.
        QTest::newRow("text") << R"({"sender_uid":3,"content":"secret"})" << QStringLiteral("secret");
        QTest::newRow("empty") << R"({"sender_uid":3,"content":""})" << QStringLiteral("No original content available");
        QTest::newRow("file") << R"({"content_type":"file","file_name":"a.txt","content":"h1"})"
                              << QStringLiteral("a.txt\nh1");
        // A file shows its name and, on a second line, its content. Without a name the content
        // takes the first line too, hence the doubled "h1".
        QTest::newRow("file without name") << R"({"content_type":"file","content":"h1"})" << QStringLiteral("h1\nh1");
    }
    void recalled_original_text()
    {
        QFETCH(QString, json);
        QFETCH(QString, shown);
        // The parsed value is dereferenced unchecked, so each row of the table must hold valid
        // JSON.
        QCOMPARE(recalledOriginalText(*parseJson(json), en()), shown);
    }
};

ORVANE_TEST_MAIN(TestBubbleActions)
#include "tst_features_bubble_actions.moc"
