// The appearance editors with alice signed in: the theme colours counted from
// generated pictures, the colour picker, the background picture chosen through
// prepared file dialogs (good and bad files), the colour slot dialog, the reset,
// and the font choice with its custom name.
#include "support/prepared_file_dialogs.h"
#include "support/settings_screen_window.h"
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/settings/appearance_setting_editors.h"
#include "features/settings/colour_picker_widget.h"
#include "features/settings/settings_entry_list.h"
#include "features/settings/settings_screen.h"
#include "models/settings_service.h"
#include "shell/font_loader_service.h"
#include "shell/orvane_app_background.h"
#include "storage/file_dialogs.h"
#include "support/session_test_fixture.h"
#include "ui/form_field.h"
#include "ui/kit_style.h"
#include "ui/orvane_alert_dialog.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/setting_nav_tile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Eight lower-case hex digits with alpha first, padded with zeros so that a clear colour keeps its
// full width: 0x000A141E gives "000a141e" and not "a141e".
QString argbText(quint32 argb)
{
    return QStringLiteral("%1").arg(argb, 8, 16, QLatin1Char('0'));
}

// The stored custom colours as "slot=aarrggbb" lines, sorted; empty when absent.
QStringList storedSlots()
{
    // Sorting makes the result independent of the order in the map, so expected lists are written
    // in text order: primary, secondary, seedColor ("sec" sorts before "see"). An absent entry and
    // an empty map both give an empty list; a test that must tell them apart asks getJsonValue
    // directly.
    QStringList lines;
    const std::optional<OvJson> stored = SettingsService::instance().getJsonValue(QStringLiteral("customColors"));
    if (!stored) return lines;
    for (const auto& [name, value] : stored->items())
        lines.append(QString::fromStdString(name) + u'=' + argbText(value.get<quint32>()));
    lines.sort();
    return lines;
}

// Searches the visible top-level windows and returns the first visible dialog body, or null when
// there is none. With two dialogs open the result would depend on window order, so the tests wait
// for one dialog to go before they open the next.
OrvaneAlertDialog* visibleAlertBody()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        const auto bodies = top->findChildren<OrvaneAlertDialog*>();
        for (OrvaneAlertDialog* body : bodies)
            if (body->isVisible()) return body;
    }
    return nullptr;
}

// Button texts in the order actionButtons() gives them, so a comparison checks the order of the
// actions as well as which ones are offered.
QStringList actionTexts(OrvaneAlertDialog* body)
{
    QStringList texts;
    for (QAbstractButton* button : body->actionButtons())
        texts.append(button->text());
    return texts;
}

// Clicks the first button whose text matches exactly, which ties callers to the English texts
// chosen in init().
void pressAction(OrvaneAlertDialog* body, const QString& text)
{
    for (QAbstractButton* button : body->actionButtons())
        if (button->text() == text) return button->click();
    // Reached only when no button matched. The failure is recorded here, but the return leaves
    // only this helper, so the calling test runs on to its next check.
    QFAIL(qPrintable(QStringLiteral("no action ") + text));
}

// A PNG announcing 20000 by 20000 pixels, with only a few bytes of pixel data.
QByteArray hugePngHeader()
{
    // Decoding this at four bytes a pixel would take 20000 x 20000 x 4 = 1.6 GB, while the file
    // itself is tiny. A size check therefore has to act on the announced dimensions, not on the
    // file's length.
    return QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200004e2000004e200806000000e37046390000000c49444154789c6"
                               "360a00c000000400001b7347cef0000000049454e44ae426082");
}

} // namespace

// One signed-in session serves the whole run, while the window, the temporary folder and the
// prepared dialogs are made anew around each test. Tests set the store or m_picks first, open the
// page with openAppearance(), then act on it and read back the stored settings and the snackbar
// message.
class TestAppearanceSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls these four by name: initTestCase and cleanupTestCase once for the run, init
    // and cleanup around each test and around each data row of a test.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    // A slot ending in _data fills the table for the test of the same name, and that test then
    // runs once per row.
    void themeColoursFromPicture_data();
    void themeColoursFromPicture();
    void themeFromUnusableFile_data();
    void themeFromUnusableFile();
    void pickerKeepsColourHueAndAlpha_data();
    void pickerKeepsColourHueAndAlpha();
    void pickerFollowsThePointer();
    void backgroundSetAndCleared();
    void unusableBackgroundKeepsTheOldOne_data();
    void unusableBackgroundKeepsTheOldOne();
    void backgroundLayerFallsBackToPlainSurface();
    // Qt Test runs slots in the order they are declared. This one has to stay ahead of
    // resetAsksAndKeepsTheThemeChoice, which expects the custom theme card to be open already, and
    // the click that opens it is made here.
    void colourSlotDialog();
    void resetAsksAndKeepsTheThemeChoice();
    void fontChoiceAndCustomName();
    void fontLookupRefusesUnknownNames_data();
    void fontLookupRefusesUnknownNames();

