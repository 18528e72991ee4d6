/*
 * Types into a plain text field with simulated keys and checks which sticker suggestions open,
 * where they sit and what a click puts into the text. Each test first starts the signed-in fixture
 * with the packs it needs and then calls openField(), which builds a new window and ties a helper
 * to its field. From there the keys go to the field, and the tests read the helper's query and
 * overlay, the field's text and caret, and the codes collected in m_inserted.
 */
#include "features/stickers/sticker_autocomplete_overlay.h"
#include "features/stickers/sticker_input_helper.h"
#include "sticker_test_fixture.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

class TestStickerAutocomplete : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test, also after a failed one. The window goes while the login is still up;
    // if the test stopped before openField(), m_window is null and the delete does nothing.
    void cleanup()
    {
        delete m_window;
        m_f.login.reset();
    }

    void typingAColonQueryShowsSuggestionsAboveTheField()
    {
        QVERIFY(m_f.start({stickertest::kCatsPack, stickertest::kBlobPack}));
        openField();
        QTest::keyClicks(m_field, QStringLiteral("hello :ca"));
        // The query is the text after the colon, without the colon. value_or() lets a missing
        // query fail the comparison instead of reading an empty optional.
        QCOMPARE(m_helper->activeQuery().value_or(QString()), QStringLiteral("ca"));
        QTRY_VERIFY(m_helper->suggestionsShown());
        StickerAutocompleteOverlay* overlay = m_helper->overlay();
        // "ca" matches the three stickers of "cats" and none of "blob".
        QCOMPARE(overlay->tiles().size(), 3);
        QVERIFY(overlay->width() <= 300 && overlay->height() <= 240);
        // Bottom-left corner 4 px above the field's top-left corner.
        const QPoint fieldTopLeft = m_field->mapTo(m_window, QPoint(0, 0));
        // QRect's bottom is top + height - 1, hence the extra pixel: an overlay at y 100 with
        // height 50 has bottom 149, so its edge is 150, right for a field at 154.
        QCOMPARE(overlay->geometry().bottomLeft() + QPoint(0, 1), fieldTopLeft - QPoint(0, 4));
        QTRY_VERIFY(overlay->tiles().at(0)->image()->phase() == StickerImage::Phase::shown);
        ovtest::saveShot(*m_window, QStringLiteral("sticker-autocomplete"));

        // Typing goes on in the field and narrows the list.
        QTest::keyClicks(m_field, QStringLiteral("ts+sl"));
        // The overlay can be gone while this polls; -1 stands for that and can't match the
        // expected 1.
        QTRY_COMPARE(m_helper->overlay() ? m_helper->overlay()->tiles().size() : -1, 1);
        QVERIFY(m_field->hasFocus());
        QCOMPARE(m_field->toPlainText(), QStringLiteral("hello :cats+sl"));

        // A click on the row puts the code in place and records the use.
        QTest::mouseClick(m_helper->overlay()->tiles().at(0), Qt::LeftButton);
        QCOMPARE(m_field->toPlainText(), QStringLiteral("hello :cats+sleep:"));
        // Six characters of "hello " and twelve of ":cats+sleep:" put the caret at 18, behind the
        // closing colon.
        QCOMPARE(m_field->textCursor().position(), 18);
        QCOMPARE(m_inserted, QStringList{QStringLiteral(":cats+sleep:")});
        QVERIFY(!m_helper->activeQuery());
        QTRY_VERIFY(!m_helper->overlay());
        // value(0) gives a default item for an empty list, so a use that was not recorded fails
        // the comparison instead of crashing.
        QCOMPARE(RecentStickers::instance().items().value(0).stickerSlug, QStringLiteral("sleep"));
    }

    void insertingInTheMiddleKeepsTheRest()
    {
        QVERIFY(m_f.start({stickertest::kCatsPack}));
        openField();
        QTest::keyClicks(m_field, QStringLiteral("hello  world"));
        QTextCursor cursor = m_field->textCursor();
        // Position 6 lies between the two spaces, so one stays on each side of the code. The caret
        // then ends at 6 + 11 = 17, before the second space.
        cursor.setPosition(6);
        m_field->setTextCursor(cursor);
        QTest::keyClicks(m_field, QStringLiteral(":ca"));
        QTRY_VERIFY(m_helper->suggestionsShown());
        QTest::mouseClick(m_helper->overlay()->tiles().at(0), Qt::LeftButton);
        QCOMPARE(m_field->toPlainText(), QStringLiteral("hello :cats+wave: world"));
        QCOMPARE(m_field->textCursor().position(), 17);
    }

    void caretLeavingTheQueryHidesAtOnce()
    {
        QVERIFY(m_f.start({stickertest::kCatsPack}));
        openField();
        QTest::keyClicks(m_field, QStringLiteral("hi :ca"));
        QTRY_VERIFY(m_helper->suggestionsShown());
        QTest::keyClick(m_field, Qt::Key_Home);
        // Checked without polling: the hiding has to be done by the time the key press returns,
        // unlike the delayed one on focus loss.
        QVERIFY(!m_helper->activeQuery());
        QVERIFY(!m_helper->suggestionsShown());
        // Back at the end of the query: shown again.
        QTest::keyClick(m_field, Qt::Key_End);
        QTRY_VERIFY(m_helper->suggestionsShown());
    }

    void focusLossHidesAfterTheDelay()
    {
        QVERIFY(m_f.start({stickertest::kCatsPack}));
        openField();
        QTest::keyClicks(m_field, QStringLiteral(":ca"));
        QTRY_VERIFY(m_helper->suggestionsShown());
        m_other->setFocus();
        QVERIFY(!m_field->hasFocus());
        QVERIFY(m_helper->suggestionsShown()); // not at once
        QTRY_VERIFY(!m_helper->suggestionsShown());
        QVERIFY(!m_helper->activeQuery());
    }

    void nothingWithoutCollectedPacks()
    {
        QVERIFY(m_f.start({}));
        openField();
        QTest::keyClicks(m_field, QStringLiteral("hi :ca"));
        // The query is recognised even with no pack to match it; what stays away is the list.
        QCOMPARE(m_helper->activeQuery().value_or(QString()), QStringLiteral("ca"));
        QTest::qWait(50); // the collection loads again for the new list
        QTRY_COMPARE(MyStickerPacks::instance().state(), MyStickerPacks::State::data);
        QVERIFY(!m_helper->suggestionsShown());
        QVERIFY(!m_helper->overlay() || !m_helper->overlay()->isVisible());
    }

    void anotherOpenListGoesFirst()
    {
        QVERIFY(m_f.start({stickertest::kCatsPack}));
        openField();
        bool otherOpen = true;
        // The callback reads the local by reference, so the change below is seen at the next typed
        // character.
        m_helper->setOtherPopupOpen([&otherOpen] { return otherOpen; });
        QTest::keyClicks(m_field, QStringLiteral(":ca"));
        QVERIFY(!m_helper->overlay());
        otherOpen = false;
        QTest::keyClicks(m_field, QStringLiteral("t"));
        QTRY_VERIFY(m_helper->suggestionsShown());
    }

