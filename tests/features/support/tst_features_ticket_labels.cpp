// The tickets' vocabulary: labels per locale (wire texts the reader does not
// know fall back to Feedback, Open and Normal), colours from the theme, the
// target-type labels, the restriction notices, and the two chips.
#include "support/test_registry.h"

#include "base/app_localizations.h"
#include "features/support/ticket_labels.h"
#include "ui/kit_style.h"

#include <QHBoxLayout>
#include <QImage>
#include <QTest>

#include <memory>

namespace {

// Rows name a locale by a short text so that the tables stay plain data. Any text other than zh or
// och ends up at the English catalogue, so a misspelt locale in a row is not reported; it runs the
// row against English labels.
const AppLocalizations& catalogue(const QString& locale)
{
    if (locale == u"zh") return AppLocalizations::forKind(AppLocalizations::Kind::Zh);
    if (locale == u"och") return AppLocalizations::forKind(AppLocalizations::Kind::Och);
    return AppLocalizations::forKind(AppLocalizations::Kind::En);
}

// The label a screen shows for a wire text read from the server.
QString labelOf(const QString& kind, const AppLocalizations& l10n, const QString& wire)
{
    // The wire text takes the same two steps as on a screen: it is parsed to an enum value, then
    // that value is labelled. A fallback therefore shows up as the label of the value it falls
    // back to. Any kind other than type or status is handled as a priority.
    if (kind == u"type") return ticketTypeLabel(l10n, ticketTypeFromWire(wire));
    if (kind == u"status") return ticketStatusLabel(l10n, ticketStatusFromWire(wire));
    return ticketPriorityLabel(l10n, ticketPriorityFromWire(wire));
}

// Counts the pixels of a colour (any alpha) in an image.
int pixelsNear(const QImage& image, const QColor& color)
{
    // The result is a plain number of matching pixels, so callers compare it with a small minimum
    // instead of an exact figure; the number of fully coloured pixels in drawn text varies with
    // the font and its smoothing.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // A pixel counts when its alpha is above 200 and each channel lies less than 40 from
            // the wanted one. For the green 76, 175, 80 used below, white is 179 away in red and
            // is left out, while a slightly blended edge pixel of a letter still counts.
            if (pixel.alpha() > 200 && std::abs(pixel.red() - color.red()) < 40 &&
                std::abs(pixel.green() - color.green()) < 40 && std::abs(pixel.blue() - color.blue()) < 40)
                ++count;
        }
    }
    return count;
}

} // namespace