private:
    SettingsScreen* openAppearance(QSize size = QSize(600, 900));
    // Looks in m_screen, so it is of use only after openAppearance() has run in the same test.
    QWidget* row(const QString& key) const { return settingstest::settingRow(m_screen, key); }
    QString picturePath(const QString& name, const QImage& image);

    std::unique_ptr<SessionFixture> m_f;
    // Owns the window that openAppearance() fills; m_screen below is a plain pointer to the screen
    // in it and must not be used once this is reset.
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<QTemporaryDir> m_dir;
    // The test's own handle on the installed dialogs; setting openPath on it decides what the next
    // open dialog answers, with nullopt standing for a cancelled choice.
    std::shared_ptr<PreparedFileDialogs> m_picks;
    SettingsScreen* m_screen = nullptr;
};

void TestAppearanceSettings::initTestCase()
{
    SettingsEntryList::setBuildAllForTests(true); // rows are looked up without scrolling to them
    m_f = std::make_unique<SessionFixture>();
    QVERIFY(m_f->start());
    // signIn() hands back a value only when something went wrong, so an empty optional is success.
    QVERIFY(!m_f->signIn().has_value());
    // Done once for the run and before the first screen is opened, so that the appearance rows
    // have their editors when a page is built.
    registerAppearanceSettingEditors();
}

void TestAppearanceSettings::init()
{
    // Many checks compare whole English sentences, so the language is set again before each test.
    AppLocalizations::setCurrent(&AppLocalizations::forKind(AppLocalizations::Kind::En));
    // The settings service lives as long as the process, so values written by one test would reach
    // the next. These are the keys the tests here write; removing them, not blanking them,
    // restores the "never set" state that several tests start from.
    for (const char* key : {"backgroundImagePath", "customColors", "themeColor", "fontFamily", "customFontName"})
        SettingsService::instance().remove(QString::fromLatin1(key));
    // Without this a message from an earlier test could satisfy a check for a new one, or break a
    // check that nothing was said.
    OrvaneSnackbarService::instance().resetForTests();
    m_dir = std::make_unique<QTemporaryDir>();
    m_picks = PreparedFileDialogs::install();
}

void TestAppearanceSettings::cleanup()
{
    // A test that stopped at a failed check can leave its dialog open. It is closed before the
    // settings window goes, and the next test's visibleAlertBody() cannot find it.
    if (OrvaneAlertDialog* body = visibleAlertBody()) body->window()->close();
    // Cleared before the window is destroyed, so the pointer never refers to a deleted screen.
    m_screen = nullptr;
    m_window.reset();
    // Takes the prepared dialogs out of use before the test lets go of its own handle.
    FileDialogs::install(nullptr);
    m_picks.reset();
    m_dir.reset();
}

void TestAppearanceSettings::cleanupTestCase()
{
    // The session ends last, after cleanup() has destroyed the window of the final test.
    m_f.reset();
}

SettingsScreen* TestAppearanceSettings::openAppearance(QSize size)
{
    // The helper puts the new window into m_window and returns the screen inside it, which is kept
    // for row() as well as returned.
    m_screen = settingstest::openSettingsScreen(m_window, size, SettingCategory::appearance);
    return m_screen;
}

QString TestAppearanceSettings::picturePath(const QString& name, const QImage& image)
{
    const QString path = m_dir->filePath(name);
    // The file format follows from the suffix of the name. An empty string reports that saving
    // failed, so a caller can check the path before using it.
    return image.save(path) ? path : QString();
}

