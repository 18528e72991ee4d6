#include "features/about/about_screen.h"
#include "features/about/licenses_screen.h"
#include "features/admin/account_management_screen.h"
#include "features/admin/admin_symbols.h"
#include "features/browser/browser_glyphs.h"
#include "features/files/server_file_record.h"
#include "features/messages/bubble_glyphs.h"
#include "features/notifications/notification_glyphs.h"
#include "features/server_settings/server_settings_fields.h"
#include "features/server_settings/server_settings_symbols.h"
#include "features/settings/setting_editors.h"
#include "features/stickers/sticker_market_glyphs.h"
#include "features/support/ticket_labels.h"
#include "features/tickets/ticket_symbols.h"
#include "models/settings_catalogue.h"
#include "support/test_registry.h"
#include "ui/kit_glyphs.h"
#include "ui/symbol_icons.h"
#include "ui/transfer_glyphs.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSet>
#include <QTest>

#include <functional>

// The icon set as the program uses it: every symbol the glyph tables name is
// in the resource, renders, and takes exactly the colour it is given at any
// pixel ratio; icons follow the theme's palette and their state.
class TestIconSet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void namedSymbolsRender_data();
    void namedSymbolsRender();
    void resourceHoldsListAndLicence();
    void paintFollowsPainterResolution_data();
    void paintFollowsPainterResolution();
    void themedIconFollowsPalette();
    void iconModesAndStates();
    void missingSymbolDrawsNothing();
    void otherIconsAreRecoloured();
};