// Most tests here are tables: Qt Test calls the _data slot first, then runs the slot of the same
// name once for each row. Rows carry wire texts and plain strings instead of enum values, so
// parsing is tested together with the labels and colours. The last two tests build real chip
// widgets and measure or render them.
class TestTicketLabels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The values of a row must be streamed in the order of the columns, and labelsPerLocale
    // fetches them by these column names, so a renamed column has to be changed in both slots. The
    // rows cover known texts in several locales and then texts the parser does not know.
    void labelsPerLocale_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("wire");
        QTest::addColumn<QString>("expected");

        QTest::newRow("type report en") << "type"
                                        << "en"
                                        << "report"
                                        << "Report";
        // The wire word and the label differ on purpose here: consult is shown as Feedback, so the
        // label cannot be derived by capitalising the wire text.
        QTest::newRow("type consult en is Feedback") << "type"
                                                     << "en"
                                                     << "consult"
                                                     << "Feedback";
        QTest::newRow("type appeal en") << "type"
                                        << "en"
                                        << "appeal"
                                        << "Appeal";
        QTest::newRow("type report zh") << "type"
                                        << "zh"
                                        << "report"
                                        << "举报";
        QTest::newRow("type consult zh") << "type"
                                         << "zh"
                                         << "consult"
                                         << "意见建议";
        QTest::newRow("type appeal och") << "type"
                                         << "och"
                                         << "appeal"
                                         << "申辯";
        // The word complaint is no known type, so it parses to the consult value and gets that
        // value's label. The result equals the consult row above.
        QTest::newRow("type unknown en") << "type"
                                         << "en"
                                         << "complaint"
                                         << "Feedback";
        // Matching is case-sensitive. Report with a capital R is not the report type, so the row
        // expects the classical label of consult, not that of a report.
        QTest::newRow("type wrong case och") << "type"
                                             << "och"
                                             << "Report"
                                             << "建言";
        // An empty type is treated like an unknown one and still gives a visible label, the same
        // one as in the consult zh row.
        QTest::newRow("type empty zh") << "type"
                                       << "zh"
                                       << ""
                                       << "意见建议";

        QTest::newRow("status open en") << "status"
                                        << "en"
                                        << "open"
                                        << "Open";
        QTest::newRow("status processing en") << "status"
                                              << "en"
                                              << "processing"
                                              << "Processing";
        QTest::newRow("status resolved en") << "status"
                                            << "en"
                                            << "resolved"
                                            << "Resolved";
        QTest::newRow("status rejected en") << "status"
                                            << "en"
                                            << "rejected"
                                            << "Rejected";
        QTest::newRow("status resolved zh") << "status"
                                            << "zh"
                                            << "resolved"
                                            << "已处理";
        QTest::newRow("status rejected och") << "status"
                                             << "och"
                                             << "rejected"
                                             << "未准";
        // An unknown status reads as open, so a ticket with a status this client does not know is
        // shown as still waiting and not as finished.
        QTest::newRow("status unknown en") << "status"
                                           << "en"
                                           << "closed"
                                           << "Open";
        QTest::newRow("status unknown och") << "status"
                                            << "och"
                                            << "closed"
                                            << "待理";

        QTest::newRow("priority low en") << "priority"
                                         << "en"
                                         << "low"
                                         << "Low";
        QTest::newRow("priority normal en") << "priority"
                                            << "en"
                                            << "normal"
                                            << "Normal";
        QTest::newRow("priority high en") << "priority"
                                          << "en"
                                          << "high"
                                          << "High";
        QTest::newRow("priority urgent en") << "priority"
                                            << "en"
                                            << "urgent"
                                            << "Urgent";
        QTest::newRow("priority urgent zh") << "priority"
                                            << "zh"
                                            << "urgent"
                                            << "紧急";
        QTest::newRow("priority high och") << "priority"
                                           << "och"
                                           << "high"
                                           << "急";
        // An unknown priority lands on normal, neither the lowest nor the highest, so the word
        // critical does not raise a ticket to Urgent.
        QTest::newRow("priority unknown en") << "priority"
                                             << "en"
                                             << "critical"
                                             << "Normal";
        QTest::newRow("priority unknown och") << "priority"
                                              << "och"
                                              << "critical"
                                              << "平常";
    }

    void labelsPerLocale()
    {
        QFETCH(QString, kind);
        QFETCH(QString, locale);
        QFETCH(QString, wire);
        QFETCH(QString, expected);
        // The row name is printed with a failure, which is what tells the locales and kinds apart,
        // since this one comparison serves the whole table.
        QCOMPARE(labelOf(kind, catalogue(locale), wire), expected);
    }

    // The language changes the label, never the value or its wire text.
    void labelsFollowTheCatalogueNotTheWire()
    {
        // One parsed value is passed through all three catalogues and then turned back into its
        // wire text. If the language leaked into the value, the last comparison would no longer
        // give processing, and a change sent from a translated screen would carry the wrong word.
        const TicketStatus status = ticketStatusFromWire(QStringLiteral("processing"));
        QCOMPARE(ticketStatusLabel(catalogue("en"), status), QStringLiteral("Processing"));
        QCOMPARE(ticketStatusLabel(catalogue("zh"), status), QStringLiteral("处理中"));
        QCOMPARE(ticketStatusLabel(catalogue("och"), status), QStringLiteral("理中"));
        QCOMPARE(wireText(status), QStringLiteral("processing"));
    }

    // The expected column holds either the name of a theme role or a hex colour. Roles have to be
    // looked up when the test runs because their colours come from the theme, while the hex
    // colours are the same whatever the theme says.
    void colours_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("wire");
        QTest::addColumn<QString>("expected"); // a kit role or a fixed colour

        QTest::newRow("type report") << "type"
                                     << "report"
                                     << "error";
        QTest::newRow("type consult") << "type"
                                      << "consult"
                                      << "primary";
        QTest::newRow("type appeal") << "type"
                                     << "appeal"
                                     << "#ff9800";
        // The x rows check that the fallback value also decides the colour: an unknown type gets
        // primary as consult does, an unknown status the orange of open, and an unknown priority
        // the primary of normal.
        QTest::newRow("type unknown as consult") << "type"
                                                 << "x"
                                                 << "primary";
        QTest::newRow("status open") << "status"
                                     << "open"
                                     << "#ff9800";
        QTest::newRow("status processing") << "status"
                                           << "processing"
                                           << "primary";
        QTest::newRow("status resolved") << "status"
                                         << "resolved"
                                         << "#4caf50";
        // A rejected ticket takes the quiet outline role and not error; in this table error
        // belongs only to the report type and the urgent priority.
        QTest::newRow("status rejected") << "status"
                                         << "rejected"
                                         << "outline";
        QTest::newRow("status unknown as open") << "status"
                                                << "x"
                                                << "#ff9800";
        QTest::newRow("priority low") << "priority"
                                      << "low"
                                      << "outline";
        QTest::newRow("priority normal") << "priority"
                                         << "normal"
                                         << "primary";
        QTest::newRow("priority high") << "priority"
                                       << "high"
                                       << "#ff9800";
        QTest::newRow("priority urgent") << "priority"
                                         << "urgent"
                                         << "error";
        QTest::newRow("priority unknown as normal") << "priority"
                                                    << "x"
                                                    << "primary";
    }

    void colours()
    {
        QFETCH(QString, kind);
        QFETCH(QString, wire);
        QFETCH(QString, expected);
        // The same widget is handed to KitStyle and to the ticket colour functions, so both sides
        // resolve the roles in the same context. It is never shown, as only its style is needed.
        QWidget themed;
        QColor want;
        if (expected == u"error")
            want = KitStyle::color(&themed, KitRole::error);
        else if (expected == u"primary")
            want = KitStyle::color(&themed, KitRole::primary);
        else if (expected == u"outline")
            want = KitStyle::color(&themed, KitRole::outline);
        else
            want = QColor(expected);
        // The theme's roles are three different colours, so a swapped mapping shows.
        QVERIFY(KitStyle::color(&themed, KitRole::error) != KitStyle::color(&themed, KitRole::primary));
        // Primary is the colour compared with each of the other two. Were a theme to make them
        // equal, a mapping that returned primary by mistake could pass unnoticed, so the test
        // stops here instead.
        QVERIFY(KitStyle::color(&themed, KitRole::outline) != KitStyle::color(&themed, KitRole::primary));
        QColor got;
        if (kind == u"type")
            got = ticketTypeColor(&themed, ticketTypeFromWire(wire));
        else if (kind == u"status")
            got = ticketStatusColor(&themed, ticketStatusFromWire(wire));
        else
            got = ticketPriorityColor(&themed, ticketPriorityFromWire(wire));
        // Comparing rgba covers the alpha as well. A hex text such as #4caf50 gives an opaque
        // colour, so the function under test has to return an opaque one too; any tinting is left
        // to the chips.
        QCOMPARE(got.rgba(), want.rgba());
    }

    // QVariant is used because a row needs three states that a QString column cannot keep apart
    // clearly: a value, an empty text and nothing at all. An invalid QVariant stands for nothing.
    void targetTypeLabels_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QVariant>("targetType"); // invalid: absent
        QTest::addColumn<QVariant>("expected");   // invalid: no label

        QTest::newRow("post en") << "en" << QVariant("post") << QVariant("Post");
        QTest::newRow("comment en") << "en" << QVariant("comment") << QVariant("Comment");
        QTest::newRow("user en") << "en" << QVariant("user") << QVariant("User");
        QTest::newRow("forum en") << "en" << QVariant("forum") << QVariant("Forum");
        QTest::newRow("post zh") << "zh" << QVariant("post") << QVariant("帖子");
        QTest::newRow("forum och") << "och" << QVariant("forum") << QVariant("版");
        QTest::newRow("user och") << "och" << QVariant("user") << QVariant("人");
        QTest::newRow("absent") << "en" << QVariant() << QVariant();
        // An empty target type has the same outcome as an absent one. Unlike types, statuses and
        // priorities, a target type has no fallback value, so this row and the ones after it
        // expect no label.
        QTest::newRow("empty") << "en" << QVariant("") << QVariant();
        QTest::newRow("unlisted kind") << "en" << QVariant("message") << QVariant();
        QTest::newRow("wrong case") << "en" << QVariant("Post") << QVariant();
    }

    void targetTypeLabels()
    {
        QFETCH(QString, locale);
        QFETCH(QVariant, targetType);
        QFETCH(QVariant, expected);
        // The invalid variant has to become nullopt here. Calling toString on it would give an
        // empty string, and the absent row would then repeat the empty row.
        const std::optional<QString> type =
            targetType.isValid() ? std::optional<QString>(targetType.toString()) : std::nullopt;
        const std::optional<QString> label = ticketTargetTypeLabel(catalogue(locale), type);
        // Presence is compared before the text. QCOMPARE leaves the slot on a mismatch, so the
        // next line is reached only when both sides agree, and a missing label is never
        // dereferenced.
        QCOMPARE(label.has_value(), expected.isValid());
        if (label) QCOMPARE(*label, expected.toString());
    }

    // Three codes have a notice of their own: account_muted, account_banned and
    // pending_activation. The rows with an invalid expected value fix the other side of the rule,
    // that any further code tried here gives no notice, so a caller can tell restrictions from
    // ordinary failures.
    void restrictionNotices_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QVariant>("expected"); // invalid: no notice

        QTest::newRow("muted en") << "en"
                                  << "account_muted" << QVariant("You are muted and cannot post right now");
        QTest::newRow("banned en") << "en"
                                   << "account_banned" << QVariant("This account is banned from this action");
        QTest::newRow("pending en") << "en"
                                    << "pending_activation"
                                    << QVariant("Account not activated — verify your email first");
        QTest::newRow("muted zh") << "zh"
                                  << "account_muted" << QVariant("你已被禁言，暂时无法发言");
        QTest::newRow("banned och") << "och"
                                    << "account_banned" << QVariant("此號已封，不得為之");
        QTest::newRow("pending och") << "och"
                                     << "pending_activation" << QVariant("此號未啟，請先驗郵");
        QTest::newRow("network") << "en"
                                 << "network" << QVariant();
        QTest::newRow("unknown") << "en"
                                 << "unknown" << QVariant();
        QTest::newRow("other server code") << "en"
                                           << "rate_limited" << QVariant();
        // Codes are matched exactly, so the same word in capitals is not taken for the
        // restriction.
        QTest::newRow("wrong case") << "en"
                                    << "ACCOUNT_MUTED" << QVariant();
        QTest::newRow("empty") << "zh"
                               << "" << QVariant();
    }

    void restrictionNotices()
    {
        QFETCH(QString, locale);
        QFETCH(QString, code);
        QFETCH(QVariant, expected);
        const std::optional<QString> notice = restrictionNotice(catalogue(locale), code);
        // As with the target types, having a notice at all is checked first; the text is read only
        // when there is one.
        QCOMPARE(notice.has_value(), expected.isValid());
        if (notice) QCOMPARE(*notice, expected.toString());
    }

    // A long label is cut inside the chip instead of widening the row.
    void metaChipCutsALongLabel()
    {
        QWidget row;
        auto* line = new QHBoxLayout(&row);
        // Without margins the chip may use the full width of the row, so the 160 pixels set below
        // are the exact limit the chip is measured against.
        line->setContentsMargins(0, 0, 0, 0);
        const QString longLabel = QStringLiteral("Target：Post #12:3456789012345678901234567890 and more words");
        auto* chip = new TicketMetaChip(longLabel, QColor(0xFF, 0x98, 0x00), QStringLiteral("link"), &row);
        line->addWidget(chip);
        row.resize(160, 40);
        row.show();
        // The layout gives the chip its real width once the window is shown, so the widths are
        // read only after the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // The first check proves the case is a real one: the full label would need more than 160
        // pixels. Only then does the second one show that the chip gave way. The small minimum
        // size hint is what allows the layout to shrink it; a minimum as wide as the text would
        // push the row wider.
        QVERIFY(chip->sizeHint().width() > 160);
        QVERIFY(chip->width() <= 160);
        QVERIFY(chip->minimumSizeHint().width() < 80);
        // Only the painted text is shortened; label() still returns the whole of it.
        QCOMPARE(chip->label(), longLabel);

        // A short label: the chip keeps to its content.
        auto* shortChip = new TicketMetaChip(QStringLiteral("Open"), QColor(0xFF, 0x98, 0x00),
                                             ticketStatusIconName(TicketStatus::open), &row);
        line->addWidget(shortChip);
        // The stretch takes up the spare width of the 600 pixel row. Without it the layout could
        // hand that space to the chips and the short one might grow past its content.
        line->addStretch(1);
        row.resize(600, 40);
        // The new chip and the new row size are laid out when events are processed, so the
        // comparison is retried until the width settles.
        QTRY_COMPARE(shortChip->width(), shortChip->sizeHint().width());
    }

    // The chips paint the label and icon in their colour on a faint tint of it.
    void chipsPaintInTheirColour()
    {
        const QColor green(0x4C, 0xAF, 0x50);
        TicketTagChip tag(QStringLiteral("Resolved"), green);
        // There is no layout or window here, so the chip has to be given its size by hand before
        // the image is made to match it.
        tag.resize(tag.sizeHint());
        QImage tagImage(tag.size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels. The white ground makes the result repeatable and
        // gives the faint tint something to blend with.
        tagImage.fill(Qt::white);
        tag.render(&tagImage);
        QVERIFY(pixelsNear(tagImage, green) > 10);
        // The fill is a 12 % tint: the corner region is light, not solid.
        const QColor middleLeft = tagImage.pixelColor(3, tag.height() / 2);
        // A 12 % tint of this green on white is roughly 234, 245, 234, a lightness near 239, which
        // passes. The solid green has a lightness of about 125 and would fail, so the limit of 200
        // separates the two clearly.
        QVERIFY2(middleLeft.lightness() > 200, qPrintable(middleLeft.name()));

        TicketMetaChip meta(QStringLiteral("Resolved"), green, ticketStatusIconName(TicketStatus::resolved));
        meta.resize(meta.sizeHint());
        QImage metaImage(meta.size(), QImage::Format_ARGB32);
        metaImage.fill(Qt::white);
        meta.render(&metaImage);
        // The icon sits in the first 10 + 13 pixels.
        QVERIFY(pixelsNear(metaImage.copy(8, 0, 17, meta.height()), green) > 5);
        // The rest, from x 27 to the right edge, holds the label. Counting the two regions apart
        // means that a missing icon cannot be hidden by the green pixels of the text, nor a
        // missing label by those of the icon.
        QVERIFY(pixelsNear(metaImage.copy(27, 0, meta.width() - 27, meta.height()), green) > 10);
    }
};

// The test class is defined in a source file and has Q_OBJECT, so the moc output is included below
// it; without that its slots would have no meta-object code.
ORVANE_TEST_MAIN(TestTicketLabels)
#include "tst_features_ticket_labels.moc"