void TestAppearanceSettings::themeColoursFromPicture_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QStringList>("slots");

    // Channels are expected with only their top three bits kept, that is value & 0xE0: 200 (c8)
    // becomes c0, 100 (64) becomes 60 and 50 (32) becomes 20, giving ffc06020. With a single
    // colour only seedColor is filled.
    QImage flat(40, 20, QImage::Format_RGB32);
    flat.fill(QColor(200, 100, 50));
    QTest::newRow("one flat colour: seed only") << flat << QStringList{u"seedColor=ffc06020"_qs};

    // The left 100 of 200 columns are painted white, so each colour has 10000 pixels. White comes
    // first in seedColor as e0e0e0, not ffffff, because of the dropped low bits; black goes to
    // primary.
    QImage halves(200, 100, QImage::Format_RGB32);
    halves.fill(Qt::black);
    for (int y = 0; y < halves.height(); ++y)
        for (int x = 0; x < halves.width() / 2; ++x)
            halves.setPixel(x, y, qRgb(255, 255, 255));
    // Equal counts: the colour met first (top left) leads.
    QTest::newRow("white and black halves") << halves << QStringList{u"primary=ff000000"_qs, u"seedColor=ffe0e0e0"_qs};

    // A single-channel format: 127 is 7f and becomes 60 in all three channels.
    QImage grey(30, 30, QImage::Format_Grayscale8);
    grey.fill(QColor(127, 127, 127));
    QTest::newRow("grey keeps its top bits") << grey << QStringList{u"seedColor=ff606060"_qs};

    QImage clear(20, 20, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    QTest::newRow("transparent counts as opaque black") << clear << QStringList{u"seedColor=ff000000"_qs};

    // Four bands of 40, 30, 20 and 10 rows: three slots, in order of area.
    QImage bands(100, 100, QImage::Format_RGB32);
    // Area order is blue, red, green, yellow, which goes to seedColor, primary and secondary;
    // yellow has the fewest pixels and gets no slot. The expected list below looks different only
    // because storedSlots() sorts by name.
    const QList<QPair<int, QRgb>> rows = {
        {40, qRgb(0, 0, 255)}, {30, qRgb(255, 0, 0)}, {20, qRgb(0, 255, 0)}, {10, qRgb(255, 255, 0)}};
    // First row of the current band: 0, 40, 70, then 90, so the four bands fill the 100 rows
    // exactly.
    int top = 0;
    for (const auto& [height, colour] : rows) {
        for (int y = top; y < top + height; ++y)
            for (int x = 0; x < bands.width(); ++x)
                bands.setPixel(x, y, colour);
        top += height;
    }
    QTest::newRow("four colours fill three slots")
        << bands << QStringList{u"primary=ffe00000"_qs, u"secondary=ff00e000"_qs, u"seedColor=ff0000e0"_qs};

    // Going to 8 bits first gives ff, 40 and 9f, and the top three bits of those are e0, 40 and
    // 80. The green-to-blue step matters: 9fff must not round up to a0, which would end as a0. The
    // half-clear alpha is dropped and the result is opaque.
    QImage deep(50, 10, QImage::Format_RGBA64);
    deep.fill(QColor::fromRgba64(0xFFFF, 0x4000, 0x9FFF, 0x8000));
    QTest::newRow("16-bit channels reduced to 8 bits") << deep << QStringList{u"seedColor=ffe04080"_qs};
}

void TestAppearanceSettings::themeColoursFromPicture()
{
    QFETCH(QImage, picture);
    QFETCH(QStringList, slots);
    QVERIFY(openAppearance());
    // A slot the picture does not fill is dropped with the old map.
    AppearanceSettingEditors::storeColourSlot(QStringLiteral("error"), 0xFF123456u);
    const QString path = picturePath(QStringLiteral("picture.png"), picture);
    QVERIFY(!path.isEmpty());
    QVERIFY(AppearanceSettingEditors::_generateThemeFromImage(m_screen, path));
    // Compares the full list, so the "error" slot stored beforehand must be gone and no extra slot
    // may appear.
    QCOMPARE(storedSlots(), slots);
    // Extracted colours show only under the custom theme, so a successful run must also switch the
    // theme choice to it.
    QCOMPARE(SettingsService::instance().getValue(QStringLiteral("themeColor"), QString()), u"custom"_qs);
    QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()),
             u"Theme colors extracted from background"_qs);
}

void TestAppearanceSettings::themeFromUnusableFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("reported");
    QTest::newRow("not a picture") << QByteArray("just some text, not pixels") << true;
    QTest::newRow("missing file") << QByteArray() << true;
    // 1000 by 4 shrinks to no row at all: nothing happens, nothing is said.
    QImage strip(1000, 4, QImage::Format_RGB32);
    strip.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    strip.save(&buffer, "PNG");
    QTest::newRow("no pixel after shrinking") << png << false;
}

