// The editors of the numeric limits on the settings screen, against a private
// preferences file: the automatic preview dropdown and its custom-size dialog,
// the two layout thresholds and the cached rooms slider (ranges, steps, labels
// in each locale, stored values outside the range), and the preview rule of
// file attachments with limits too large to multiply. With ORVANE_SHOT_DIR set
// the cards and the dialog are saved there, in English and Chinese.
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/messages/media/attachment_rules.h"
#include "features/settings/limit_setting_editors.h"
#include "features/settings/lock_setting_editors.h"
#include "features/settings/preview_limit_dialog.h"
#include "features/settings/setting_editors.h"
#include "features/settings/settings_entry_list.h"
#include "models/file_attachment.h"
#include "models/settings_catalogue.h"
#include "models/settings_service.h"
#include "support/screenshot.h"
#include "support/shell_lock_fixture.h"
#include "ui/kit_button.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include <limits>
#include <memory>

namespace {

// Searches every widget in the application, not just top-level ones, so a dialog is found whether
// it is a window of its own or sits inside another. Hidden widgets are skipped, which lets a null
// result stand for "the dialog has closed" even if the object still exists.
template <typename T>
T* shownLimitWidget()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible()) return found;
    }
    return nullptr;
}

// The fallback of -1 keeps "nothing stored" apart from a stored 0, which is a real value meaning
// off for the preview limit. It only works because none of the tests stores -1.
qint64 storedInt(const char* key, qint64 fallback = -1)
{
    return SettingsService::instance().getValue<qint64>(QString::fromLatin1(key), fallback);
}

} // namespace

// Qt Test runs each slot that has a _data partner once per row, with init() and cleanup() around
// each row, so every row starts with its own preferences and no window. Tests store values first,
// then call openEditors(), then look widgets up by setting key and object name.
class TestSettingsLimits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void slidersShowAndClamp_data();
    void slidersShowAndClamp();
    void sliderStepsStoreAtOnce();
    void thresholdsFollowTheLayoutMode();
    void previewDropdown_data();
    void previewDropdown();
    void previewDropdownStoresChoices();
    void customPreviewDialog();
    void customPreviewText_data();
    void customPreviewText();
    void attachmentRuleWithHugeLimits_data();
    void attachmentRuleWithHugeLimits();
    void screenshots_data();
    void screenshots();

private:
    void openEditors();
    QWidget* row(const QString& key) const;
    // Null when the row is missing, or when no descendant has both this name and type T, so
    // callers check the pointer before using it.
    template <typename T>
    T* inRow(const QString& key, const QString& name) const
    {
        QWidget* r = row(key);
        return r ? r->findChild<T*>(name) : nullptr;
    }

    // Declared before the window so that it is destroyed after it: members go in reverse order,
    // and the editors read and write the settings.
    std::unique_ptr<ShellPreferences> m_prefs;
    std::unique_ptr<QWidget> m_window;
};

void TestSettingsLimits::initTestCase()
{
    // This and the registration below are needed before the first openEditors() call, and once is
    // enough for the whole run.
    SettingsEntryList::setBuildAllForTests(true); // rows are looked up without scrolling to them
    registerLockSettingEditors();
}

void TestSettingsLimits::init()
{
    // Set back to English before each row, because some rows switch to another locale and the next
    // test compares English labels.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    // A new instance per row is what lets tests rely on absent values, such as the split threshold
    // reading -1 after only the other sliders were moved.
    m_prefs = std::make_unique<ShellPreferences>();
}

// The order matters: the editors go first, then any dialog still on screen, then pending events
// are handled, and only after that the preferences they may still use. The screenshot test ends
// with its dialog open and relies on the loop here to close it.
void TestSettingsLimits::cleanup()
{
    m_window.reset();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) widget->close();
    }
    QCoreApplication::processEvents();
    m_prefs.reset();
}