namespace {

const QColor kInk(0x1E, 0x88, 0xE5);

struct Named {
    QString label;
    Symbols::Symbol symbol;
};

// Every value of a glyph enum: out-of-range values map to an empty name.
template <typename Glyph>
void collect(QList<Named>& out, const char* family, int from, int to,
             const std::function<Symbols::Symbol(Glyph)>& symbolOf)
{
    for (int value = from; value <= to; ++value) {
        const Symbols::Symbol symbol = symbolOf(static_cast<Glyph>(value));
        if (*symbol.name == '\0') continue;
        out.append({QStringLiteral("%1 %2 (%3)").arg(QLatin1String(family)).arg(value).arg(QLatin1String(symbol.name)),
                    symbol});
    }
}

QList<Named> everyNamedSymbol()
{
    QList<Named> all;
    collect<KitGlyph>(all, "kit", 0xE000, 0xF8FF, kitGlyphSymbol);
    collect<TransferGlyph>(all, "transfer", 0xE000, 0xF8FF, transferGlyphSymbol);
    collect<BubbleGlyph>(all, "bubble", 0, 255, bubbleGlyphSymbol);
    collect<NotificationGlyph>(all, "notification", 0, 255, notificationGlyphSymbol);
    collect<StickerMarketGlyph>(all, "sticker market", 0, 255, stickerMarketSymbol);
    collect<BrowserGlyph>(all, "browser", 0, 255, browserGlyphSymbol);
    // The settings catalogue names its symbols as text, and so does the theme toggle.
    static QList<QByteArray> settingNames;
    auto addSetting = [&all](const QString& name) {
        if (name.isEmpty()) return;
        if (!settingNames.contains(name.toLatin1())) settingNames.append(name.toLatin1());
        const QByteArray& stored = settingNames[settingNames.indexOf(name.toLatin1())];
        all.append({QStringLiteral("settings %1").arg(name), Symbols::Symbol{stored.constData()}});
    };
    for (const SettingCategoryData& category : SettingsCatalogue::categories()) {
        addSetting(category.icon);
        for (const SettingItem& item : category.items) {
            addSetting(item.icon);
            for (const SettingItem& sub : item.subItems)
                addSetting(sub.icon);
            for (const SettingOption& option : item.options)
                addSetting(SettingEditors::_getToggleIcon(item.key, option.value));
        }
    }
    addSetting(SettingEditors::_getToggleIcon(QStringLiteral("theme"), QStringLiteral("other")));
    // The ticket vocabulary names its symbols as text too.
    static QList<QByteArray> ticketNames;
    auto addTicket = [&all](const QString& name) {
        if (!ticketNames.contains(name.toLatin1())) ticketNames.append(name.toLatin1());
        const QByteArray& stored = ticketNames[ticketNames.indexOf(name.toLatin1())];
        all.append({QStringLiteral("ticket %1").arg(name), Symbols::Symbol{stored.constData()}});
    };
    for (TicketType type : {TicketType::report, TicketType::consult, TicketType::appeal})
        addTicket(ticketTypeIconName(type));
    for (TicketStatus status :
         {TicketStatus::open, TicketStatus::processing, TicketStatus::resolved, TicketStatus::rejected})
        addTicket(ticketStatusIconName(status));
    // ... and so do the ticket screens.
    for (const QString& name : ticketScreenSymbolNames())
        addTicket(name);
    // ... and the administration screens.
    static QList<QByteArray> adminNames;
    for (const QString& name : adminScreenSymbolNames()) {
        if (!adminNames.contains(name.toLatin1())) adminNames.append(name.toLatin1());
        const QByteArray& stored = adminNames[adminNames.indexOf(name.toLatin1())];
        all.append({QStringLiteral("admin %1").arg(name), Symbols::Symbol{stored.constData()}});
    }
    // The server-settings page's own symbols.
    for (const QString& name : serverSettingsScreenSymbolNames())
        addTicket(name);
    // ... and the account management page.
    for (const QString& name : AccountManagementScreen::symbolNames())
        addTicket(name);
    // ... and the about page.
    for (const QString& name : AboutScreen::symbolNames())
        addTicket(name);
    // ... and the licence browser.
    for (const QString& name : LicensesScreen::symbolNames())
        addTicket(name);
    // The server files' kinds, by the endings of their names.
    for (const char* name : {"a.png", "a.mp4", "a.mp3", "a.pdf", "a.zip", "a.docx", "a.xlsx", "a.pptx", "a.bin"}) {
        const Symbols::Symbol symbol = ServerFileKind::of(QString::fromLatin1(name)).symbol;
        all.append(
            {QStringLiteral("server file %1 (%2)").arg(QLatin1String(name), QLatin1String(symbol.name)), symbol});
    }
    // The server-settings editor names the symbols of its sections and fields in its registry.
    for (ServerSettingsSection section : serverSettingsSections()) {
        all.append({QStringLiteral("server settings %1").arg(serverSettingsSectionName(section)),
                    serverSettingsSectionIcon(section)});
    }
    for (const ServerSettingField& field : serverSettingsFieldTable()) {
        if (field.icon.name[0]) all.append({QStringLiteral("server setting %1").arg(field.id), field.icon});
    }
    // The solid forms: the rail's selected destinations and the checked chat-list tabs.
    for (KitGlyph glyph : {KitGlyph::chatBubble, KitGlyph::campaign, KitGlyph::forum, KitGlyph::accountCircle,
                           KitGlyph::adminPanel, KitGlyph::chat, KitGlyph::contacts}) {
        Symbols::Symbol filled = kitGlyphSymbol(glyph);
        filled.filled = true;
        all.append({QStringLiteral("filled %1").arg(QLatin1String(filled.name)), filled});
    }
    return all;
}

struct Coverage {
    int opaque = 0;    // pixels at alpha 255
    int covered = 0;   // pixels with any alpha
    int offColour = 0; // covered pixels whose colour is not the ink
    int maxAlpha = 0;
    double ink = 0; // the sum of the alphas, in whole pixels
};

Coverage coverage(const QImage& source, const QColor& ink)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    Coverage result;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            if (alpha == 0) continue;
            ++result.covered;
            result.ink += alpha / 255.0;
            result.maxAlpha = std::max(result.maxAlpha, alpha);
            if (alpha == 255) ++result.opaque;
            // Faint edge pixels lose their colour when stored premultiplied.
            if (alpha < 32) continue;
            const int tolerance = alpha >= 64 ? 4 : 8;
            if (std::abs(qRed(line[x]) - ink.red()) > tolerance ||
                std::abs(qGreen(line[x]) - ink.green()) > tolerance ||
                std::abs(qBlue(line[x]) - ink.blue()) > tolerance)
                ++result.offColour;
        }
    }
    return result;
}

int coveredIn(const QImage& image, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) ++count;
    return count;
}

} // namespace

void TestIconSet::namedSymbolsRender_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<qreal>("ratio");
    const QList<Named> all = everyNamedSymbol();
    QSet<QString> seen;
    for (int i = 0; i < all.size(); ++i) {
        const QString path = Symbols::resourcePath(all[i].symbol);
        if (seen.contains(path)) continue;
        seen.insert(path);
        for (qreal ratio : {1.0, 2.0})
            QTest::addRow("%s @%gx", qPrintable(all[i].label), ratio) << i << ratio;
    }
    QVERIFY(seen.size() > 80);
}