void TestAppearanceSettings::themeFromUnusableFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, reported);
    QVERIFY(openAppearance());
    // A colour set in advance shows that a failed extraction leaves the old map alone instead of
    // emptying it first.
    AppearanceSettingEditors::storeColourSlot(QStringLiteral("primary"), 0xFF010203u);
    const QString path = m_dir->filePath(QStringLiteral("picture.png"));
    // Empty content stands for the missing file: nothing is written, and the path points at a name
    // that does not exist.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QVERIFY(!AppearanceSettingEditors::_generateThemeFromImage(m_screen, path));
    QCOMPARE(storedSlots(), QStringList{u"primary=ff010203"_qs});
    // The theme choice was removed in init() and must still be unset, since failure may not switch
    // the user to the custom theme.
    QVERIFY(!SettingsService::instance().getValue(QStringLiteral("themeColor"), QString()).size());
    QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()),
             reported ? u"Failed to extract colors from this image. Try another picture."_qs : QString());
}

void TestAppearanceSettings::pickerKeepsColourHueAndAlpha_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::newRow("opaque red") << QColor(255, 0, 0);
    QTest::newRow("half-clear teal") << QColor(0, 128, 128, 128);
    QTest::newRow("odd shade") << QColor(17, 201, 93, 251);
    QTest::newRow("white") << QColor(255, 255, 255);
    QTest::newRow("clear black") << QColor(0, 0, 0, 0);
}

void TestAppearanceSettings::pickerKeepsColourHueAndAlpha()
{
    QFETCH(QColor, colour);
    // Starts from blue, which is none of the test colours, so a setColor() that did nothing would
    // fail every row.
    ColourPickerWidget picker(QColor(0, 0, 255));
    picker.setColor(colour);
    // Compared as 8-bit values, because the conversion to hue, saturation and value and back must
    // not shift a channel by even one step, as in the row with 17, 201, 93 and alpha 251.
    QCOMPARE(picker.color().rgba(), colour.rgba());
    // Through grey and back, the hue stays where it was.
    const double hue = picker.hueF();
    // Saturation 0 makes a grey, and a grey has no hue of its own. The picker has to remember the
    // hue apart from the colour, or its hue marker would jump.
    picker.pickSaturationValue(0.0, 0.5);
    QCOMPARE(picker.hueF(), hue);
    picker.pickAlpha(0.25);
    // 0.25 x 255 = 63.75, rounded to 64; cutting off the fraction would give 63.
    QCOMPARE(picker.color().alpha(), 64);
    picker.pickAlpha(7.0); // out of range: clamped
    QCOMPARE(picker.color().alpha(), 255);
}

void TestAppearanceSettings::pickerFollowsThePointer()
{
    ColourPickerWidget picker(QColor(255, 0, 0));
    picker.show();
    // The clicks below use real positions, so the window has to be shown and laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QColor last;
    // Holds the colour of the latest signal, so the checks cover what listeners are told and not
    // only the picker's inner state.
    connect(&picker, &ColourPickerWidget::colorChanged, &picker, [&last](const QColor& c) { last = c; });
    auto* area = picker.findChild<QWidget*>(QStringLiteral("colourArea"));
    auto* hue = picker.findChild<QWidget*>(QStringLiteral("hueStrip"));
    auto* alpha = picker.findChild<QWidget*>(QStringLiteral("alphaStrip"));
    // The corner clicks below reach exactly 0 and 1 only at the outermost pixels: 299 across and
    // 239 down for this size.
    QCOMPARE(area->size(), QSize(300, 240));
    // Top right of the area: full saturation and value.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(area->width() - 1, 0));
    QCOMPARE(last, QColor(255, 0, 0));
    // A third along the hue strip: green.
    QTest::mouseClick(hue, Qt::LeftButton, {}, QPoint(qRound((hue->width() - 1) / 3.0), hue->height() / 2));
    // A third of 360 degrees is 120. Saturation and value are still full from the click before,
    // which is why green reaches 255.
    QCOMPARE(last.hsvHue(), 120);
    QCOMPARE(last.green(), 255);
    // The bottom of the area is black whatever the hue.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(10, area->height() - 1));
    QCOMPARE(last.rgb(), qRgb(0, 0, 0));
    QTest::mouseClick(alpha, Qt::LeftButton, {}, QPoint(0, alpha->height() / 2));
    QCOMPARE(last.alpha(), 0);
}