// Builds the real editor of each limit in one visible window. A failed check in here returns only
// from this helper, not from the test that called it, so tests still verify the widgets they look
// up.
void TestSettingsLimits::openEditors()
{
    m_window = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(m_window.get());
    for (const char* key :
         {"automaticPreviewMaxMiB", "wideScreenThreshold", "splitScreenThreshold", "maxCachedRooms"}) {
        const std::optional<SettingItem> item = SettingsCatalogue::item(QString::fromLatin1(key));
        // The optional is dereferenced on the next line, so an unknown key has to stop here.
        QVERIFY(item);
        column->addWidget(SettingEditors::_buildSettingItem(m_window.get(), *item));
    }
    column->addStretch(1);
    m_window->resize(560, 720);
    m_window->show();
    // Focus and key presses need a window that is really on screen, and the search for dialogs
    // counts only visible widgets.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

QWidget* TestSettingsLimits::row(const QString& key) const
{
    // Rows are found by object name, the setting key with "setting_" in front. Null before
    // openEditors() has run.
    return m_window ? m_window->findChild<QWidget*>(QStringLiteral("setting_") + key) : nullptr;
}

// Positions are step numbers, not values. The thresholds run from 400 to 1200 in 16 steps of 50,
// so 600 sits at (600 - 400) / 50 = 4. The rooms run from 10 to 200 in 19 steps of 10, so 50 sits
// at (50 - 10) / 10 = 4.
void TestSettingsLimits::slidersShowAndClamp_data()
{
    QTest::addColumn<AppLocalizations::Kind>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("slider");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("divisions");
    const auto En = AppLocalizations::Kind::En;
    const auto Zh = AppLocalizations::Kind::Zh;
    const auto Och = AppLocalizations::Kind::Och;
    const QString wide = QStringLiteral("wideScreenThreshold");
    const QString split = QStringLiteral("splitScreenThreshold");
    const QString rooms = QStringLiteral("maxCachedRooms");
    const QString wideSlider = QStringLiteral("thresholdSlider_wideScreenThreshold");
    const QString splitSlider = QStringLiteral("thresholdSlider_splitScreenThreshold");
    const QString roomsSlider = QStringLiteral("roomsSlider");
    const QString px = QStringLiteral("thresholdValue");
    const QString count = QStringLiteral("roomsValue");
    QTest::newRow("wide default") << En << wide << wideSlider << px << QVariant() << "600 px" << 4 << 16;
    QTest::newRow("split default") << En << split << splitSlider << px << QVariant() << "1000 px" << 12 << 16;
    // Outside its range a threshold is clamped in both label and position: 300 reads as 400 px at
    // step 0.
    QTest::newRow("wide below range") << En << wide << wideSlider << px << QVariant(300) << "400 px" << 0 << 16;
    QTest::newRow("wide above range") << En << wide << wideSlider << px << QVariant(5000) << "1200 px" << 16 << 16;
    // Between steps the label keeps the exact value while the handle goes to the nearest step:
    // (830 - 400) / 50 = 8.6, so step 9.
    QTest::newRow("split between steps") << En << split << splitSlider << px << QVariant(830) << "830 px" << 9 << 16;
    // A stored real is rounded for the label, 712.6 to 713, and (712.6 - 400) / 50 = 6.25 puts the
    // handle at step 6.
    QTest::newRow("split as a real") << Zh << split << splitSlider << px << QVariant(712.6) << "713 px" << 6 << 16;
    QTest::newRow("rooms default") << En << rooms << roomsSlider << count << QVariant() << "50 rooms" << 4 << 19;
    // Unlike the thresholds, the rooms label shows the stored number even outside the range; only
    // the handle stops at the end, here step 19 for 500.
    QTest::newRow("rooms above range") << En << rooms << roomsSlider << count << QVariant(500) << "500 rooms" << 19
                                       << 19;
    QTest::newRow("rooms below range") << En << rooms << roomsSlider << count << QVariant(3) << "3 rooms" << 0 << 19;
    QTest::newRow("rooms zh") << Zh << rooms << roomsSlider << count << QVariant(120) << "120 个" << 11 << 19;
    QTest::newRow("rooms och") << Och << rooms << roomsSlider << count << QVariant(10) << "10 個" << 0 << 19;
}

void TestSettingsLimits::slidersShowAndClamp()
{
    QFETCH(AppLocalizations::Kind, kind);
    QFETCH(QString, key);
    QFETCH(QString, slider);
    QFETCH(QString, label);
    QFETCH(QVariant, stored);
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(int, divisions);
    // The locale has to be in place before the editors are built, so that their labels are made in
    // it.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(kind));
    // The stored type matters: a real must reach the store as a double, or the row with 712.6
    // would lose its fraction before the editor saw it. Whole numbers go in as 64-bit integers,
    // and an invalid variant stores nothing.
    if (stored.typeId() == QMetaType::Double)
        SettingsService::instance().setValue(key, stored.toDouble());
    else if (stored.isValid())
        SettingsService::instance().setValue(key, stored.toLongLong());
    openEditors();
    auto* control = inRow<QSlider>(key, slider);
    auto* value = inRow<QLabel>(key, label);
    QVERIFY(control && value);
    QCOMPARE(value->text(), text);
    QCOMPARE(control->minimum(), 0);
    QCOMPARE(control->maximum(), divisions);
    QCOMPARE(control->value(), position);
    QVERIFY(control->isEnabled());
    // Showing a value outside the range does not rewrite it.
    if (stored.typeId() == QMetaType::Double)
        QCOMPARE(SettingsService::instance().getValue<double>(key, -1), stored.toDouble());
    else
        QCOMPARE(SettingsService::instance().getValue<qint64>(key, -1), stored.isValid() ? stored.toLongLong() : -1);
}

// Starts from values outside both ranges, so the first key press shows where a step is counted
// from: the clamped handle position, not the stored number.
void TestSettingsLimits::sliderStepsStoreAtOnce()
{
    SettingsService::instance().setValue(QStringLiteral("wideScreenThreshold"), qint64(300));
    SettingsService::instance().setValue(QStringLiteral("maxCachedRooms"), qint64(500));
    openEditors();
    auto* wide =
        inRow<QSlider>(QStringLiteral("wideScreenThreshold"), QStringLiteral("thresholdSlider_wideScreenThreshold"));
    auto* rooms = inRow<QSlider>(QStringLiteral("maxCachedRooms"), QStringLiteral("roomsSlider"));
    QVERIFY(wide && rooms);
    // Each step of a drag is stored as it happens.
    wide->setFocus();
    QTest::keyClick(wide, Qt::Key_Right);
    // The handle stands at step 0 for the stored 300, so one step right gives 400 + 1 * 50 = 450,
    // not 350. The value is read back without waiting, so the store has to be written within the
    // key press.
    QCOMPARE(storedInt("wideScreenThreshold"), 450);
    QTest::keyClick(wide, Qt::Key_Right);
    QCOMPARE(storedInt("wideScreenThreshold"), 500);
    QTest::keyClick(wide, Qt::Key_End);
    QCOMPARE(storedInt("wideScreenThreshold"), 1200);
    QCOMPARE(inRow<QLabel>(QStringLiteral("wideScreenThreshold"), QStringLiteral("thresholdValue"))->text(),
             u"1200 px"_qs);
    QCOMPARE(wide->toolTip(), u"1200 px"_qs);

    rooms->setFocus();
    QTest::keyClick(rooms, Qt::Key_Left);
    // Stored 500 puts the handle at the last step, 19; one step left is 18, which is 10 + 18 * 10
    // = 190.
    QCOMPARE(storedInt("maxCachedRooms"), 190);
    QTest::keyClick(rooms, Qt::Key_Home);
    QCOMPARE(storedInt("maxCachedRooms"), 10);
    QCOMPARE(inRow<QLabel>(QStringLiteral("maxCachedRooms"), QStringLiteral("roomsValue"))->text(), u"10 rooms"_qs);
    QCOMPARE(rooms->toolTip(), u"10"_qs);
    // The split threshold was never touched.
    QCOMPARE(storedInt("splitScreenThreshold"), -1);
}

// The two thresholds can be changed only in the automatic layout mode; both forced modes disable
// them while they go on showing their stored values. The rooms slider does not depend on the mode.
void TestSettingsLimits::thresholdsFollowTheLayoutMode()
{
    SettingsService::instance().setValue(QStringLiteral("splitScreenThreshold"), qint64(900));
    openEditors();
    auto* wide =
        inRow<QSlider>(QStringLiteral("wideScreenThreshold"), QStringLiteral("thresholdSlider_wideScreenThreshold"));
    auto* split =
        inRow<QSlider>(QStringLiteral("splitScreenThreshold"), QStringLiteral("thresholdSlider_splitScreenThreshold"));
    auto* rooms = inRow<QSlider>(QStringLiteral("maxCachedRooms"), QStringLiteral("roomsSlider"));
    QVERIFY(wide && split && rooms);
    for (const char* mode : {"forceWide", "forceNarrow"}) {
        SettingsService::instance().setValue(QStringLiteral("layoutMode"), QString::fromLatin1(mode));
        // Checked straight after the write with no wait, so open editors have to follow the store
        // synchronously.
        QVERIFY(!wide->isEnabled());
        QVERIFY(!split->isEnabled());
        QVERIFY(rooms->isEnabled());
        QCOMPARE(inRow<QLabel>(QStringLiteral("splitScreenThreshold"), QStringLiteral("thresholdValue"))->text(),
                 u"900 px"_qs);
        split->setFocus();
        QTest::keyClick(split, Qt::Key_Right);
        // A disabled slider ignores the key. Were it enabled, the handle at step 10 would move to
        // 11 and 950 would be stored.
        QCOMPARE(storedInt("splitScreenThreshold"), 900);
    }
    SettingsService::instance().setValue(QStringLiteral("layoutMode"), QStringLiteral("auto"));
    QVERIFY(wide->isEnabled() && split->isEnabled());
}

// The index counts the fixed items: 0 for Off, 1 to 4 for the sizes 1, 10, 50 and 100 MiB, and 5
// for Custom. A stored size without an item of its own gives -1.
void TestSettingsLimits::previewDropdown_data()
{
    QTest::addColumn<qint64>("stored"); // -1: nothing stored
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("shown");
    QTest::newRow("default 10") << qint64(-1) << 2 << "10 MiB";
    QTest::newRow("off") << qint64(0) << 0 << "Off";
    QTest::newRow("100") << qint64(100) << 4 << "100 MiB";
    QTest::newRow("20 is not an item") << qint64(20) << -1 << "20 MiB";
    QTest::newRow("1") << qint64(1) << 1 << "1 MiB";
    // The dropdown shows the stored number as it is; the upper bound applies to what is entered in
    // the custom dialog, not to what is displayed.
    QTest::newRow("beyond the custom bound") << qint64(5'000'000'000'000) << -1 << "5000000000000 MiB";
}

void TestSettingsLimits::previewDropdown()
{
    QFETCH(qint64, stored);
    QFETCH(int, index);
    QFETCH(QString, shown);
    if (stored >= 0) SettingsService::instance().setValue(QStringLiteral("automaticPreviewMaxMiB"), stored);
    openEditors();
    auto* combo = inRow<QComboBox>(QStringLiteral("automaticPreviewMaxMiB"), QStringLiteral("previewLimitDropdown"));
    QVERIFY(combo);
    QCOMPARE(combo->width(), 150);
    const QStringList items = {u"Off"_qs, u"1 MiB"_qs, u"10 MiB"_qs, u"50 MiB"_qs, u"100 MiB"_qs, u"Custom"_qs};
    QCOMPARE(combo->count(), items.size());
    for (int i = 0; i < items.size(); ++i)
        QCOMPARE(combo->itemText(i), items.at(i));
    QCOMPARE(combo->currentIndex(), index);
    // With no current item the combo box has an empty current text, so a size that is not in the
    // list is shown through the placeholder.
    QCOMPARE(index < 0 ? combo->placeholderText() : combo->currentText(), shown);
    QCOMPARE(row(QStringLiteral("automaticPreviewMaxMiB"))->findChild<QLabel*>(QStringLiteral("settingTitle"))->text(),
             u"Automatic file previews"_qs);
}

void TestSettingsLimits::previewDropdownStoresChoices()
{
    openEditors();
    auto* combo = inRow<QComboBox>(QStringLiteral("automaticPreviewMaxMiB"), QStringLiteral("previewLimitDropdown"));
    QVERIFY(combo);
    // Emitting the signal by hand stands in for a user's choice without moving the current index.
    // That "Off" is shown afterwards proves the editor updates the dropdown itself.
    combo->activated(0);
    QCOMPARE(storedInt("automaticPreviewMaxMiB"), 0);
    QCOMPARE(combo->currentText(), u"Off"_qs);
    combo->activated(3);
    QCOMPARE(storedInt("automaticPreviewMaxMiB"), 50);
    // Another writer of the store is followed.
    SettingsService::instance().setValue(QStringLiteral("automaticPreviewMaxMiB"), qint64(7));
    // 7 MiB is not in the list, so the selection made before is cleared and the size moves to the
    // placeholder.
    QCOMPARE(combo->currentIndex(), -1);
    QCOMPARE(combo->placeholderText(), u"7 MiB"_qs);
}

// Walks one row through refused, cancelled, clamped and zero input in turn. The steps build on
// each other: 20 has to survive all the refusals, and the bound stored by the clamped entry is
// what the next dialog opens with.
void TestSettingsLimits::customPreviewDialog()
{
    SettingsService::instance().setValue(QStringLiteral("automaticPreviewMaxMiB"), qint64(20));
    openEditors();
    auto* combo = inRow<QComboBox>(QStringLiteral("automaticPreviewMaxMiB"), QStringLiteral("previewLimitDropdown"));
    QVERIFY(combo);
    auto openCustom = [combo] {
        // A real choice both moves the current index and emits the signal, so both are done here.
        // This makes the later check for index -1 meaningful: the editor has to undo the move to
        // Custom.
        combo->setCurrentIndex(5);
        combo->activated(5);
        // The result of the wait is dropped because a check macro cannot return from a lambda that
        // returns a value; on a timeout the pointer stays null and the caller's check fails.
        PreviewLimitDialog* dialog = nullptr;
        (void)QTest::qWaitFor([&] { return (dialog = shownLimitWidget<PreviewLimitDialog>()) != nullptr; });
        return dialog;
    };
    PreviewLimitDialog* dialog = openCustom();
    QVERIFY(dialog);
    // Until the dialog answers the dropdown still shows the stored size.
    QCOMPARE(combo->currentIndex(), -1);
    QCOMPARE(dialog->field()->text(), u"20"_qs);
    QTRY_VERIFY(dialog->field()->hasFocus());

    // Empty: nothing happens and the dialog stays.
    dialog->field()->clear();
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QCOMPARE(shownLimitWidget<PreviewLimitDialog>(), dialog);
    QCOMPARE(storedInt("automaticPreviewMaxMiB"), 20);
    // Only digits can be typed.
    QTest::keyClicks(dialog->field(), QStringLiteral("-1.5e3 MiB"));
    // Each rejected character is dropped on its own while the rest of the typing goes on, so the
    // 1, 5 and 3 of the typed text remain.
    QCOMPARE(dialog->field()->text(), u"153"_qs);
    // Too large for 64 bits: stays open, stores nothing.
    dialog->field()->clear();
    QTest::keyClicks(dialog->field(), QStringLiteral("99999999999999999999"));
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    QCOMPARE(shownLimitWidget<PreviewLimitDialog>(), dialog);
    QCOMPARE(storedInt("automaticPreviewMaxMiB"), 20);
    // Cancel stores nothing.
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // Closing is waited for, since the dialog need not be gone as soon as the click returns. It
    // also keeps the next search from finding this dialog instead of the new one.
    QTRY_VERIFY(!shownLimitWidget<PreviewLimitDialog>());
    QCOMPARE(storedInt("automaticPreviewMaxMiB"), 20);
    QCOMPARE(combo->placeholderText(), u"20 MiB"_qs);

    // A huge number is brought down to the bound.
    dialog = openCustom();
    QVERIFY(dialog);
    dialog->field()->clear();
    QTest::keyClicks(dialog->field(), QStringLiteral("9000000000000"));
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    QTRY_VERIFY(!shownLimitWidget<PreviewLimitDialog>());
    QCOMPARE(storedInt("automaticPreviewMaxMiB"), PreviewLimitDialog::kMaxMiB);
    QCOMPARE(combo->placeholderText(), u"1048576 MiB"_qs);

    // 0 means off and shows "Off".
    dialog = openCustom();
    QVERIFY(dialog);
    // The dialog opens with the clamped size that was stored, not the number typed before.
    QCOMPARE(dialog->field()->text(), u"1048576"_qs);
    dialog->field()->setText(QStringLiteral("0"));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(!shownLimitWidget<PreviewLimitDialog>());
    QCOMPARE(storedInt("automaticPreviewMaxMiB"), 0);
    QCOMPARE(combo->currentText(), u"Off"_qs);
}

// The parser is stricter than Qt's own number conversion, which accepts a plus sign and
// surrounding blanks. A number that fits in 64 bits but exceeds the bound is lowered to it; one
// that does not fit is refused, so the two neighbours around the 64-bit maximum give different
// results.
void TestSettingsLimits::customPreviewText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("expected"); // -1: refused
    QTest::newRow("empty") << "" << qint64(-1);
    QTest::newRow("zero") << "0" << qint64(0);
    QTest::newRow("leading zeros") << "007" << qint64(7);
    QTest::newRow("at the bound") << "1048576" << qint64(1048576);
    QTest::newRow("over the bound") << "1048577" << qint64(1048576);
    QTest::newRow("largest 64-bit") << "9223372036854775807" << qint64(1048576);
    QTest::newRow("past 64 bits") << "9223372036854775808" << qint64(-1);
    QTest::newRow("sign") << "-5" << qint64(-1);
    QTest::newRow("plus") << "+5" << qint64(-1);
    QTest::newRow("blank around") << " 5 " << qint64(-1);
    QTest::newRow("decimal") << "1.5" << qint64(-1);
    QTest::newRow("other digits") << "\xd9\xa3" << qint64(-1); // ARABIC-INDIC DIGIT THREE
}