void TestIconSet::namedSymbolsRender()
{
    QFETCH(int, index);
    QFETCH(qreal, ratio);
    const Symbols::Symbol symbol = everyNamedSymbol().at(index).symbol;
    const QString path = Symbols::resourcePath(symbol);
    QVERIFY2(QFile::exists(path), qPrintable(path + QStringLiteral(" is not in the icon resource")));

    // The symbol's own pixmap at the device's pixel count.
    const int size = 24;
    const int devicePixels = qRound(size * ratio);
    const QPixmap pixmap = Symbols::pixmap(symbol, devicePixels, kInk, ratio);
    QVERIFY(!pixmap.isNull());
    QCOMPARE(pixmap.size(), QSize(devicePixels, devicePixels));
    QCOMPARE(pixmap.devicePixelRatio(), ratio);
    const Coverage seen = coverage(pixmap.toImage(), kInk);
    // Not empty, with solid strokes, and in nothing but the given colour.
    QVERIFY2(seen.ink > devicePixels * ratio / 2, qPrintable(QString::number(seen.ink)));
    QVERIFY2(seen.maxAlpha > 150, qPrintable(QString::number(seen.maxAlpha)));
    QCOMPARE(seen.offColour, 0);

    // Drawn the way the views draw it: a painter on a device of that ratio.
    QImage canvas(QSize(size, size) * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        Symbols::paint(painter, QRectF(0, 0, size, size), symbol, kInk);
    }
    const Coverage painted = coverage(canvas, kInk);
    QCOMPARE(painted.opaque, seen.opaque);
    QCOMPARE(painted.offColour, 0);
}

void TestIconSet::resourceHoldsListAndLicence()
{
    QFile licence(QStringLiteral(":/icons/LICENSE"));
    QVERIFY(licence.open(QIODevice::ReadOnly));
    QVERIFY(licence.readAll().contains("Apache License"));

    QFile list(qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/resources/icons/symbols.txt"));
    QVERIFY2(list.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(list.fileName()));
    QSet<QString> listed;
    while (!list.atEnd()) {
        const QString line = QString::fromUtf8(list.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        listed.insert(QStringLiteral(":/icons/") + line + QStringLiteral(".svg"));
        QVERIFY2(QFile::exists(QStringLiteral(":/icons/") + line + QStringLiteral(".svg")), qPrintable(line));
    }
    // Nothing in the resource that no table names: the list holds only what is drawn.
    QSet<QString> named;
    for (const Named& entry : everyNamedSymbol())
        named.insert(Symbols::resourcePath(entry.symbol));
    QCOMPARE(listed - named, QSet<QString>());
}

void TestIconSet::paintFollowsPainterResolution_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QRectF>("rect");
    QTest::newRow("1x square") << 1.0 << QRectF(4, 4, 24, 24);
    QTest::newRow("2x square") << 2.0 << QRectF(4, 4, 24, 24);
    QTest::newRow("2x wide box, centred square") << 2.0 << QRectF(0, 4, 32, 24);
    QTest::newRow("1.5x fractional") << 1.5 << QRectF(3.5, 4.25, 20, 20);
}

void TestIconSet::paintFollowsPainterResolution()
{
    QFETCH(qreal, ratio);
    QFETCH(QRectF, rect);
    QImage canvas(QSize(32, 32) * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        paintKitGlyph(painter, rect, KitGlyph::settings, kInk);
    }
    const Coverage seen = coverage(canvas, kInk);
    QVERIFY(seen.opaque > 20 * ratio * ratio);
    QCOMPARE(seen.offColour, 0);
    // Everything lands inside the square centred in rect, in device pixels.
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const QRect device = QRectF(square.topLeft() * ratio, square.size() * ratio).toAlignedRect();
    QCOMPARE(coveredIn(canvas, device), seen.covered);
    // And it is drawn at the device's resolution: on whole device pixels it is
    // exactly the symbol rendered at that many pixels, not a scaled smaller one.
    const QPointF devicePos = square.topLeft() * ratio;
    if (devicePos == devicePos.toPoint() && qFuzzyCompare(side * ratio, std::round(side * ratio))) {
        const QImage direct = Symbols::pixmap(kitGlyphSymbol(KitGlyph::settings), qRound(side * ratio), kInk).toImage();
        QCOMPARE(seen.opaque, coverage(direct, kInk).opaque);
    }
}

void TestIconSet::themedIconFollowsPalette()
{
    const QPalette original = QApplication::palette();
    const QIcon icon = kitGlyphIcon(KitGlyph::videocam, KitRole::onSurface);
    const QIcon fixed = kitGlyphIcon(KitGlyph::videocam, QColor(Qt::darkGreen));

    QPalette light = original;
    light.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    light.setColor(QPalette::Window, QColor(0xFA, 0xFA, 0xFA));
    QApplication::setPalette(light);
    const QColor lightInk = KitStyle::color(QApplication::palette(), KitRole::onSurface);
    QCOMPARE(coverage(icon.pixmap(24, 24).toImage(), lightInk).offColour, 0);

    QPalette dark = original;
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Window, QColor(0x12, 0x12, 0x12));
    QApplication::setPalette(dark);
    const QColor darkInk = KitStyle::color(QApplication::palette(), KitRole::onSurface);
    QVERIFY(darkInk != lightInk);
    QCOMPARE(coverage(icon.pixmap(24, 24).toImage(), darkInk).offColour, 0);
    // A given colour stays whatever the theme.
    QCOMPARE(coverage(fixed.pixmap(24, 24).toImage(), QColor(Qt::darkGreen)).offColour, 0);
    QApplication::setPalette(original);
}