void TestAppearanceSettings::backgroundSetAndCleared()
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(30, 160, 90));
    const QString path = picturePath(QStringLiteral("shore.png"), picture);
    QVERIFY(openAppearance());
    QWidget* card = row(QStringLiteral("backgroundImage"));
    QVERIFY(card);
    auto* select = card->findChild<SettingNavTile*>(QStringLiteral("selectBackgroundImage"));
    auto* clear = card->findChild<SettingNavTile*>(QStringLiteral("clearBackgroundImage"));
    auto* generate = card->findChild<SettingNavTile*>(QStringLiteral("themeFromBackground"));
    QVERIFY(select && clear && generate);
    // With no picture stored only the choosing tile shows; clearing and extracting need a picture
    // to work on.
    QVERIFY(select->isVisible());
    QVERIFY(!clear->isVisible());
    QVERIFY(!generate->isVisible());

    // No choice: nothing.
    m_picks->openPath = std::nullopt;
    QTest::mouseClick(select, Qt::LeftButton);
    // Gives any queued follow-up of the click a chance to run, so the checks that nothing happened
    // are not simply made too early.
    QCoreApplication::processEvents();
    QVERIFY(SettingsService::instance().getValue(QStringLiteral("backgroundImagePath"), QString()).isEmpty());
    QVERIFY(!OrvaneSnackbarService::instance().message());

    m_picks->openPath = path;
    QTest::mouseClick(select, Qt::LeftButton);
    // Waits for the path instead of checking at once, as the store may change only after the click
    // has returned.
    QTRY_COMPARE(SettingsService::instance().getValue(QStringLiteral("backgroundImagePath"), QString()), path);
    QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()), u"Background image selected"_qs);
    QTRY_VERIFY(clear->isVisible());
    QVERIFY(generate->isVisible());
    QCOMPARE(generate->subtitleLabel()->text(), u"Extract dominant color from background as theme color"_qs);

    QTest::mouseClick(generate, Qt::LeftButton);
    // From (30, 160, 90): 1e becomes 00, a0 stays a0 and 5a becomes 40. The tile works on the
    // stored background, with no second file dialog.
    QTRY_COMPARE(storedSlots(), QStringList{u"seedColor=ff00a040"_qs});

    QTest::mouseClick(clear, Qt::LeftButton);
    // Clearing has to remove the entry itself; the text check after it would also pass for a
    // stored empty string.
    QVERIFY(!SettingsService::instance().getJsonValue(QStringLiteral("backgroundImagePath")));
    QVERIFY(SettingsService::instance().getValue(QStringLiteral("backgroundImagePath"), QString()).isEmpty());
    QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()), u"Background image cleared"_qs);
    QTRY_VERIFY(!clear->isVisible());
    QVERIFY(!generate->isVisible());
}

void TestAppearanceSettings::unusableBackgroundKeepsTheOldOne_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("text named as a picture") << u"notes.png"_qs << QByteArray("plain words")
                                             << u"This file is not a picture; the background is unchanged."_qs;
    QTest::newRow("header without pixels")
        << u"huge.png"_qs << hugePngHeader() << u"This picture is too large; the background is unchanged."_qs;
    QTest::newRow("file gone before reading")
        << u"gone.png"_qs << QByteArray() << u"The picture could not be read; the background is unchanged."_qs;
    QTest::newRow("a folder") << u"folder.png"_qs << QByteArray("/")
                              << u"The picture could not be read; the background is unchanged."_qs;
}

void TestAppearanceSettings::unusableBackgroundKeepsTheOldOne()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString old = picturePath(QStringLiteral("old.png"), picture);
    // Stored before the page opens, so there is a working background that a bad choice could
    // wrongly replace.
    SettingsService::instance().setValue(QStringLiteral("backgroundImagePath"), old);
    const QString path = m_dir->filePath(name);
    // The content column picks the case: "/" makes a folder of that name, empty leaves the path
    // missing, and other bytes are written as the file.
    if (content == "/") {
        QVERIFY(QDir(m_dir->path()).mkdir(name));
    } else if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QVERIFY(openAppearance());
    m_picks->openPath = path;
    auto* select = row(QStringLiteral("backgroundImage"))->findChild<SettingNavTile*>(u"selectBackgroundImage"_qs);
    QTest::mouseClick(select, Qt::LeftButton);
    // Waits for the message first; once it is there the attempt is over, and the old path can be
    // checked without racing the handler.
    QTRY_COMPARE(OrvaneSnackbarService::instance().message().value_or(QString()), message);
    QCOMPARE(OrvaneSnackbarService::instance().type(), SnackbarType::error);
    QCOMPARE(SettingsService::instance().getValue(QStringLiteral("backgroundImagePath"), QString()), old);
}