private:
    void openField()
    {
        m_inserted.clear();
        m_window = new QWidget();
        m_window->resize(520, 420);
        auto* column = new QVBoxLayout(m_window);
        // The stretch pushes the fields to the bottom and leaves room in the 420 px window for an
        // overlay of up to 240 px above them.
        column->addStretch();
        m_other = new QLineEdit(m_window);
        column->addWidget(m_other);
        m_field = new QPlainTextEdit(m_window);
        m_field->setFixedHeight(60);
        column->addWidget(m_field);
        m_helper = new StickerInputHelper(
            m_field, [this](const QString& code) { m_inserted << code; }, m_window);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_window->activateWindow();
        m_field->setFocus();
        QTRY_VERIFY(m_field->hasFocus());
    }

    stickertest::Fixture m_f;
    // Turns null when the window is deleted, so cleanup() can't delete it twice.
    QPointer<QWidget> m_window;
    // This and the two pointers below are set by openField() and are not to be used after
    // cleanup().
    QPlainTextEdit* m_field = nullptr;
    QLineEdit* m_other = nullptr;
    StickerInputHelper* m_helper = nullptr;
    QStringList m_inserted;
};

ORVANE_TEST_MAIN(TestStickerAutocomplete)
#include "tst_features_sticker_autocomplete.moc"