void TestSettingsLimits::customPreviewText()
{
    QFETCH(QString, text);
    QFETCH(qint64, expected);
    const std::optional<qint64> parsed = PreviewLimitDialog::parseLimit(text);
    // Folding a refusal into -1 loses nothing, because a negative number is never accepted.
    QCOMPARE(parsed.value_or(-1), expected);
}

// Limits are in MiB and sizes in bytes, so the rule compares against limit * 1048576, a product
// that no longer fits in 64 bits for large limits. A limit that high has to let every file size
// through rather than wrap round to a small or negative number.
void TestSettingsLimits::attachmentRuleWithHugeLimits_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("previews");
    const qint64 max = std::numeric_limits<qint64>::max();
    QTest::newRow("exactly the limit") << qint64(1) << qint64(1048576) << true;
    QTest::newRow("one byte over") << qint64(1) << qint64(1048577) << false;
    QTest::newRow("off") << qint64(0) << qint64(1) << false;
    // The division rounds down to 2^43 - 1; times 2^20 that is 2^63 - 2^20, which equals max -
    // 1048575. The file is exactly as large as the limit.
    QTest::newRow("largest limit that fits") << max / 1048576 << max - 1048575 << true;
    // One MiB more makes the product 2^63, one past the largest value, so this is the first limit
    // that would overflow.
    QTest::newRow("limit past the product") << max / 1048576 + 1 << max << true;
    QTest::newRow("largest limit") << max << qint64(5) << true;
    QTest::newRow("largest limit, huge file") << max << max << true;
}