void TestAppearanceSettings::backgroundLayerFallsBackToPlainSurface()
{
    // Far wider than it is high, to show that an extreme shape which does decode is still accepted
    // as an image.
    QImage picture(5000, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString good = picturePath(QStringLiteral("wide.png"), picture);
    const QString huge = m_dir->filePath(QStringLiteral("huge.png"));
    QFile file(huge);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(hugePngHeader());
    file.close();

    OrvaneAppBackground layer;
    layer.setImagePath(good);
    QVERIFY(layer.hasImage());
    QVERIFY(!layer.isHidden());
    // A picture that went missing (or never decodes) leaves the plain surface,
    // once, without an error per redraw.
    for (const QString& path : {m_dir->filePath(QStringLiteral("gone.png")), huge}) {
        layer.setImagePath(path);
        QVERIFY(!layer.hasImage());
        QVERIFY(!layer.isHidden());
        // The same path again must give the same answer and not bring back an image.
        layer.setImagePath(path);
        QVERIFY(!layer.hasImage());
    }
    // No path at all is different from a broken one: the layer hides, where a bad picture leaves
    // it showing the plain surface.
    layer.setImagePath(QString());
    QVERIFY(layer.isHidden());
}

void TestAppearanceSettings::colourSlotDialog()
{
    // The card is there only while the theme choice is custom, so this has to be set before the
    // page opens.
    SettingsService::instance().setValue(QStringLiteral("themeColor"), QStringLiteral("custom"));
    QVERIFY(openAppearance());
    QWidget* card = row(QStringLiteral("customTheme"));
    QVERIFY(card && card->isVisible());
    auto* body = card->findChild<QWidget*>(QStringLiteral("customThemeBody"));
    QVERIFY(!body->isVisible()); // collapsed at first
    QTest::mouseClick(card->findChild<QToolButton*>(QStringLiteral("customThemeExpand")), Qt::LeftButton);
    QTRY_VERIFY(body->isVisible());
    QStringList order;
    // Row names are "colourSlot_" plus the slot name. The prefix is 11 characters, so mid(11)
    // leaves "surface" from "colourSlot_surface"; a changed prefix needs both places changed.
    for (QWidget* slotRow : body->findChildren<QWidget*>(QRegularExpression(u"^colourSlot_"_qs)))
        order.append(slotRow->objectName().mid(11));
    QCOMPARE(order, (QStringList{u"seedColor"_qs, u"primary"_qs, u"secondary"_qs, u"tertiary"_qs, u"surface"_qs,
                                 u"background"_qs, u"error"_qs}));

    // Finds the swatch anew on each call instead of keeping a pointer, so the test does not depend
    // on the rows staying the same objects after a colour changes.
    auto swatchOf = [body](const QString& slot) {
        return body->findChild<QWidget*>(u"colourSlot_"_qs + slot)->findChild<QAbstractButton*>(u"colourSwatch"_qs);
    };
    // An unset slot: no Clear, and the picker starts at the theme's primary colour.
    QTest::mouseClick(swatchOf(u"surface"_qs), Qt::LeftButton);
    OrvaneAlertDialog* alert = nullptr;
    // The assignment is repeated on each try until a dialog appears, and leaves alert pointing at
    // it.
    QTRY_VERIFY((alert = visibleAlertBody()));
    QCOMPARE(alert->titleLabel()->text(), u"Surface Color"_qs);
    QCOMPARE(actionTexts(alert), (QStringList{u"Cancel"_qs, u"Confirm"_qs}));
    auto* picker = alert->findChild<ColourPickerWidget*>();
    QVERIFY(picker);
    QCOMPARE(picker->color().rgb(), KitStyle::color(m_screen, KitRole::primary).rgb());
    // Changes the picker before cancelling; otherwise the empty store afterwards would prove
    // nothing about Cancel.
    picker->setColor(QColor(10, 20, 30, 200));
    pressAction(alert, u"Cancel"_qs);
    // The old dialog must be gone before the next click, or visibleAlertBody() could return it
    // again.
    QTRY_VERIFY(!visibleAlertBody());
    QVERIFY(storedSlots().isEmpty());

    QTest::mouseClick(swatchOf(u"surface"_qs), Qt::LeftButton);
    QTRY_VERIFY((alert = visibleAlertBody()));
    alert->findChild<ColourPickerWidget*>()->setColor(QColor(10, 20, 30, 200));
    pressAction(alert, u"Confirm"_qs);
    // Alpha 200 is c8, and 10, 20, 30 are 0a, 14, 1e, so the transparency picked in the dialog is
    // stored too.
    QTRY_COMPARE(storedSlots(), QStringList{u"surface=c80a141e"_qs});
    QVERIFY(swatchOf(u"surface"_qs)->property("slotFilled").toBool());

    // A set slot offers Clear; clearing the last slot removes the whole entry.
    QTest::mouseClick(swatchOf(u"surface"_qs), Qt::LeftButton);
    QTRY_VERIFY((alert = visibleAlertBody()));
    QCOMPARE(actionTexts(alert), (QStringList{u"Cancel"_qs, u"Clear"_qs, u"Confirm"_qs}));
    QCOMPARE(alert->findChild<ColourPickerWidget*>()->color(), QColor(10, 20, 30, 200));
    pressAction(alert, u"Clear"_qs);
    // Asks for the entry itself, since storedSlots() would also be empty for an empty map left
    // behind.
    QTRY_VERIFY(!SettingsService::instance().getJsonValue(QStringLiteral("customColors")));
    QVERIFY(!swatchOf(u"surface"_qs)->property("slotFilled").toBool());

    // Leaving the custom theme removes the card.
    SettingsService::instance().setValue(QStringLiteral("themeColor"), QStringLiteral("blue"));
    QTRY_VERIFY(!card->isVisible());
}

void TestAppearanceSettings::resetAsksAndKeepsTheThemeChoice()
{
    SettingsService::instance().setValue(QStringLiteral("themeColor"), QStringLiteral("custom"));
    // Two slots, so that a reset which cleared just one of them would be noticed.
    AppearanceSettingEditors::storeColourSlot(QStringLiteral("seedColor"), 0xFF204060u);
    AppearanceSettingEditors::storeColourSlot(QStringLiteral("error"), 0xFFFF0000u);
    QVERIFY(openAppearance());
    QWidget* card = row(QStringLiteral("customTheme"));
    // Still open from the last visit of the page.
    QVERIFY(card->findChild<QToolButton*>(QStringLiteral("customThemeExpand"))->isChecked());
    auto* reset = card->findChild<SettingNavTile*>(QStringLiteral("resetCustomColors"));
    QTRY_VERIFY(reset->isVisible());

    QTest::mouseClick(reset, Qt::LeftButton);
    OrvaneAlertDialog* alert = nullptr;
    QTRY_VERIFY((alert = visibleAlertBody()));
    QCOMPARE(alert->messageLabel()->text(), u"Are you sure you want to reset all custom colors?"_qs);
    pressAction(alert, u"Cancel"_qs);
    QTRY_VERIFY(!visibleAlertBody());
    // Cancel must leave both colours in place.
    QCOMPARE(storedSlots().size(), 2);

    QTest::mouseClick(reset, Qt::LeftButton);
    QTRY_VERIFY((alert = visibleAlertBody()));
    pressAction(alert, u"Confirm"_qs);
    QTRY_VERIFY(!SettingsService::instance().getJsonValue(QStringLiteral("customColors")));
    QCOMPARE(OrvaneSnackbarService::instance().message().value_or(QString()), u"Reset Custom Colors"_qs);
    // Only the colours go; the theme choice stays custom, so the card remains on the page.
    QCOMPARE(SettingsService::instance().getValue(QStringLiteral("themeColor"), QString()), u"custom"_qs);
}

void TestAppearanceSettings::fontChoiceAndCustomName()
{
    SettingsService& settings = SettingsService::instance();
    // A short name in the older form, which the editor is expected to replace by the full family
    // name.
    settings.setValue(QStringLiteral("fontFamily"), QStringLiteral("harmonyos"));
    settings.setValue(QStringLiteral("customFontName"), QStringLiteral("Typed Face"));
    // Wide enough that the list's row has room for it: at 600 px the page already
    // shows its category column, and the setting's title and the list share 359 px.
    QVERIFY(openAppearance(QSize(900, 900)));
    QWidget* fontRow = row(QStringLiteral("fontFamily"));
    QVERIFY(fontRow);
    auto* combo = fontRow->findChild<QComboBox*>(QStringLiteral("settingDropdown_fontFamily"));
    QVERIFY(combo);
    // Wide enough for the chosen name, within its bounds.
    QVERIFY(combo->width() >= 200 && combo->width() <= 300);
    // Either the whole text fits or the list has reached its upper bound: a wish for 260 px needs
    // at least 260, a wish for 340 px is held at 300.
    QVERIFY(combo->width() >= combo->sizeHint().width() || combo->width() == 300);
    // The older value is rewritten when the editor is drawn.
    QCOMPARE(settings.getValue(QStringLiteral("fontFamily"), QString()), u"HarmonyOS Sans SC"_qs);
    QCOMPARE(combo->currentText(), u"HarmonyOS Sans SC (Default, Recommended)"_qs);
    QCOMPARE(combo->itemText(0), u"System Default"_qs);
    QCOMPARE(combo->itemText(2), u"Custom"_qs);
    auto* customCard = fontRow->findChild<QWidget*>(QStringLiteral("customFontCard"));
    QVERIFY(!customCard->isVisible());

    // A value outside the choices shows as the platform default and is kept.
    settings.setValue(QStringLiteral("fontFamily"), QStringLiteral("No Such Family 42"));
    QTRY_COMPARE(combo->currentText(), u"System Default"_qs);
    QCOMPARE(settings.getValue(QStringLiteral("fontFamily"), QString()), u"No Such Family 42"_qs);

    // The custom choice with an empty name is stored all the same.
    settings.setValue(QStringLiteral("customFontName"), QString());
    combo->setCurrentIndex(2);
    // setCurrentIndex() changes the list but does not emit activated(), which Qt sends only for a
    // choice made by the user. The test sends it by hand to play that choice.
    Q_EMIT combo->activated(2);
    QTRY_COMPARE(settings.getValue(QStringLiteral("fontFamily"), QString()), u"__custom__"_qs);
    QTRY_VERIFY(customCard->isVisible());
    auto* field = customCard->findChild<FormField*>(QStringLiteral("customFontField"));
    QCOMPARE(field->lineEdit()->placeholderText(), u"e.g. Segoe UI"_qs);
    // Typed text is stored as typed, spaces and all.
    field->lineEdit()->setFocus();
    // Emptied first so that the stored name can come only from the keys typed next.
    field->lineEdit()->clear();
    QTest::keyClicks(field->lineEdit(), u" Some Face "_qs);
    // No Enter and no loss of focus comes before this check, so the name must be stored while
    // typing.
    QCOMPARE(settings.getValue(QStringLiteral("customFontName"), QString()), u" Some Face "_qs);
    QCOMPARE(settings.getValue(QStringLiteral("fontFamily"), QString()), u"__custom__"_qs);

    // Migration of the other older value.
    m_window.reset();
    settings.setValue(QStringLiteral("fontFamily"), QStringLiteral("system"));
    QVERIFY(openAppearance());
    QCOMPARE(settings.getValue(QStringLiteral("fontFamily"), QString()), u"System Default"_qs);
    // The field is prefilled from the store.
    QCOMPARE(row(QStringLiteral("fontFamily"))->findChild<FormField*>()->text(), u" Some Face "_qs);
}

void TestAppearanceSettings::fontLookupRefusesUnknownNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    // Names a font by its file: the lookup must refuse paths whether or not such a file exists on
    // the machine.
    QTest::newRow("path to a font file") << u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"_qs << false;
    QTest::newRow("relative path") << u"../fonts/evil.ttf"_qs << false;
    QTest::newRow("unknown family") << u"No Such Family 42"_qs << false;
    QTest::newRow("empty") << QString() << false;
    const QStringList installed = QFontDatabase::families();
    // The installed fonts differ between machines, so the one accepted name is taken from the font
    // database, and the row is left out where there are none.
    if (!installed.isEmpty()) QTest::newRow("installed family") << installed.first() << true;
}

void TestAppearanceSettings::fontLookupRefusesUnknownNames()
{
    QFETCH(QString, name);
    QFETCH(bool, found);
    const std::optional<QString> loaded = FontLoaderService::instance().loadFont(name);
    QCOMPARE(loaded.has_value(), found);
    // Read only when a value is expected; the name returned must be the family asked for and not a
    // substitute.
    if (found) QCOMPARE(*loaded, name);
}

ORVANE_TEST_MAIN(TestAppearanceSettings)
#include "tst_features_settings_appearance.moc"