void TestIconSet::iconModesAndStates()
{
    const QIcon icon = kitGlyphIcon(KitGlyph::chat, kInk);
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.name(), QStringLiteral(":/icons/outlined/chat.svg"));

    // pixmap() at a ratio gives device pixels with that ratio set.
    const QPixmap sharp = icon.pixmap(QSize(20, 20), 2.0);
    QCOMPARE(sharp.size(), QSize(40, 40));
    QCOMPARE(sharp.devicePixelRatio(), 2.0);

    // Disabled: the same shape at 38 % opacity.
    const Coverage normal = coverage(icon.pixmap(24, 24).toImage(), kInk);
    const Coverage disabled = coverage(icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage(), kInk);
    QVERIFY(disabled.covered <= normal.covered);
    QVERIFY(disabled.covered > normal.covered * 9 / 10);
    QVERIFY(qAbs(disabled.maxAlpha - qRound(255 * 0.38)) <= 1);

    // Checked: the solid form, which covers more.
    const Coverage checked = coverage(icon.pixmap(QSize(24, 24), QIcon::Normal, QIcon::On).toImage(), kInk);
    QVERIFY(checked.opaque > normal.opaque);
    QCOMPARE(checked.offColour, 0);
    // A symbol without a solid form keeps its outline when checked.
    const QIcon plain = kitGlyphIcon(KitGlyph::videocam, kInk);
    QCOMPARE(coverage(plain.pixmap(QSize(24, 24), QIcon::Normal, QIcon::On).toImage(), kInk).opaque,
             coverage(plain.pixmap(24, 24).toImage(), kInk).opaque);

    // A wide request gets the square symbol centred.
    const QImage wide = icon.pixmap(QSize(40, 20)).toImage();
    QCOMPARE(wide.size(), QSize(40, 20));
    QCOMPARE(coveredIn(wide, QRect(0, 0, 10, 20)), 0);
    QCOMPARE(coveredIn(wide, QRect(30, 0, 10, 20)), 0);
    QVERIFY(coveredIn(wide, QRect(10, 0, 20, 20)) > 0);
}

void TestIconSet::missingSymbolDrawsNothing()
{
    const Symbols::Symbol missing{"no_such_symbol"};
    QVERIFY(!Symbols::exists(missing));
    QVERIFY(Symbols::pixmap(missing, 24, kInk).isNull());
    QVERIFY(Symbols::icon(missing, kInk).isNull());
    QImage canvas(24, 24, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    Symbols::paint(painter, QRectF(0, 0, 24, 24), missing, kInk);
    painter.end();
    QCOMPARE(coverage(canvas, kInk).covered, 0);
}

void TestIconSet::otherIconsAreRecoloured()
{
    // Icons that do not come from the set (an image the caller made) are recoloured too.
    QPixmap red(24, 24);
    red.fill(Qt::transparent);
    {
        QPainter painter(&red);
        painter.fillRect(QRect(6, 6, 12, 12), Qt::red);
    }
    QImage canvas(QSize(24, 24) * 2, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        paintTintedIcon(painter, QRect(0, 0, 24, 24), QIcon(red), kInk);
    }
    const Coverage seen = coverage(canvas, kInk);
    QVERIFY(seen.opaque > 0);
    QCOMPARE(seen.offColour, 0);
}

ORVANE_TEST_MAIN(TestIconSet)
#include "tst_features_icon_set.moc"