void TestSettingsLimits::attachmentRuleWithHugeLimits()
{
    QFETCH(qint64, limit);
    QFETCH(qint64, size);
    QFETCH(bool, previews);
    FileAttachment attachment;
    // The same image is used for every row, so only its size and the limit can change the answer.
    attachment.fileHash = QStringLiteral("abc123");
    attachment.fileName = QStringLiteral("photo.png");
    attachment.mimeType = QStringLiteral("image/png");
    attachment.fileSize = size;
    QCOMPARE(shouldAutomaticallyPreviewFile(attachment, limit), previews);
}

void TestSettingsLimits::screenshots_data()
{
    QTest::addColumn<AppLocalizations::Kind>("kind");
    QTest::addColumn<QString>("code");
    QTest::newRow("en") << AppLocalizations::Kind::En << "en";
    QTest::newRow("zh") << AppLocalizations::Kind::Zh << "zh";
}

void TestSettingsLimits::screenshots()
{
    QFETCH(AppLocalizations::Kind, kind);
    QFETCH(QString, code);
    AppLocalizations::setCurrent(&AppLocalizations::forKind(kind));
    SettingsService::instance().setValue(QStringLiteral("automaticPreviewMaxMiB"), qint64(20));
    SettingsService::instance().setValue(QStringLiteral("maxCachedRooms"), qint64(500));
    // A forced layout mode puts the thresholds into the picture in their disabled state, next to a
    // preview size that has no item and a room count above the slider's range.
    SettingsService::instance().setValue(QStringLiteral("layoutMode"), QStringLiteral("forceWide"));
    openEditors();
    ovtest::saveShot(*m_window, QStringLiteral("limits-cards-") + code);
    auto* combo = inRow<QComboBox>(QStringLiteral("automaticPreviewMaxMiB"), QStringLiteral("previewLimitDropdown"));
    QVERIFY(combo);
    combo->activated(5);
    PreviewLimitDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = shownLimitWidget<PreviewLimitDialog>()));
    // Gives the dialog time to finish appearing, since being visible does not yet mean it has been
    // painted.
    QTest::qWait(200);
    // Saves the window that holds the dialog, which is the dialog itself if it is a window of its
    // own.
    ovtest::saveShot(*dialog->window(), QStringLiteral("limits-custom-dialog-") + code);
}

// The class with Q_OBJECT is defined in a source file, so its generated moc code has to be
// included below, after the class definition.
ORVANE_TEST_MAIN(TestSettingsLimits)
#include "tst_features_settings_limits.moc"
