/*
 * Checks the TeX typesetter from source text to pixels: which formulas it accepts, what message a
 * refused one gives, how large the boxes are, where the baseline lies and what is painted.
 * TexTypesetter::typeset() yields a formula with width, ascent and descent, or nothing and an
 * error text. The rules for reading an SVG are tested directly through TexFormula::fromSvg(). The
 * test object holds no state, so the tests do not depend on their order.
 */
#include "features/messages/markdown/tex_typesetter.h"
#include "support/test_registry.h"

#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

// Sets the size in pixels and not in points, so the measurements do not change with the screen's
// resolution.
QFont textFont(int pixels)
{
    QFont font;
    font.setPixelSize(pixels);
    return font;
}

} // namespace

class TestTex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typesets_formulas_data()
    {
        QTest::addColumn<QString>("formula");
        // The formula is also the row name, so a failure names it. fromUtf8 matters for the last
        // one, whose Chinese letters stand beside markup characters inside a text command.
        for (const char* f : {"a^2 + b^2 = c^2", "\\frac{1}{2}", "\\sqrt[3]{x+1}", "\\sum_{i=1}^{n} i",
                              "\\int_0^1 f(x)\\,dx", "\\left( \\frac{a}{b} \\right)", "\\alpha\\beta\\Gamma",
                              "\\text{if } x \\leq 0", "\\mathbb{R}", "\\hat{x} \\vec{v}", "\\lim_{x \\to 0} \\sin x",
                              "5 and ", "\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", "\\operatorname{rank} A",
                              "\\text{<b>&amp;</b> 你好}"})
            QTest::newRow(f) << QString::fromUtf8(f);
    }
    void typesets_formulas()
    {
        QFETCH(QString, formula);
        // Inline and display style are laid out differently, so a formula has to succeed in both.
        for (bool display : {false, true}) {
            QString error;
            const auto result = TexTypesetter::typeset(formula, display, textFont(14), &error);
            QVERIFY2(result, qPrintable(error));
            QVERIFY(result->width > 0);
            QVERIFY(result->height() > 0);
        }
    }

    void reports_errors_data()
    {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown command") << "\\foo x"
                                         << "Undefined control sequence \\foo";
        QTest::newRow("unbalanced open") << "\\frac{a}{b"
                                         << "Missing close brace";
        QTest::newRow("unbalanced close") << "a}"
                                          << "Extra close brace or missing open brace";
        QTest::newRow("double superscript") << "x^2^3"
                                            << "Double exponent: use braces to clarify";
        QTest::newRow("missing right") << "\\left( x"
                                       << "Extra \\left or missing \\right";
        QTest::newRow("alignment tab") << "a & b"
                                       << "Misplaced &";
        // No extension that links, styles or loads more code at run time.
        QTest::newRow("links") << "\\href{https://example.org}{x}"
                               << "Undefined control sequence \\href";
        QTest::newRow("loading packages") << "\\require{html}"
                                          << "Undefined control sequence \\require";
        // No definitions: one formula cannot change how the next renders.
        QTest::newRow("definitions") << "\\def\\a{b}\\a"
                                     << "Undefined control sequence \\def";
        // Short to write but 5000 em wide, so the length limit does not catch it and the size of
        // the result has to.
        QTest::newRow("too wide") << "\\rule{5000em}{1em}"
                                  << "formula too large";
        // One character above the limit, and plain letters, so nothing but the length can be the
        // reason.
        QTest::newRow("too long") << QString(TexTypesetter::kMaxFormulaLength + 1, u'x') << "formula too long";
    }
    void reports_errors()
    {
        QFETCH(QString, formula);
        QFETCH(QString, message);
        QString error;
        // A failure gives no formula at all, and the message has to match word for word.
        QVERIFY(!TexTypesetter::typeset(formula, false, textFont(14), &error));
        QCOMPARE(error, message);
    }

    void layout_is_plausible()
    {
        const QFont font = textFont(14);
        const auto plain = TexTypesetter::typeset(QStringLiteral("x"), false, font);
        const auto fraction = TexTypesetter::typeset(QStringLiteral("\\frac{x}{y}"), false, font);
        const auto display = TexTypesetter::typeset(QStringLiteral("\\frac{x}{y}"), true, font);
        const auto power = TexTypesetter::typeset(QStringLiteral("x^2"), false, font);
        const auto below = TexTypesetter::typeset(QStringLiteral("y"), false, font);
        QVERIFY(fraction->height() > plain->height() * 1.5);
        // In display style the numerator and denominator keep their full size, while inline style
        // shrinks them.
        QVERIFY(display->height() > fraction->height());
        QVERIFY(power->ascent > plain->ascent);
        QVERIFY(power->width > plain->width);
        // y has a descender, x none: the baseline comes from the vertical-align.
        QVERIFY(below->descent > plain->descent + 1);
        // Sizes follow the font's x-height.
        const auto large = TexTypesetter::typeset(QStringLiteral("x"), false, textFont(28));
        // Twice the font size gives about twice the width; 1.6 leaves room for rounding at such
        // small sizes.
        QVERIFY(large->width > plain->width * 1.6);
    }

    // In a line of text the formula's baseline meets the text's baseline.
    void placed_on_the_text_baseline_data()
    {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<bool>("byBaseline");
        QTest::newRow("shallow: bottom at the font's descent") << "x^2" << true;
        QTest::newRow("deep: centred on the baseline") << "\\frac{a}{b}" << false;
    }
    void placed_on_the_text_baseline()
    {
        QFETCH(QString, formula);
        QFETCH(bool, byBaseline);
        const auto typeset = TexTypesetter::typeset(formula, false, textFont(14));
        QVERIFY(typeset);
        const double fontDescent = 4;
        // With a font descent of 4 the shallow formula keeps its ascent and gets a descent of 3,
        // one less than the font's. The deep one gets the larger of its two sides on both: 14
        // above and 8 below would become 14 and 14, 28 in height, so its middle lies on the
        // baseline.
        const TexFormula::InLine placed = typeset->inLine(fontDescent);
        QCOMPARE(placed.byBaseline, byBaseline);
        QCOMPARE(placed.formula.width, typeset->width);
        QVERIFY(placed.formula.ascent >= typeset->ascent);
        if (byBaseline) {
            QCOMPARE(placed.formula.ascent, typeset->ascent);
            QCOMPARE(placed.formula.descent, fontDescent - 1);
        } else {
            QCOMPARE(placed.formula.ascent, placed.formula.descent);
            QCOMPARE(placed.formula.height(), 2 * qMax(typeset->ascent, typeset->descent));
        }
    }

    void svg_sizes_and_safety_data()
    {
        QTest::addColumn<QString>("svg");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("descent");
        const QString body = QStringLiteral("<g fill=\"currentColor\"><path d=\"M0 0L10 10\"></path></g></svg>");
        // At 8 pixels per ex, 4ex by 2ex become 32 by 16, and a vertical-align of -0.5ex puts the
        // bottom 4 pixels below the baseline.
        QTest::newRow("ex to pixels") << QStringLiteral("<svg style=\"vertical-align: -0.5ex;\" width=\"4ex\" "
                                                        "height=\"2ex\" viewBox=\"0 -750 1000 1000\">") +
                                             body
                                      << true << QSizeF(32, 16) << 4.0;
        QTest::newRow("baseline at the bottom") << QStringLiteral("<svg style=\"vertical-align: 0;\" width=\"1ex\" "
                                                                  "height=\"1.5ex\">") +
                                                       body
                                                << true << QSizeF(8, 12) << 0.0;
        QTest::newRow("no size") << QStringLiteral("<svg viewBox=\"0 0 10 10\">") + body << false << QSizeF() << 0.0;
        QTest::newRow("document type") << QStringLiteral("<svg width=\"1ex\" height=\"1ex\"><!DOCTYPE x>") + body
                                       << false << QSizeF() << 0.0;
        QTest::newRow("outside picture")
            << QStringLiteral("<svg width=\"1ex\" height=\"1ex\"><image href=\"https://example.org/a.png\"/>") + body
            << false << QSizeF() << 0.0;
        // At 8 pixels per ex this would be 800000 pixels wide.
        QTest::newRow("inflated") << QStringLiteral("<svg width=\"100000ex\" height=\"1ex\">") + body << false
                                  << QSizeF() << 0.0;
        QTest::newRow("not svg") << QStringLiteral("<div>x</div>") << false << QSizeF() << 0.0;
    }
    void svg_sizes_and_safety()
    {
        QFETCH(QString, svg);
        QFETCH(bool, accepted);
        QFETCH(QSizeF, size);
        QFETCH(double, descent);
        const std::optional<TexFormula> formula = TexFormula::fromSvg(svg, 8.0);
        QCOMPARE(bool(formula), accepted);
        // An empty optional must not be dereferenced, and a refused row has no size or descent to
        // compare.
        if (!formula) return;
        QCOMPARE(formula->size(), size);
        QCOMPARE(formula->descent, descent);
    }

    void paints_in_the_given_colour()
    {
        // A filled square, so the middle pixel lies inside the shape and is fully covered.
        const auto formula = TexTypesetter::typeset(QStringLiteral("\\blacksquare"), false, textFont(28));
        QVERIFY(formula);
        for (const QColor colour : {QColor(Qt::white), QColor(Qt::black), QColor(Qt::red)}) {
            // Two extra pixels each way and an origin of (1, 1) leave a border of about one pixel
            // round the formula.
            QImage image(formula->size().toSize() + QSize(2, 2), QImage::Format_ARGB32);
            // A new QImage holds undefined pixels, so without this the result could come from
            // leftover memory.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            formula->paint(painter, QPointF(1, 1), colour);
            painter.end();
            const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
            // The alpha needs its own check because rgb() leaves it out: an untouched transparent
            // pixel would read as black and pass in the black round.
            QCOMPARE(centre.alpha(), 255);
            QCOMPARE(centre.rgb(), colour.rgb());
        }
    }
};

ORVANE_TEST_MAIN(TestTex)
#include "tst_features_tex.moc"
